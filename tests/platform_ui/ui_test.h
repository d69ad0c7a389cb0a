#pragma once
// Shared by the window tests: the window layer started once per test executable on the
// offscreen platform, and a message box hook that records every box and answers it.
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "platform/core/msgbox.h"
#include "platform/ui/window.h"

struct RecordedBox {
    std::string caption, text;
    WindowHandle owner;
    int buttons;
};

inline std::vector<RecordedBox> &RecordedBoxes() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}

inline int RecordBox(void *, WindowHandle owner, const char *text, const char *caption,
                     int buttons) {
    RecordedBoxes().push_back({caption ? caption : "", text ? text : "", owner, buttons});
    return buttons == MbYesNo ? IdNo : IdOk;
}

// Starts the window layer (once) and records message boxes from now on.
inline void UiTestStart() {
    static int argc = 1;
    static char arg0[] = "zrv-test";
    static char *argv[] = {arg0, nullptr};
    static int started = UiStartup(&argc, argv);
    (void)started;
    RecordedBoxes().clear();
    MessageBoxSetHook(RecordBox, nullptr);
}

inline int FixedScreen(void *user, int *width, int *height) {
    const int *size = static_cast<const int *>(user);
    *width = size[0];
    *height = size[1];
    return 1;
}
