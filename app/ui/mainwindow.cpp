#include "app/ui/mainwindow.h"

#include "app/ui/help.h"
#include "app/ui/panels.h"
#include "audio/devicedialog.h"
#include "audio/engine.h"
#include "audio/transport.h"
#include "controls/cpumeter.h"
#include "controls/meterpanel.h"
#include "controls/timedisplay.h"
#include "eq/editor/editor.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "platform/ui/draw.h"
#include "settings/selector/selector.h"
#include "wavefile/fileboxes.h"
#include "wavefile/ui/selector.h"
#include "wavefile/wavefile.h"

static const char kCaption[] = "Zorvane";
static const Colour kButtonFace = Rgb(192, 192, 192);
constexpr uintptr_t kEngineWatchTimer = 1; // the main window's one timer

// Module state.
WindowHandle mainWindow;
static int clientW, clientH; // client rectangle, taken at creation
static PenHandle blackPen, whitePen;

static const MenuEntry kHelpMenu[] = {
    {"&About", CmdAbout, nullptr, 0},
    {"&Help File", CmdHelpFile, nullptr, 0},
};
static const MenuEntry kMenu[] = {
    {"&Devices", CmdDevices, nullptr, 0},
    {"&Settings", CmdSettings, nullptr, 0},
    {"&CPU Usage", CmdCpuUsage, nullptr, 0},
    {"&Help", 0, kHelpMenu, 2},
};

// Column captions: fixed positions, whatever the client size.
static const struct {
    const char *text;
    int x, y;
} kCaptions[] = {
    {"Input", 29, 113},           {"EQ", 123, 113},      {"AGC", 204, 113},
    {"4 Band Limiter", 391, 113}, {"Limiter", 636, 113}, {"Output", 723, 113},
};
static const int kGrooveX[] = {87, 174, 261, 614, 701}; // the vertical grooves between columns

static void Line(SurfaceHandle s, PenHandle pen, int x0, int y0, int x1, int y1) {
    SelectPen(s, pen);
    MoveTo(s, x0, y0);
    LineTo(s, x1, y1);
}

static int MainOnCreate(WindowHandle window, void *) {
    mainWindow = window;
    WindowClientSize(window, &clientW, &clientH);
    blackPen = PenCreate(PenSolid, Rgb(0, 0, 0));
    whitePen = PenCreate(PenSolid, Rgb(255, 255, 255));
    if (!blackPen || !whitePen) return -1;
    if (!TransportCreate(window) || !ControlsButtonsCreate(window)) return -1;
    WindowSetTimer(window, kEngineWatchTimer, kEngineWatchMs); // device loss and dropouts

    // The children, in this order; a failure of the first four fails the main window:
    //   transport buttons, then the "Controls" buttons;
    //   the meter panel;
    //   the file boxes;
    //   the main panel (bypass switches, pop-up panels, equaliser window, settings keys);
    //   the settings-file selector (start-up goes on without it);
    //   the "Input Timer" and "Output Timer" time displays (start-up goes on without them).
    if (!MeterPanelCreate(window)) return -1;
    if (!FileBoxesCreate(window)) return -1;
    if (!MainPanelCreate(window)) return -1;
    // The selector's start-up loads the current settings file and selects the remembered
    // equaliser section; without the selector, the selection alone.
    if (!SettingsSelectorCreate(window)) EqSelectSection(-1);
    inputTimeDisplay = TimeDisplayCreate(410, 45, 377, 25, "Input Timer", window, InputDisplay);
    outputTimeDisplay = TimeDisplayCreate(410, 74, 377, 25, "Output Timer", window, OutputDisplay);
    return 0;
}

static void MainOnPaint(WindowHandle window, void *) {
    SurfaceHandle s = WindowSurface(window);
    int W = clientW, H = clientH;
    // Outer frame: four nested closed outlines, light, dark, dark, light.
    for (int i = 0; i < 4; i++) {
        SelectPen(s, i == 0 || i == 3 ? whitePen : blackPen);
        MoveTo(s, i, i);
        LineTo(s, W - 1 - i, i);
        LineTo(s, W - 1 - i, H - 1 - i);
        LineTo(s, i, H - 1 - i);
        LineTo(s, i, i);
    }
    // Top groove, under the transport and file rows; its length is fixed.
    Line(s, whitePen, 3, 34, 788, 34);
    Line(s, blackPen, 2, 35, 789, 35);
    Line(s, blackPen, 2, 36, 789, 36);
    Line(s, whitePen, 3, 37, 788, 37);
    // Middle groove, above the columns.
    Line(s, whitePen, 3, 104, W - 4, 104);
    Line(s, blackPen, 2, 105, W - 3, 105);
    Line(s, blackPen, 2, 106, W - 3, 106);
    Line(s, whitePen, 3, 107, W - 4, 107);
    for (int x : kGrooveX) {
        Line(s, whitePen, x, 107, x, H - 4);
        Line(s, blackPen, x + 1, 106, x + 1, H - 3);
        Line(s, blackPen, x + 2, 106, x + 2, H - 2);
        Line(s, whitePen, x + 3, 107, x + 3, H - 3);
    }
    SetBackMode(s, BackTransparent);
    SetTextColour(s, Rgb(0, 0, 0));
    for (const auto &c : kCaptions)
        DrawText(s, c.x, c.y, c.text, -1);
}

static int MainOnCommand(WindowHandle window, void *, int command) {
    switch (command) {
    case CmdHide:
        return 1; // pop-ups hide on it; the main window stays
    case CmdAbout:
        MessageBox(window, HelpAboutText(), kCaption, MbOk);
        return 1;
    case CmdDevices: // the device dialog, refused while playing or recording
        return DevicesCommand(window);
    case CmdCpuUsage:
        return CpuMeterShow();
    case CmdHelpFile:
        MessageBox(window, HelpFileText(), kCaption, MbOk);
        return 1;
    case CmdInputFile:
        return SelectInputFile(window);
    case CmdOutputFile:
        return SelectOutputFile(window);
    case CmdSettings:
        SettingsSelectorShow();
        return 1;
    default:
        return 0;
    }
}

void MainWindowGetPlacement(WindowPlacement *p) {
    WindowRect r;
    if (!WindowGetRect(mainWindow, &r)) return;
    p->length = 44;
    p->showCommand = WindowIsMinimized(mainWindow) ? 2 : 1;
    p->left = r.left;
    p->top = r.top;
    p->right = r.right;
    p->bottom = r.bottom;
}

static void MainOnTimer(WindowHandle window, void *, uintptr_t id) {
    if (id == kEngineWatchTimer) EngineWatch(window);
}

// Exit: no block step runs after the stop, so the files can be closed without the lock.
// Every module writes its part of the configuration file at exit: held in memory from the close
// on and written once at the end, so the file is never left half updated.
static int exitBatch; // the configuration file is held for the exit's writes

static int MainOnClose(WindowHandle, void *) {
    if (!exitBatch) exitBatch = ProfileBatchBegin(configPath);
    return 0;
}

static void MainOnDestroy(WindowHandle window, void *) {
    if (!exitBatch) exitBatch = ProfileBatchBegin(configPath); // destroyed without the close box
    StreamStop(window);
    if (inputFile) {
        WaveFileClose(inputFile, window);
        inputFile = nullptr;
    }
    if (outputFile) {
        WaveFileClose(outputFile, window);
        outputFile = nullptr;
    }
    WaveFileSaveSettings();
    MainWindowGetPlacement(&windowPlacement);
    ConfigSave();
    SettingsSelectorDestroy();
    if (exitBatch) ProfileBatchEnd(configPath);
    exitBatch = 0;
    PenDelete(blackPen);
    PenDelete(whitePen);
    blackPen = whitePen = nullptr;
    mainWindow = nullptr;
    UiQuit(0);
}

const WindowHandlers MainWindowProc = {
    MainOnCreate, MainOnPaint, nullptr,     nullptr,       nullptr,
    MainOnTimer,  nullptr,     MainOnClose, MainOnDestroy, MainOnCommand,
};

int MainWindowRegister() {
    return WindowClassRegister("ZRV1", &MainWindowProc, 1, kButtonFace);
}

WindowHandle MainWindowCreate(int x, int y) {
    return WindowCreateMain("ZRV1", "Zorvane", x, y, kMainClientWidth, kMainClientHeight, kMenu, 4,
                            nullptr);
}
