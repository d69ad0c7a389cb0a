/*
 * Finds the README and builds the two help messages around its path. Both text functions go
 * through HelpReadmePath, which searches on the first call and answers from static storage
 * afterwards; an empty path switches them to the manual-page wording. The returned pointers refer
 * to static buffers, so callers must not free them.
 */
#include "app/ui/help.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/core/util.h"

// Module state: found once, on first use.
static char readme[kPathCapacity];
static char aboutText[kPathCapacity + 512];
static char helpText[kPathCapacity + 256];
// Means the search has run, not that it succeeded: a failed search is not repeated either.
static int found;

// The installed README: the program runs from <prefix>/bin, the README is <prefix>/<docdir>.
static int InstalledReadme(char *out) {
    char exe[kPathCapacity];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = '\0';
    // Drops the program name, then its folder: /usr/bin/zorvane becomes /usr/bin, then /usr.
    for (int up = 0; up < 2; up++) {
        char *slash = strrchr(exe, '/');
        if (!slash) return 0;
        *slash = '\0';
    }
    const int len = snprintf(out, kPathCapacity, "%s/%s/README.md", exe, ZRV_INSTALL_DOCDIR);
    // A length of kPathCapacity or more means snprintf cut the path, so it is rejected before the
    // file test.
    return len > 0 && len < kPathCapacity && FileExists(out);
}

const char *HelpReadmePath() {
    if (!found) {
        found = 1;
        if (!InstalledReadme(readme)) {
            // Overwrites whatever the failed installed lookup left in the buffer.
            snprintf(readme, sizeof readme, "%s/README.md", ZRV_SOURCE_DIR);
            if (!FileExists(readme)) readme[0] = '\0';
        }
    }
    return readme;
}

const char *HelpAboutText() {
    const char *path = HelpReadmePath();
    snprintf(aboutText, sizeof aboutText,
             "Zorvane\r\n"
             "A real-time stereo audio processor: input level, a three-section parametric "
             "equaliser, automatic gain control with a gate, a four-band compressor, a look-ahead "
             "limiter and output level, for live sound-card audio or WAV files at 44100 or 48000 "
             "samples per second.\r\n"
             "%s%s",
             *path ? "How to use it: " : "How to use it: see the manual page (man zorvane).", path);
    // With no README, path is "" and the last %s adds nothing.
    return aboutText;
}

const char *HelpFileText() {
    const char *path = HelpReadmePath();
    if (*path)
        snprintf(helpText, sizeof helpText,
                 "The help for Zorvane is the file\r\n%s\r\nand the manual pages zorvane(1) and "
                 "zorvane-render(1).",
                 path);
    else
        snprintf(helpText, sizeof helpText,
                 "The help for Zorvane is in the manual pages: man zorvane, man zorvane-render.");
    return helpText;
}
