// The control panels: eight pop-up window classes holding the catalogue's sliders, the strip of
// "Controls" buttons and bypass switches, and showing and hiding the panels.
#include "app/ui/panels.h"

#include <cstdio>
#include <type_traits>

#include "app/ui/program.h"
#include "controls/switch.h"
#include "dsp/controltable.h"
#include "dsp/params.h"
#include "eq/editor/editor.h"
#include "platform/core/msgbox.h"
#include "platform/ui/draw.h"
#include "platform/ui/position.h"
#include "platform/ui/stdcontrols.h"

static const char kCaption[] = "Zorvane";
static const Colour kButtonFace = Rgb(192, 192, 192);
static const int kPanelX = 100, kPanelY = 100; // where every top panel is made
static const int kStripWidth = 80, kStripHeight = 25;
static const int kControlsRow = 137, kSwitchRow = 170;
static const int kColumns = 6;
static const int kCmdHide = 103;

// One panel window per catalogue panel, indexed by ControlPanel; the record of its window.
struct PanelRecord {
    ControlPanel panel;
    WindowHandle window;
};

static const struct {
    const char *className;
    const WindowHandlers *proc;
    const char *title;
    int width, height; // outer size
    int checksRows;    // reports a row it could not make, and fails its creation
} kPanelClasses[kPanelCount] = {
    {"popup1", &InputPanelProc, "Input", 255, 235, 1},
    {"popup3", &AgcPanelProc, "AGC", 505, 445, 0},
    {"popup4", &CompressorPanelProc, "Zorvane", 280, 235, 1},
    {"popup41", &CompPrimaryPanelProc, "Compressor Primary Time Constants", 505, 445, 0},
    {"popup42", &CompSecondaryPanelProc, "Compressor Secondary Time Constants", 505, 445, 0},
    {"popup43", &CompDrivesPanelProc, "Compressor Drives & Gains", 505, 445, 0},
    {"popup5", &LimiterPanelProc, "Limiter", 380, 445, 0},
    {"popup6", &OutputPanelProc, "Output", 132, 235, 0},
};
static const int kFirstLaterClass = 3; // a class from here on failing to register gives -1

// The compressor panel's three buttons: the sub-panel each shows, and where that one is made
// relative to the compressor panel's window.
static const struct {
    const char *text;
    int y, command;
    ControlPanel panel;
    int dx, dy;
} kSubPanels[] = {
    {"Primary", 35, 1, PanelCompPrimary, 40, 50},
    {"Secondary", 70, 2, PanelCompSecondary, 80, 50},
    {"Drive/Gain", 140, 3, PanelCompDrives, 160, 50},
};

// The main window's own panels, in creation order (the compressor panel makes its three).
static const ControlPanel kTopPanels[] = {PanelInput, PanelAgc, PanelCompressor, PanelLimiter,
                                          PanelOutput};

static_assert(std::is_same_v<int32_t, int>, "the switches drive the bypass words as int flags");
static const struct {
    const char *name;
    int x;
    int32_t ProcessingParameters::*flag;
} kSwitches[] = {
    {"EQ Bypass", 92, &ProcessingParameters::eqBypass},
    {"AGC Bypass", 179, &ProcessingParameters::agcBypass},
    {"Comp Bypass", 399, &ProcessingParameters::compBypass},
    {"Limit Bypass", 619, &ProcessingParameters::limitBypass},
};

static const char *const kEqSectionNames[kEqSections] = {
    "Parametric EQ Section 1", "Parametric EQ Section 2", "Parametric EQ Section 3"};

// The equaliser column's button brings up the equaliser editor.
static int ShowEqualiserWindow(ButtonHandle, int) {
    return EqWindowShow();
}

static const struct {
    int x;
    ButtonCallback show;
} kControlsButtons[kColumns] = {
    {5, ShowInputPanel},        {92, ShowEqualiserWindow}, {179, ShowAgcPanel},
    {399, ShowCompressorPanel}, {619, ShowLimiterPanel},   {706, ShowOutputPanel},
};

// Module state.
static int moduleBlockBytes;
static InstanceHandle moduleInstance;
static CriticalSection *moduleLock;
static int *moduleSampleRate;
static const char *moduleConfigPath;
static WindowHandle ownerWindow; // the main window: owner of every panel
static PanelRecord panels[kPanelCount];
static ButtonHandle controlsButtons[kColumns];

// Makes the panel's catalogue rows, in catalogue order. A panel that checks its rows fails at
// the first it cannot make, after the message.
static int CreateRows(WindowHandle window, ControlPanel panel) {
    for (const CatalogueRow &row : kCatalogue) {
        if (row.panel != panel) continue;
        if (!ControlCreateFromCatalogue(window, &row) && kPanelClasses[panel].checksRows) {
            MessageBox(window, "Unable To Create A Control.Program Cannot Run", kCaption, MbOk);
            return 0;
        }
    }
    return 1;
}

static WindowHandle CreatePanel(ControlPanel panel, int x, int y) {
    PanelRecord *p = &panels[panel];
    p->panel = panel;
    p->window = nullptr;
    const auto &c = kPanelClasses[panel];
    return WindowCreatePopup(c.className, ownerWindow, c.title, x, y, c.width, c.height, p);
}

static int PanelOnCreate(WindowHandle window, void *record) {
    PanelRecord *p = static_cast<PanelRecord *>(record);
    p->window = window;
    if (!CreateRows(window, p->panel)) {
        p->window = nullptr;
        return -1;
    }
    return 0;
}

static int CompressorOnCreate(WindowHandle window, void *record) {
    if (PanelOnCreate(window, record) == -1) return -1;
    PanelRecord *p = static_cast<PanelRecord *>(record);
    for (const auto &b : kSubPanels) {
        if (!PushButtonCreate(window, b.text, 140, b.y, 120, 25, b.command)) {
            MessageBox(window, "Unable To Create A Button.Program Cannot Run", kCaption, MbOk);
            p->window = nullptr;
            return -1;
        }
    }
    WindowRect r = {kPanelX, kPanelY, 0, 0};
    WindowGetRect(window, &r);
    for (const auto &b : kSubPanels) {
        if (!CreatePanel(b.panel, r.left + b.dx, r.top + b.dy)) {
            MessageBox(window, "Unable To Create A Window.Program Cannot Run", kCaption, MbOk);
            p->window = nullptr;
            return -1;
        }
    }
    return 0;
}

static void CompressorOnPaint(WindowHandle window, void *) {
    SurfaceHandle s = WindowSurface(window);
    SetBackMode(s, BackTransparent);
    SetTextColour(s, Rgb(0, 0, 0));
    DrawText(s, 150, 5, "Time Constants", -1);
}

static int ShowPanelWindow(WindowHandle window) {
    if (!window) return 1;
    WindowShow(window, ShowRestore);
    WindowPositionCheck(window);
    return 1;
}

static int PanelOnCommand(WindowHandle window, void *, int command) {
    if (command != kCmdHide) return 0;
    WindowShow(window, ShowHide);
    return 1;
}

static int CompressorOnCommand(WindowHandle window, void *record, int command) {
    for (const auto &b : kSubPanels)
        if (command == b.command) return ShowPanelWindow(panels[b.panel].window);
    return PanelOnCommand(window, record, command);
}

// The window layer makes a pop-up topmost when it first gets the focus, and its close box hides
// it, so the panels need no focus or close handler of their own.
#define PANEL_PROC(name, create, paint, command)                                                   \
    const WindowHandlers name = {create,  paint,   nullptr, nullptr, nullptr,                      \
                                 nullptr, nullptr, nullptr, nullptr, command}
PANEL_PROC(InputPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(AgcPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(CompressorPanelProc, CompressorOnCreate, CompressorOnPaint, CompressorOnCommand);
PANEL_PROC(CompPrimaryPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(CompSecondaryPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(CompDrivesPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(LimiterPanelProc, PanelOnCreate, nullptr, PanelOnCommand);
PANEL_PROC(OutputPanelProc, PanelOnCreate, nullptr, PanelOnCommand);

int PanelClassesInit(int blockBytes, InstanceHandle instance, CriticalSection *lock,
                     int *sampleRatePtr, const char *configPath) {
    moduleBlockBytes = blockBytes;
    moduleInstance = instance;
    moduleLock = lock;
    moduleSampleRate = sampleRatePtr;
    moduleConfigPath = configPath;
    if (!ProcessorCheck()) return 0;
    for (int i = 0; i < kPanelCount; i++) {
        if (!WindowClassRegister(kPanelClasses[i].className, kPanelClasses[i].proc, 1,
                                 kButtonFace)) {
            MessageBox(nullptr, "Failed To Register Class", kCaption, MbOk);
            return i < kFirstLaterClass ? 0 : -1;
        }
    }
    return 1;
}

int MainPanelCreate(WindowHandle mainWindow) {
    ownerWindow = mainWindow;
    for (PanelRecord &p : panels)
        p.window = nullptr;
    for (const auto &s : kSwitches) {
        if (!SwitchCreate(mainWindow, s.x, kSwitchRow, kStripWidth, kStripHeight,
                          &(processingParameters.*s.flag), s.name))
            return 0;
    }
    for (ControlPanel panel : kTopPanels) {
        // A panel that checks its rows has said why it failed; start-up ends without it.
        if (!CreatePanel(panel, kPanelX, kPanelY) && kPanelClasses[panel].checksRows) return 0;
    }

    // The equaliser editor (a missing editor still leaves the sections their words).
    EqInit(moduleInstance, mainWindow, moduleLock, moduleConfigPath, moduleSampleRate);
    // The settings-file keys of "GENERAL" are read by the settings-file selector's start-up.
    for (int k = 0; k < kEqSections; k++)
        EqRegisterSection(&processingParameters.eq[k], kEqSectionNames[k]);
    return 1;
}

int ControlsButtonsCreate(WindowHandle mainWindow) {
    for (int i = 0; i < kColumns; i++) {
        ButtonSettings s = {};
        s.x = kControlsButtons[i].x;
        s.y = kControlsRow;
        s.width = kStripWidth;
        s.height = kStripHeight;
        std::snprintf(s.name, sizeof s.name, "Controls");
        std::snprintf(s.text, sizeof s.text, "Controls");
        s.kind = Momentary;
        s.callbackMode = OnRelease;
        s.callback = kControlsButtons[i].show;
        controlsButtons[i] = ButtonCreate(mainWindow, &s);
        if (!controlsButtons[i]) return 0;
    }
    return 1;
}

int ShowInputPanel(ButtonHandle, int) {
    return ShowPanelWindow(panels[PanelInput].window);
}
int ShowAgcPanel(ButtonHandle, int) {
    return ShowPanelWindow(panels[PanelAgc].window);
}
int ShowCompressorPanel(ButtonHandle, int) {
    return ShowPanelWindow(panels[PanelCompressor].window);
}
int ShowLimiterPanel(ButtonHandle, int) {
    return ShowPanelWindow(panels[PanelLimiter].window);
}
int ShowOutputPanel(ButtonHandle, int) {
    return ShowPanelWindow(panels[PanelOutput].window);
}

WindowHandle PanelWindow(ControlPanel panel) {
    return panel >= 0 && panel < kPanelCount ? panels[panel].window : nullptr;
}

ButtonHandle ControlsButton(int column) {
    return column >= 0 && column < kColumns ? controlsButtons[column] : nullptr;
}
