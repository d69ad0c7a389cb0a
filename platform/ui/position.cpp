/*
 * Reads the window's outer rectangle and the screen size, refuses a window that is too large, and
 * otherwise moves it by fitting each axis separately.
 */
#include "platform/ui/position.h"

#include "platform/core/msgbox.h"
#include "platform/core/screen.h"
#include "platform/ui/window.h"

// One axis: the start that puts [start, start + size) inside [0, screen).
static int Fit(int start, int size, int screen) {
    if (start < 0) return 0;
    // Needs size <= screen, which the caller checks: start 900, size 300 on 1000 gives 700.
    if (start + size > screen) return screen - size;
    return start;
}

int WindowPositionCheck(WindowHandle window) {
    WindowRect r;
    if (!WindowGetRect(window, &r)) return 0;
    int sw = 0, sh = 0;
    if (!ScreenGetSize(&sw, &sh)) return 0;
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w > sw) {
        MessageBox(window, "Window Width Exceeds Sreen Width", "Window Position Check", MbOk);
        return 0;
    }
    if (h > sh) {
        MessageBox(window, "Window Height Exceeds Screen Height", "Window Position Check", MbOk);
        return 0;
    }
    return WindowMove(window, Fit(r.left, w, sw), Fit(r.top, h, sh));
}
