// The transport buttons and what each press does to the engine's state, the WAV files and the
// lamps. A refused press shows only as its button popping up again.
#include "audio/transport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/core/config.h"
#include "audio/engine.h"
#include "wavefile/wavefile.h"

static const Colour kGreen = Rgb(0, 255, 0);
static const Colour kRed = Rgb(255, 0, 0);
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kNoticePollMs = 200; // how soon a failed recording write is told to the operator

// Module state.
ButtonHandle transportButtons[kTransportButtons];
PushButtonHandle inputFileButton, outputFileButton;
unsigned revStepCount;
unsigned fwdStepCount;
static WindowHandle noticeOwner;
static QTimer *noticeTimer;

static const struct {
    const char *text;
    int x, y;
    Colour lamp;
    int kind;
    int callbackMode;
    int autoRepeat;
    ButtonCallback callback;
} kTransportRows[kTransportButtons] = {
    {"PLAY", 5, 5, kGreen, Latching, OnPress, 0, TransportPlay},
    {"STOP", 91, 6, kGreen, Latching, OnPress, 0, TransportStop},
    {"RECORD", 176, 6, kRed, Latching, OnPress, 0, TransportRecord},
    {"PAUSE", 261, 6, kGreen, Toggle, OnPress, 0, TransportPause},
    {"REV", 346, 6, kGreen, Momentary, OnPressAndRelease, 1, TransportRewind},
    {"FWD", 431, 6, kGreen, Momentary, OnPressAndRelease, 1, TransportForward},
};

static void SetLamp(int which, int state) {
    ButtonSetState(transportButtons[which], state);
}

static void SetState(TransportState state) {
    EnterCriticalSection(EngineLock());
    transportState = state;
    LeaveCriticalSection(EngineLock());
}

int TransportCreate(WindowHandle mainWindow) {
    for (int i = 0; i < kTransportButtons; i++) {
        ButtonSettings s = {};
        s.x = kTransportRows[i].x;
        s.y = kTransportRows[i].y;
        s.width = kButtonWidth;
        s.height = kButtonHeight;
        std::snprintf(s.name, sizeof s.name, "%s", kTransportRows[i].text);
        std::snprintf(s.text, sizeof s.text, "%s", kTransportRows[i].text);
        s.lampColour = kTransportRows[i].lamp;
        s.hasLamp = 1;
        s.kind = kTransportRows[i].kind;
        s.callbackMode = kTransportRows[i].callbackMode;
        s.autoRepeat = kTransportRows[i].autoRepeat;
        s.repeatMs = s.autoRepeat ? kTransportRepeatMs : 0;
        s.callback = kTransportRows[i].callback;
        transportButtons[i] = ButtonCreate(mainWindow, &s);
        if (!transportButtons[i]) return 0;
    }
    inputFileButton = PushButtonCreate(mainWindow, "Input", 8, 45, kButtonWidth, kButtonHeight,
                                       kCommandInputFile);
    if (!inputFileButton) return 0;
    outputFileButton = PushButtonCreate(mainWindow, "Output", 8, 74, kButtonWidth, kButtonHeight,
                                        kCommandOutputFile);
    if (!outputFileButton) return 0;
    SetLamp(TransportStopButton, Down);
    // The block step cannot open a message box: the WAV module's notices are shown from here.
    noticeOwner = mainWindow;
    if (!noticeTimer && QCoreApplication::instance()) {
        noticeTimer = new QTimer(QCoreApplication::instance());
        QObject::connect(noticeTimer, &QTimer::timeout, [] { WaveFileShowNotices(noticeOwner); });
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [] { noticeTimer = nullptr; });
        noticeTimer->start(kNoticePollMs);
    }
    return 1;
}

int TransportPlay(ButtonHandle, int) {
    switch (transportState) {
    case Recording:
        SetLamp(TransportPlayButton, Up); // playing cannot start while recording
        break;
    case Playing:
        SetLamp(TransportPlayButton, Down);
        break;
    case Stopped:
        // From the input file's current position, or live input; paused is left as it is.
        SetState(Playing);
        SetLamp(TransportStopButton, Up);
        SetLamp(TransportRecordButton, Up);
        break;
    }
    return 0;
}

int TransportStop(ButtonHandle, int) {
    if (transportState == Stopped) return 0;
    if (transportState == Recording) {
        SetState(Stopped);
        // The take ends at the last block written and reads at once; the next one overwrites it
        // from the start. A take that wrote nothing (still armed) leaves the file as it was.
        if (outputFile) WaveFileTakeEnd(outputFile);
    } else {
        SetState(Stopped);
    }
    if (inputFile) WaveFileSeek(inputFile, 0);
    paused = 0;
    SetLamp(TransportPlayButton, Up);
    SetLamp(TransportRecordButton, Up);
    SetLamp(TransportPauseButton, Up);
    return 0;
}

int TransportRecord(ButtonHandle, int) {
    if (!outputFile || transportState != Stopped) {
        // No file to record to, or already playing or recording: that state goes on.
        SetLamp(TransportRecordButton, Up);
        return 0;
    }
    // Armed but paused, set before the state so no block is written until PAUSE is released.
    paused = 1;
    WaveFileTakeStart(outputFile);
    SetState(Recording);
    SetLamp(TransportPlayButton, Up);
    SetLamp(TransportStopButton, Up);
    SetLamp(TransportPauseButton, Down);
    return 0;
}

int TransportPause(ButtonHandle button, int) {
    // A press on an up PAUSE pauses, a press on a down one releases the pause.
    paused = ButtonGetState(button) != PressedDown ? 1 : 0;
    return 0;
}

// One call of a held REV or FWD: 50 blocks for the first 15 steps, 150 from then on; the
// release clears the count. Only a file being played is wound.
static void Wind(ButtonHandle button, unsigned *stepCount, int direction) {
    if (transportState != Playing || !inputFile) return;
    if (ButtonGetState(button) == Pressed) {
        if (*stepCount == unsigned(kWindSlowSteps)) {
            WaveFileSkipBlocks(inputFile, direction * kWindFastBlocks);
        } else {
            ++*stepCount;
            WaveFileSkipBlocks(inputFile, direction * kWindSlowBlocks);
        }
    } else {
        *stepCount = 0;
    }
}

int TransportRewind(ButtonHandle button, int) {
    Wind(button, &revStepCount, -1);
    return 0;
}

int TransportForward(ButtonHandle button, int) {
    Wind(button, &fwdStepCount, 1);
    return 0;
}

void TransportStreamStopped(void *) {
    SetLamp(TransportPlayButton, Up);
    SetLamp(TransportRecordButton, Up);
    SetLamp(TransportPauseButton, Up);
    SetLamp(TransportStopButton, Down);
}
