// Device loss and dropouts on the hand-driven test devices: a device that stops by itself stops
// the engine once, with one message, and leaves the recording readable; a device whose stop hangs
// is given up after its bound; lost capture frames and output underruns are counted.
#include <chrono>

#include "tests/audio_engine/engine_fixture.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(EngineTest, LostDeviceStopsTheEngineOnceAndKeepsTheRecording) {
    const struct {
        int input; // the direction that is lost
        const char *text;
    } cases[] = {
        {1, "Wave In Device Lost\r\nChoose Devices Again From The Devices Menu"},
        {0, "Wave Out Device Lost\r\nChoose Devices Again From The Devices Menu"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input ? "capture lost" : "output lost");
        boxes.clear();
        std::filesystem::remove(dir + "/out.wav");
        Remember(1, MakeWave("out.wav", 0, 0));
        ASSERT_EQ(StreamStart(nullptr), 1);
        ASSERT_NE(outputFile, nullptr);
        SetState(Recording);
        paused = 0;
        for (int i = 0; i < 5; i++)
            ASSERT_TRUE(Capture(int16_t(100 + i)));
        EXPECT_EQ(EngineWatch(nullptr), 0); // nothing lost yet
        WaveTestLose(c.input);

        EXPECT_EQ(EngineWatch(nullptr), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zorvane");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(captureOpen, 0);
        EXPECT_EQ(outputOpen, 0);
        EXPECT_EQ(transportState, Stopped);
        EXPECT_FALSE(WaveTestIsOpen(1));
        EXPECT_FALSE(WaveTestIsOpen(0));
        EXPECT_EQ(ReadStamps("out.wav"), (std::vector<int>{100, 101, 102, 103, 104}));

        EXPECT_EQ(EngineWatch(nullptr), 0); // said once
        EXPECT_EQ(boxes.size(), 1u);

        // The device dialog's restart opens the devices again, and blocks flow.
        ASSERT_EQ(StreamStart(nullptr), 1);
        EXPECT_TRUE(Capture(7));
        EXPECT_EQ(probe.lastStamp.load(), 0); // stopped: processed silence
        ASSERT_EQ(StreamStop(nullptr), 1);
        EXPECT_EQ(boxes.size(), 1u);
    }
}

TEST_F(EngineTest, StopOfHungDevicesIsBounded) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_TRUE(Capture(1));
    WaveTestHang(1, 1);
    WaveTestHang(0, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(StreamStop(nullptr), 1);
    const double seconds = SecondsSince(t0);
    WaveTestHang(1, 0);
    WaveTestHang(0, 0);
    printf("stop of two hung devices took %.2f s\n", seconds);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(captureOpen, 0);
    EXPECT_EQ(outputOpen, 0);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(StreamStart(nullptr), 1); // and the devices open again
    EXPECT_TRUE(Capture(2));
}

TEST_F(EngineTest, DropoutsAreCountedAndShownInTheCaption) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    const uint32_t lost0 = WaveLostFrames(), underrun0 = WaveUnderrunFrames();
    // A stalled capture side: the output plays its 16 primed blocks, then has nothing.
    for (int i = 0; i < 16; i++)
        ASSERT_NE(Play(), -1);
    EXPECT_EQ(Play(), -1);
    EXPECT_EQ(Play(), -1);
    EXPECT_EQ(WaveUnderrunFrames() - underrun0, 2048u);
    // A stalled block step: every handed-over buffer is full and the next frames are lost.
    EnterCriticalSection(EngineLock());
    streamHalted = 1; // the step keeps the buffers (as a reset collecting them)
    LeaveCriticalSection(EngineLock());
    for (int i = 0; i < kCaptureBuffers; i++)
        ASSERT_TRUE(Capture(1));
    EXPECT_FALSE(Capture(1));
    EXPECT_EQ(WaveLostFrames() - lost0, 1024u);

    char caption[96];
    EngineDropoutCaption(caption, sizeof caption);
    char want[96];
    snprintf(want, sizeof want, "Performance Meter - %u Frames Lost, %u Underrun", WaveLostFrames(),
             WaveUnderrunFrames());
    EXPECT_STREQ(caption, want);
    static std::string hooked;
    EngineSetDropoutHook([](const char *text, void *) { hooked = text; }, nullptr);
    EngineWatch(nullptr);
    EngineSetDropoutHook(nullptr, nullptr);
    EXPECT_EQ(hooked, want);
}

} // namespace
