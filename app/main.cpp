// zorvane: the program. ZRV_SELFTEST_SECONDS=n makes it close its main window after n seconds,
// as the close box would (the self-check of scripts/run.sh and the smoke test).
#include <cstdlib>

#include "app/core/util.h"
#include "app/ui/program.h"
#include "platform/ui/window.h"
#include "platform/wave/wave.h"

#include "desktop/zorvane.xpm"

int main(int argc, char **argv) {
    UiStartup(&argc, argv);
    UiSetApplicationIcon(zorvane_xpm);
    if (const char *s = std::getenv("ZRV_SELFTEST_SECONDS"))
        selfTestSeconds = (int)ParseUnsigned(s);
    int result = ProgramMain(nullptr, nullptr, "", ShowNormal);
    WaveShutdown();
    UiShutdown();
    return result == 1 ? 0 : 1; // a finished message loop is success
}
