#pragma once
// The WAV file selector, the modal dialog "WaveFile" (resource 101) in which the operator picks
// the input or the output file, and the main window's two file commands that run it. The
// selector browses with the shared folder browser, opens through the WAV module and returns the
// file that is current when it ends. User-interface thread only.
#include "platform/core/types.h"
#include "wavefile/wavefile.h"

class QWidget;

// Control identifiers of the dialog (each control's object name is its number).
enum WaveSelectControl {
    WaveSelectQuit = 103,
    WaveSelectUp = 1000,
    WaveSelectPath = 1001,
    WaveSelectFolders = 1002,
    WaveSelectName = 1004,
    WaveSelectFiles = 1005,
    WaveSelectOpen = 1006,
    WaveSelectClose = 1007,
    WaveSelectFilter = 1008,
};

// Runs the dialog owned by owner with the caption. current is the file open now (or null);
// nameBuffer and pathBuffer (kPathCapacity characters) are the caller's remembered file name and
// folder. Returns current after "&Quit" or the close box, the newly opened file after "&Open"
// (current then closed), or null after "&Close" (current closed). forOutput: 1 opens with
// WaveFileOpenOutput, 0 with WaveFileOpenInput. Messages are captioned "Wave File Module".
WaveFile *WaveFileSelect(WaveFile *current, char *nameBuffer, char *pathBuffer, int forOutput,
                         WindowHandle owner, const char *caption);

// Called with forOutput just before the selector closes the current file, so that nothing reads
// the slot once it is closed (the file commands unbind the time display there). Null: none.
typedef void (*WaveSelectReleaseFn)(int forOutput);
void WaveFileSelectSetReleaseHook(WaveSelectReleaseFn release);

// The main window's commands 1 ("Input") and 2 ("Output"): refused while playing or recording
// ("Can Not Do This While Playing Or Recording", caption "Zorvane", the time display redrawn);
// otherwise the selector with "Input File Selection" or "Output File Selection", then inputFile
// or outputFile, the file box's text and the time display follow its result. Return 1.
int SelectInputFile(WindowHandle owner);
int SelectOutputFile(WindowHandle owner);

// Tests on the offscreen platform: called once each time the selector has been shown (inside its
// modal loop), with the dialog, so a test can type, pick entries and press buttons.
typedef void (*WaveSelectShownFn)(QWidget *dialog, void *user);
void WaveFileSelectSetShownHook(WaveSelectShownFn hook, void *user);
