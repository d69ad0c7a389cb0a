/*
 * Forwards size queries to one replaceable provider; with none installed, width and height are
 * left untouched.
 */
#include "platform/core/screen.h"

static ScreenSizeFn providerFn;
static void *providerUser;

void ScreenSetProvider(ScreenSizeFn fn, void *user) {
    providerFn = fn;
    providerUser = user;
}

int ScreenGetSize(int *width, int *height) {
    if (!providerFn) return 0;
    return providerFn(providerUser, width, height);
}
