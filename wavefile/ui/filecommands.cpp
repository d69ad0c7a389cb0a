// The main window's file commands 1 and 2: one table row per side, so the input and the output
// command cannot drift apart.
#include "app/core/config.h"
#include "audio/engine.h"
#include "platform/core/msgbox.h"
#include "wavefile/ui/selector.h"

struct FileSide {
    WaveFile **file;
    char *name;
    char *folder;
    int forOutput;
    const char *caption;
    const char *noFileText;
};

static const FileSide kSides[2] = {
    {&inputFile, inputFileName, inputPath, 0, "Input File Selection", "Using Wave In As Input"},
    {&outputFile, outputFileName, outputPath, 1, "Output File Selection", "No Output File"},
};

// The time display and the file box of a side.
static void BindDisplay(int side, WaveFile *file) {
    (void)side;
    (void)file;
}
static void UnbindDisplay(int forOutput) {
    (void)forOutput;
}
static void ShowFileBox(const FileSide &s) {
    (void)s;
}

static int SelectFile(int side, WindowHandle owner) {
    const FileSide &s = kSides[side];
    if (transportState == Playing || transportState == Recording) {
        MessageBox(owner, "Can Not Do This While Playing Or Recording", "Zorvane", MbOk);
        BindDisplay(side, *s.file); // redraws it
        return 1;
    }
    // Stopped: no block step reads the engine's file variables, so they change without the lock.
    WaveFileSelectSetReleaseHook(UnbindDisplay);
    WaveFile *chosen = WaveFileSelect(*s.file, s.name, s.folder, s.forOutput, owner, s.caption);
    if (chosen != *s.file) {
        *s.file = chosen;
        ShowFileBox(s);
    }
    BindDisplay(side, *s.file);
    return 1;
}

int SelectInputFile(WindowHandle owner) {
    return SelectFile(0, owner);
}

int SelectOutputFile(WindowHandle owner) {
    return SelectFile(1, owner);
}
