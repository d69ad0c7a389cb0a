#pragma once
// Windows of the program's own classes. A class is a named table of handler functions; a window
// of that class forwards its paint, mouse, timer, focus, close, destroy and command events to
// them with the record pointer given at creation. Every window keeps a drawing surface of its
// client size: a module's paint handler draws into it, and the window system only presents it.
// Everything here runs on the user-interface thread, except where a line says otherwise.
#include <cstdint>

#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/ui/draw.h"

constexpr int kWindowClassCapacity = 32;  // the program registers about a dozen classes
constexpr int kWindowCapacity = 1024;     // every widget, panel and pop-up of the program
constexpr int kWindowTimerCapacity = 4;   // timers per window; buttons use one
constexpr int kClassNameCapacity = 32;    // class names, terminator included
constexpr int kWindowTitleCapacity = 128; // titles, terminator included

// Outer size of an owned pop-up window beyond its client area: a 3-pixel fixed frame on each
// side and a caption bar, as the panels' window sizes were laid out.
constexpr int kPopupFrameWidth = 6;
constexpr int kPopupFrameHeight = 25;

struct WindowHandlers {
    // After the window exists and before it is shown; -1 fails the creation (the window is
    // destroyed again, its destroy handler runs, and the create function returns null).
    int (*create)(WindowHandle window, void *record);
    void (*paint)(WindowHandle window, void *record);
    // Left mouse button, client coordinates. Between press and release the window keeps the
    // mouse, so the release arrives even outside it.
    void (*mouseDown)(WindowHandle window, void *record, int x, int y);
    void (*mouseUp)(WindowHandle window, void *record, int x, int y);
    void (*mouseMove)(WindowHandle window, void *record, int x, int y);
    void (*timer)(WindowHandle window, void *record, uintptr_t id);
    // A top-level window became (1) or stopped being (0) the active window.
    void (*focus)(WindowHandle window, void *record, int gained);
    // The close box. 1: handled here. 0: the default (a pop-up hides, the main window is
    // destroyed).
    int (*close)(WindowHandle window, void *record);
    // Before the window goes; children and owned windows go with it.
    void (*destroy)(WindowHandle window, void *record);
    // A menu command or the accelerator's command 103; 1 when handled.
    int (*command)(WindowHandle window, void *record, int command);
};

// Registers (or re-registers, replacing the handlers) a class. A class with a background has
// its surface filled with that colour whenever a repaint asks for erasing. 1, or 0 when the
// table is full or the name is unusable.
int WindowClassRegister(const char *name, const WindowHandlers *handlers, int hasBackground,
                        Colour background);

// A visible child at (x, y) of the parent's client area, w x h pixels.
WindowHandle WindowCreateChild(const char *className, WindowHandle parent, int x, int y, int w,
                               int h, void *record);

// The same with a sunken edge: the window covers (x, y) w x h of the parent and the edge takes
// kSunkenEdge pixels on each side, so the client area (and surface) is w - 4 by h - 4.
constexpr int kSunkenEdge = 2;
WindowHandle WindowCreateSunkenChild(const char *className, WindowHandle parent, int x, int y,
                                     int w, int h, void *record);

// A hidden pop-up owned by owner (may be null), with a caption and a close box, not sizable; its
// outer rectangle is (x, y) w x h on the screen and its client area is w - kPopupFrameWidth by
// h - kPopupFrameHeight. The close box hides it; once it has had the focus it stays on top.
WindowHandle WindowCreatePopup(const char *className, WindowHandle owner, const char *title, int x,
                               int y, int w, int h, void *record);

// The menu bar: top-level items with a command, or a pop-up of items (command 0, items set).
struct MenuEntry {
    const char *text; // "&" marks the mnemonic
    int command;
    const MenuEntry *items;
    int itemCount;
};

// The program's main window: a hidden top-level window at (x, y) with the title, the menu bar,
// and a client area of exactly clientWidth x clientHeight below it that cannot be resized.
WindowHandle WindowCreateMain(const char *className, const char *title, int x, int y,
                              int clientWidth, int clientHeight, const MenuEntry *menu,
                              int menuCount, void *record);

// Runs the destroy handlers (owned pop-ups first, then the window, then its children) and
// removes the windows.
void WindowDestroy(WindowHandle window);

int WindowExists(WindowHandle window);
void *WindowRecord(WindowHandle window);
SurfaceHandle WindowSurface(WindowHandle window);
void WindowClientSize(WindowHandle window, int *width, int *height);
WindowHandle WindowParent(WindowHandle window); // null for top-level windows

// Marks the window for repainting: its paint handler runs before the window is next presented
// (erase: first fill the class background).
void WindowInvalidate(WindowHandle window, int erase);
// Runs a pending repaint now.
void WindowUpdate(WindowHandle window);
// The surface is also drawn by the capture notification thread under the draw lock: present it
// under that lock.
void WindowSetShared(WindowHandle window, int shared);

enum WindowShowCommand { ShowHide = 0, ShowNormal = 1, ShowRestore = 9 };
void WindowShow(WindowHandle window, int command);
int WindowIsVisible(WindowHandle window);
void WindowSetTitle(WindowHandle window, const char *title); // top-level windows only
int WindowIsTopmost(WindowHandle window);
int WindowIsMinimized(WindowHandle window);

// Outer rectangle of a top-level window in screen pixels; 0 for a child or a null window.
struct WindowRect {
    int left, top, right, bottom;
};
int WindowGetRect(WindowHandle window, WindowRect *rect);
int WindowMove(WindowHandle window, int x, int y); // top-level only; keeps the size

// Timers: id is the caller's; the timer handler gets it at every interval until killed.
int WindowSetTimer(WindowHandle window, uintptr_t id, int milliseconds);
int WindowKillTimer(WindowHandle window, uintptr_t id);

// Mouse capture: noted for WindowGetCapture; the window system already keeps the mouse with the
// window that had the press.
void WindowSetCapture(WindowHandle window);
void WindowReleaseCapture();
WindowHandle WindowGetCapture();

// Hands a command to the window's command handler, as its menu would. 1 when handled.
int WindowSendCommand(WindowHandle window, int command);
// Closes a top-level window as its close box does.
void WindowClose(WindowHandle window);
// Closes it as its close box does after the given time (a self-test of the whole program).
void WindowCloseAfter(WindowHandle window, int milliseconds);

// The application: UiStartup makes the window system's application object (before anything
// else of the window layer), installs the message box presenter and the screen size provider,
// and starts the display refresh. UiRun is the message loop; UiQuit ends it with a code.
int UiStartup(int *argc, char **argv);
int UiRun();
void UiQuit(int code);
void UiShutdown(); // after UiRun, frees what the windows left
// Esc and Q give command 103 to the top-level window of the program that has the focus.
void UiLoadAccelerators();
// The lock under which shared surfaces are presented (the program lock).
void UiSetDrawLock(CriticalSection *lock);
// Lets queued window events run (tests and start-up).
void UiProcessEvents();
// The icon every window of the program carries, from an XPM image.
void UiSetApplicationIcon(const char *const *xpm);
