/*
 * Checks how the program's configuration globals and window placement are read from and written to
 * ZRV1.INI in the current directory. A test typically puts a file there, calls ConfigLoad or
 * ConfigSave, then compares the globals or the file's exact bytes. The globals outlive each test,
 * so stale or zero values are set where a load must be seen to replace them. Placement is stored
 * as percentages of the screen, so the fixed 1000 x 800 screen makes one per cent 10 pixels across
 * and 8 down.
 */
#include "app/core/config.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "tests/support/files.h"

namespace {

int FixedScreen(void *, int *width, int *height) {
    *width = 1000;
    *height = 800;
    return 1;
}

// Each test starts from no configuration file in the current directory and a 1000 x 800 screen.
class Config : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[4096];
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        path = std::string(folder) + "/ZRV1.INI";
        unlink(path.c_str());
        ScreenSetProvider(FixedScreen, nullptr);
    }
    // The provider is global too, and is removed so that the fake screen does not leak into tests
    // that follow in the same process.
    void TearDown() override { ScreenSetProvider(nullptr, nullptr); }

    void Put(const std::string &bytes) { PutFile(path, bytes); }
    std::string Get() { return GetFile(path); }
    std::string path;
};

void ExpectRecord(const WindowPlacement &p, uint32_t show, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) {
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.flags, 0u);
    // The four are joined by OR, so the result is 0 only when each of them is 0.
    EXPECT_EQ(p.minX | p.minY | p.maxX | p.maxY, 0);
    EXPECT_EQ(p.showCommand, show);
    EXPECT_EQ(p.left, left);
    EXPECT_EQ(p.top, top);
    EXPECT_EQ(p.right, right);
    EXPECT_EQ(p.bottom, bottom);
}

TEST_F(Config, NoFileGivesDefaultsAndWritesNothing) {
    sampleRate = 1;
    inputDevice = outputDevice = 7;
    strcpy(inputPath, "stale");
    ConfigLoad();
    EXPECT_EQ(std::string(configPath), path);
    // The default is 10 % for the left and top and 80 % for width and height: 100 + 800 = 900 and
    // 80 + 640 = 720.
    ExpectRecord(windowPlacement, 9, 100, 80, 900, 720);
    EXPECT_EQ(sampleRate, 44100);
    EXPECT_EQ(inputDevice, 0);
    EXPECT_EQ(outputDevice, 0);
    EXPECT_STREQ(inputPath, "");
    EXPECT_STREQ(inputFileName, "");
    EXPECT_STREQ(outputPath, "");
    EXPECT_STREQ(outputFileName, "");
    EXPECT_EQ(Get(), "<missing>");
}

TEST_F(Config, BlankPlacementValueGivesTheDefaultRecord) {
    for (const char *file :
         {"[GENERAL]\nX=\n", "[GENERAL]\nX=   \nY=20\n", "[GENERAL]\nStatus=\n"}) {
        // One blank value rejects the whole record: the good Y=20 in the second file is dropped
        // too. The fallback is a fixed 0, 0, 800, 600, not the percentages used when the keys are
        // absent.
        Put(file);
        ConfigLoad();
        ExpectRecord(windowPlacement, 9, 0, 0, 800, 600);
    }
    ScreenSetProvider(nullptr, nullptr); // no screen: the default record as well
    Put("[GENERAL]\nX=20\n");
    ConfigLoad();
    ExpectRecord(windowPlacement, 9, 0, 0, 800, 600);
}

TEST_F(Config, ValuesAreParsedAsWritten) {
    struct Case {
        const char *file;
        int rate, input, output;
        uint32_t show;
        int32_t left, top, right, bottom;
    } cases[] = {
        {"[GENERAL]\nSampleRate=48k\n", 48, 0, 0, 9, 100, 80, 900, 720},
        {"[GENERAL]\nSampleRate=-48000\nInputDevice=-3\nOutputDevice=2\n", -48000, -3, 2, 9, 100,
         80, 900, 720},
        {"[GENERAL]\nSampleRate=fast\nInputDevice=x\n", 0, 0, 0, 9, 100, 80, 900, 720},
        {"[GENERAL]\nSampleRate=12345\n", 12345, 0, 0, 9, 100, 80, 900, 720},
        {"[GENERAL]\nSampleRate=99999999999\n", 2147483647, 0, 0, 9, 100, 80, 900, 720},
        {"[general]\nx = 50 \nY=25\nWidth=10\nHeight=abc\nStatus=3\n", 44100, 0, 0, 3, 500, 200,
         600, 200},
        {"[GENERAL]\nX=-5\nStatus=+1\n", 44100, 0, 0, 0, 0, 80, 800, 720},
        // 2000000000 % of the width does not fit: MulDiv's -1.
        {"[GENERAL]\nX=2000000000\nWidth=4294967295\n", 44100, 0, 0, 9, -1, 80, -11, 720},
    };
    // Device and rate numbers accept a minus sign, but placement numbers do not: X=-5 and
    // Status=+1 both read as 0. Width=4294967295 wraps to -1 %, that is -10 pixels, so the right
    // edge is -1 - 10 = -11. A rate too large for 32 bits stops at 2147483647.
    for (const Case &c : cases) {
        Put(c.file);
        ConfigLoad();
        EXPECT_EQ(sampleRate, c.rate) << c.file;
        EXPECT_EQ(inputDevice, c.input) << c.file;
        EXPECT_EQ(outputDevice, c.output) << c.file;
        ExpectRecord(windowPlacement, c.show, c.left, c.top, c.right, c.bottom);
    }
}

TEST_F(Config, SaveWritesEveryKeyAndLoadReadsThemBack) {
    Put("; kept\n[WAVEFILE MODULE]\nDefault Path=/audio\n[GENERAL]\nSettings File=a.set\n");
    ConfigLoad();
    strcpy(inputPath, "/in");
    strcpy(inputFileName, "take.wav");
    strcpy(outputPath, "/out dir");
    strcpy(outputFileName, "mix.wav");
    inputDevice = 2;
    outputDevice = -1;
    sampleRate = 48000;
    windowPlacement = {44, 0, 1, 0, 0, 0, 0, 250, 160, 1050, 760};
    ConfigSave();
    // The whole file is compared, so foreign lines must survive in place and the new keys must
    // follow in this order. On this screen 250 / 1000 is X=25 and 160 / 800 is Y=20; the width is
    // 1050 - 250 = 800, or 80 %, and the height 760 - 160 = 600, or 75 %.
    EXPECT_EQ(Get(), "; kept\n[WAVEFILE MODULE]\nDefault Path=/audio\n[GENERAL]\n"
                     "Settings File=a.set\nX=25\nY=20\nWidth=80\nHeight=75\nStatus=1\n"
                     "InputFile=take.wav\nInputPath=/in\nOutputFile=mix.wav\nOutputPath=/out dir\n"
                     "OutputDevice=-1\nInputDevice=2\nSampleRate=48000\n");

    // Cleared so that the values expected below can only have come from the file.
    inputPath[0] = inputFileName[0] = outputPath[0] = outputFileName[0] = '\0';
    inputDevice = outputDevice = sampleRate = 0;
    ConfigLoad();
    EXPECT_STREQ(inputPath, "/in");
    EXPECT_STREQ(inputFileName, "take.wav");
    EXPECT_STREQ(outputPath, "/out dir");
    EXPECT_STREQ(outputFileName, "mix.wav");
    EXPECT_EQ(inputDevice, 2);
    EXPECT_EQ(outputDevice, -1);
    EXPECT_EQ(sampleRate, 48000);
    ExpectRecord(windowPlacement, 1, 250, 160, 1050, 760);
}

TEST_F(Config, MinimisedWindowIsSavedNormal) {
    ConfigLoad();
    windowPlacement.showCommand = 2;
    ConfigSave();
    // The save changes the live record as well as the file: show command 2 becomes 1 in both.
    EXPECT_EQ(windowPlacement.showCommand, 1u);
    char status[16];
    ProfileReadString("GENERAL", "Status", "", status, sizeof status, path.c_str());
    EXPECT_STREQ(status, "1");
}

TEST_F(Config, NegativeEdgesRoundTrip) {
    ConfigLoad();
    windowPlacement.left = -50;
    windowPlacement.right = 750;
    windowPlacement.top = -16;
    windowPlacement.bottom = 584;
    ConfigSave();
    char x[16], y[16];
    ProfileReadString("GENERAL", "X", "", x, sizeof x, path.c_str());
    ProfileReadString("GENERAL", "Y", "", y, sizeof y, path.c_str());
    // Percentages are written as unsigned 32-bit numbers: -50 of 1000 is -5 %, stored as
    // 4294967296 - 5. The load turns it back into -5, so the edges return exactly.
    EXPECT_STREQ(x, "4294967291"); // -5 %
    EXPECT_STREQ(y, "4294967294"); // -2 %
    windowPlacement = {};
    ConfigLoad();
    ExpectRecord(windowPlacement, 9, -50, -16, 750, 584);
}

TEST_F(Config, PlacementWriteNeedsTheScreen) {
    ScreenSetProvider(nullptr, nullptr);
    WindowPlacement p = {44, 0, 2, 0, 0, 0, 0, 0, 0, 800, 600};
    // Without a screen size there are no percentages to compute, so the write fails before it
    // creates the file or turns show command 2 into 1.
    EXPECT_EQ(PlacementWrite(path.c_str(), "GENERAL", &p), 0);
    EXPECT_EQ(Get(), "<missing>");
    EXPECT_EQ(p.showCommand, 2u);
}

TEST_F(Config, GarbageFileLoadsWithoutHarm) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    std::string garbage;
    for (int i = 0; i < 1 << 15; i++) {
        char c = char(random() % 256);
        // Line feeds become spaces so that the random bytes cannot start a line that reads as a
        // section or key of its own.
        garbage.push_back(c == '\n' ? ' ' : c);
    }
    const std::string file = "[GENERAL]\n" + garbage + "\n[GENERAL]\nSampleRate=1\n";
    Put(file);
    ConfigLoad();
    EXPECT_EQ(sampleRate, 44100); // the second section of that name does not count
    sampleRate = 48000;
    inputDevice = 3;
    ConfigSave();
    std::string saved = Get();
    // 10 is the length of "[GENERAL]\n" and the 1 is the line feed after the garbage. The last 24
    // characters are the second section, so the new keys must have gone in between, at the end of
    // the first.
    EXPECT_EQ(saved.substr(0, 10 + garbage.size() + 1), "[GENERAL]\n" + garbage + "\n");
    EXPECT_EQ(saved.substr(saved.size() - 24), "\n[GENERAL]\nSampleRate=1\n");
    sampleRate = inputDevice = 0;
    ConfigLoad();
    EXPECT_EQ(sampleRate, 48000);
    EXPECT_EQ(inputDevice, 3);
}

} // namespace
