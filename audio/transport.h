#pragma once
// The transport: PLAY, STOP, RECORD, PAUSE, REV and FWD across the top of the main window, and
// the "Input" and "Output" file buttons. It never opens or closes a device: it moves the engine's
// transportState (under the program lock) and paused, rewinds, cuts and winds the open WAV files,
// and keeps the lamps showing the state. Everything here runs on the user-interface thread.
#include "controls/button.h"
#include "platform/core/types.h"
#include "platform/ui/stdcontrols.h"

enum TransportButton {
    TransportPlayButton,
    TransportStopButton,
    TransportRecordButton,
    TransportPauseButton,
    TransportRevButton,
    TransportFwdButton,
    kTransportButtons
};

constexpr int kWindSlowSteps = 15;    // steps of a held REV or FWD at the slow rate
constexpr int kWindSlowBlocks = 50;   // blocks per slow step (1.16 s at 44100)
constexpr int kWindFastBlocks = 150;  // blocks per step after that (3.48 s at 44100)
constexpr int kTransportRepeatMs = 5; // auto-repeat of REV and FWD while held
constexpr int kCommandInputFile = 1;  // "Input" button: the input file selector
constexpr int kCommandOutputFile = 2; // "Output" button: the output file selector

extern ButtonHandle transportButtons[kTransportButtons]; // null until TransportCreate
extern PushButtonHandle inputFileButton, outputFileButton;
extern unsigned revStepCount; // 0..15: steps of the current REV hold
extern unsigned fwdStepCount;

// From the main window's creation handler: the six buttons, then "Input" at (8, 45) and "Output"
// at (8, 74) sending commands 1 and 2 to the main window; STOP is then set Down. 0 as soon as one
// cannot be made (the button module has reported it).
int TransportCreate(WindowHandle mainWindow);

// Button callbacks (the button's state is read with ButtonGetState; the argument is unused).
int TransportPlay(ButtonHandle button, int callbackArg);
int TransportStop(ButtonHandle button, int callbackArg);
int TransportRecord(ButtonHandle button, int callbackArg);
int TransportPause(ButtonHandle button, int callbackArg);
int TransportRewind(ButtonHandle button, int callbackArg);
int TransportForward(ButtonHandle button, int callbackArg);

// The lamps of the stopped state (PLAY, RECORD, PAUSE up, STOP down): status point E shows them
// (audio/status.h) after unbinding the time displays. The argument is unused.
void TransportStreamStopped(void *user);
