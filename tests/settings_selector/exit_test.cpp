// The whole program's start and exit with a current settings file: the file is loaded at the
// start, the settings in use go back into it at the end, and every module's part of ZRV1.INI
// reaches the disk in one replace.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/core/config.h"
#include "app/ui/mainwindow.h"
#include "app/ui/program.h"
#include "controls/slider.h"
#include "dsp/controltable.h"
#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "tests/platform_ui/ui_test.h"
#include "tests/support/files.h"

namespace {

const int kScreen[2] = {1000, 800};

// The fallback text "<missing>" lets a check tell an absent key from one that is present but
// empty.
std::string Read(const std::string &path, const char *section, const char *key) {
    char out[260];
    ProfileReadString(section, key, "<missing>", out, sizeof out, path.c_str());
    return out;
}

Slider *AttackSlider() {
    for (int i = 0; i < ControlTableCount(); i++)
        if (!strcmp(controlTable[i].keyName, "AGC Attack Control")) return controlTable[i].slider;
    return nullptr;
}

// How many times a file of that name was put in place (renamed onto) in the folder watched.
int Replacements(int watch, const char *name) {
    int count = 0;
    // Events are read in place through a cast, so the buffer needs the alignment of inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
    // ends. Reading also uses the events up: a second call on the same watch would count only
    // newer ones.
    while ((n = read(watch, buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            const inotify_event *e = reinterpret_cast<const inotify_event *>(p);
            if ((e->mask & IN_MOVED_TO) && e->len && !strcmp(e->name, name)) count++;
            // Records vary in length: the fixed header is followed by e->len bytes of name and
            // padding.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return count;
}

TEST(SettingsExit, LoadedAtStartSavedAtExitConfigurationWrittenOnce) {
    UiTestStart();
    ScreenSetProvider(FixedScreen, const_cast<int *>(kScreen));
    const std::string cwd = std::filesystem::current_path().string();
    const std::string presets = cwd + "/presets";
    // Clears what an earlier run in the same folder may have left.
    std::filesystem::remove_all(presets);
    std::filesystem::create_directories(presets);
    PutFile(presets + "/p.set", "; mine\n[CONTROLS]\nAGC Attack Control=9\n");
    PutFile("ZRV1.INI", "[GENERAL]\nSettings Path=" + presets +
                            "\nSettings File=p.set\n[Someone Else]\nkeep=me\n");

    // Static, so the lambda can write it without a capture.
    static int attackAtStart;
    // Queued before ProgramMain is entered and fired from its event loop. It first notes the value
    // the file gave, 9, then sets 12, so that the exit has a change to save.
    QTimer::singleShot(300, [] {
        attackAtStart = SliderGetValue(AttackSlider());
        SliderSetValue(AttackSlider(), 12);
        WindowClose(mainWindow); // the close box
    });
    // The watches start after both files are put in place, so the test's own writes are not
    // counted.
    const int watchIni = inotify_init1(IN_NONBLOCK);
    const int watchPresets = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watchIni, cwd.c_str(), IN_MOVED_TO), 0);
    ASSERT_GE(inotify_add_watch(watchPresets, presets.c_str(), IN_MOVED_TO), 0);
    EXPECT_EQ(ProgramMain(nullptr, nullptr, "", 1), 1);

    EXPECT_EQ(attackAtStart, 9);
    EXPECT_EQ(Replacements(watchIni, "ZRV1.INI"), 1);
    EXPECT_EQ(Replacements(watchPresets, "p.set"), 1);
    close(watchIni);
    close(watchPresets);

    EXPECT_EQ(Read(presets + "/p.set", "CONTROLS", "AGC Attack Control"), "12");
    // The 7 characters are the comment line with its newline.
    EXPECT_EQ(GetFile(presets + "/p.set").compare(0, 7, "; mine\n"), 0);
    const std::string ini = "ZRV1.INI";
    EXPECT_EQ(Read(ini, "GENERAL", "Settings Path"), presets);
    EXPECT_EQ(Read(ini, "GENERAL", "Settings File"), "p.set");
    // The starting ZRV1.INI lacked the keys from here to "WAVEFILE MODULE", so the program must
    // have added them itself.
    EXPECT_EQ(Read(ini, "GENERAL", "Settings Extension"), "set");
    EXPECT_EQ(Read(ini, "GENERAL", "Status"), "1");
    EXPECT_EQ(Read(ini, "EQ SECTION", "Section"), "0");
    EXPECT_EQ(Read(ini, "WAVEFILE MODULE", "Extension"), "wav");
    EXPECT_EQ(Read(ini, "Someone Else", "keep"), "me");
    for (const auto &e : std::filesystem::directory_iterator(cwd))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

} // namespace
