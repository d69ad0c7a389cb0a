// The main window's file commands 1 and 2: one table row per side, so the input and the output
// command cannot drift apart.
#include "app/core/config.h"
#include "audio/engine.h"
#include "controls/timedisplay.h"
#include "platform/core/msgbox.h"
#include "wavefile/fileboxes.h"
#include "wavefile/ui/selector.h"

struct FileSide {
    int box; // FileBoxSide
    TimeDisplayHandle *display;
    WaveFile **file;
    char *name;
    char *folder;
    int forOutput;
    const char *caption;
    const char *noFileText;
};

static const FileSide kSides[2] = {
    {InputFileBox, &inputTimeDisplay, &inputFile, inputFileName, inputPath, 0,
     "Input File Selection", kNoInputFileText},
    {OutputFileBox, &outputTimeDisplay, &outputFile, outputFileName, outputPath, 1,
     "Output File Selection", kNoOutputFileText},
};

// Before the selector closes a side's file: no refresh may read the slot once it is closed.
static void UnbindDisplay(int forOutput) {
    TimeDisplayUnbind(*kSides[forOutput ? 1 : 0].display);
}

static int SelectFile(int side, WindowHandle owner) {
    const FileSide &s = kSides[side];
    if (transportState == Playing || transportState == Recording) {
        MessageBox(owner, "Can Not Do This While Playing Or Recording", "Zorvane", MbOk);
        TimeDisplayBind(*s.display, *s.file); // redraws it
        return 1;
    }
    // Stopped: no block step reads the engine's file variables, so they change without the lock.
    WaveFileSelectSetReleaseHook(UnbindDisplay);
    WaveFile *chosen = WaveFileSelect(*s.file, s.name, s.folder, s.forOutput, owner, s.caption);
    if (chosen != *s.file) {
        *s.file = chosen;
        FileBoxShowFile(s.box, chosen != nullptr, s.folder, s.name, s.noFileText);
    }
    TimeDisplayBind(*s.display, *s.file);
    return 1;
}

int SelectInputFile(WindowHandle owner) {
    return SelectFile(0, owner);
}

int SelectOutputFile(WindowHandle owner) {
    return SelectFile(1, owner);
}
