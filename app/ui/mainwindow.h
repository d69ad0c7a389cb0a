#pragma once
// The main window "Zorvane" (class "ZRV1"): the grooved panel frame and column captions, the
// menu, the help commands, and the exit order when it is destroyed.
#include "app/core/config.h"
#include "platform/core/types.h"
#include "platform/ui/window.h"

// The client area below the menu bar: that of an 800 x 600 window with a sizing frame, a caption
// and a menu on the platform the layout was drawn for. It never changes.
constexpr int kMainClientWidth = 792;
constexpr int kMainClientHeight = 554;

// Commands of the menu and the accelerator.
enum MainCommand {
    CmdInputFile = 1,
    CmdOutputFile = 2,
    CmdHide = 103, // Esc, Q: pop-ups hide; the main window ignores it
    CmdDevices = 104,
    CmdSettings = 106,
    CmdCpuUsage = 40002,
    CmdAbout = 40005,
    CmdHelpFile = 40006,
};

extern WindowHandle mainWindow;
extern const WindowHandlers MainWindowProc;

int MainWindowRegister(); // class "ZRV1"; 1 or 0
// Creates the main window, hidden, with its outer top-left corner at (x, y); null when its
// creation failed (the failing module has reported it).
WindowHandle MainWindowCreate(int x, int y);
// The window's current placement in the record's layout.
void MainWindowGetPlacement(WindowPlacement *placement);
