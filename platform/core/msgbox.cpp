/*
 * Hands each box to an installed callback and returns its answer unchanged; callbacks and their
 * user pointers are file-wide state, read afresh on every call.
 */
#include "platform/core/msgbox.h"

#include <cstdio>
#include <cstring>

static MessageBoxFn hookFn;
static void *hookUser;
static MessageBoxFn presenterFn;
static void *presenterUser;

void MessageBoxSetHook(MessageBoxFn hook, void *user) {
    hookFn = hook;
    hookUser = user;
}

void MessageBoxSetPresenter(MessageBoxFn show, void *user) {
    presenterFn = show;
    presenterUser = user;
}

int MessageBox(WindowHandle owner, const char *text, const char *caption, int buttons) {
    // The hook is tested first, so the presenter is never reached while both are installed.
    if (hookFn) return hookFn(hookUser, owner, text, caption, buttons);
    if (presenterFn) return presenterFn(presenterUser, owner, text, caption, buttons);
    // No window system: report on standard error, one line, and never say yes on the user's behalf.
    std::fprintf(stderr, "%s: ", caption ? caption : "");
    for (const char *p = text ? text : ""; *p; p++) {
        // "a\r\nb" prints as "a b"; a lone '\r' or '\n' goes out unchanged.
        if (p[0] == '\r' && p[1] == '\n') {
            std::fputc(' ', stderr);
            p++;
        } else {
            std::fputc(*p, stderr);
        }
    }
    std::fputc('\n', stderr);
    return buttons == MbYesNo ? IdNo : IdOk;
}
