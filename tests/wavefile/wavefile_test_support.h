/*
 * Prepares the module for each test and records what it says. SetUp makes the folder, installs the
 * message hook, then initialises the module with the addresses of the fixture's own lock and rate,
 * so a test can change rate afterwards. Files opened through OpenIn and OpenOut are remembered,
 * and TearDown closes those still open before it removes the hook. Messages gather in boxes until
 * LastBox checks and empties them.
 */
#pragma once
// Shared set-up of the WAV module tests: a fresh module per test, a message hook that records
// every box and answers the create question, and a scratch folder per test.
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "platform/core/lock.h"
#include "platform/core/msgbox.h"
#include "tests/support/scratch.h"
#include "tests/wavefile/wav_fixture.h"
#include "wavefile/wavefile.h"

constexpr const char *kCaption = "Wave File Module";
constexpr const char *kHeaderMessage =
    "Wave Header Format Incorrect\r\nMake Sure The Sample Rate Of This Program Matches The "
    "Sample Rate Of The File ";
// One block in bytes: 1024 frames of 16-bit stereo.
constexpr uint32_t kBlock = 4096;

struct Box {
    std::string caption;
    std::string text;
    int buttons;
};

class WaveFileTest : public ::testing::Test {
  public:
    void SetUp() override {
        dir = FreshTestDir();
        config = dir + "/ZRV1.INI";
        MessageBoxSetHook(&WaveFileTest::Hook, this);
        WaveFileInit(nullptr, &lock, config.c_str(), int(kBlock), &rate);
    }

    void TearDown() override {
        // The handle is read even for files a test has closed itself; 0 marks those, so none is
        // closed twice.
        for (WaveFile *f : opened)
            if (f->handle != 0) WaveFileClose(f, nullptr);
        MessageBoxSetHook(nullptr, nullptr);
    }

    // A plain function pointer is needed here, so the fixture comes back through user.
    static int Hook(void *user, WindowHandle, const char *text, const char *caption, int buttons) {
        auto *self = static_cast<WaveFileTest *>(user);
        self->boxes.push_back({caption ? caption : "", text ? text : "", buttons});
        return buttons == MbYesNo ? self->answer : IdOk;
    }

    std::string Path(const std::string &name) const { return dir + "/" + name; }

    WaveFile *Track(WaveFile *f) {
        if (f) opened.insert(f);
        return f;
    }
    WaveFile *OpenIn(const std::string &path) {
        return Track(WaveFileOpenInput(path.c_str(), nullptr));
    }
    WaveFile *OpenOut(const std::string &path) {
        return Track(WaveFileOpenOutput(path.c_str(), nullptr));
    }

    // The one box shown since the last call, or "" when there was none; fails on several.
    std::string LastBox() {
        // An EXPECT lets the function go on, so the list is emptied even after a failure.
        EXPECT_LE(boxes.size(), 1u);
        std::string text = boxes.empty() ? "" : boxes.back().text;
        if (!boxes.empty()) {
            EXPECT_EQ(boxes.back().caption, kCaption);
        }
        boxes.clear();
        return text;
    }

    void RecordBlocks(WaveFile *f, int count, uint32_t seed) {
        for (int i = 0; i < count; i++) {
            // The seed moves with the index so that neighbouring blocks differ: count 5 and seed 7
            // use seeds 7 to 11.
            wavfix::Bytes block = wavfix::Audio(kBlock, seed + uint32_t(i));
            ASSERT_EQ(WaveFileWriteBlock(f, block.data()), 1);
        }
    }

    CriticalSection lock;
    int rate = 44100;
    int answer = IdYes;
    std::string dir;
    std::string config;
    std::vector<Box> boxes;
    // A set, so a pointer handed out twice is still closed once.
    std::set<WaveFile *> opened;
};
