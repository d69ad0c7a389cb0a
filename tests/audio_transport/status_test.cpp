// The engine's status points on the test devices: what its start shows in the file boxes and
// binds to the time displays, what each block step refreshes and measures, what its stop leaves,
// and that a halted engine moves nothing.
#include <string>

#include "audio/status.h"
#include "controls/cpumeter.h"
#include "controls/timedisplay.h"
#include "platform/ui/window.h"
#include "tests/audio_transport/transport_fixture.h"
#include "wavefile/fileboxes.h"

// Short names for the button indices that Click and Lamp take.
enum {
    PLAY = TransportPlayButton,
    STOP = TransportStopButton,
    RECORD = TransportRecordButton,
    PAUSE = TransportPauseButton,
};

// Nanoseconds, moved only by the tests: 3000000000 is 3 s. While it stands still, a block step
// appears to take no time at all.
static int64_t fakeNow;
static int64_t FakeNow() {
    return fakeNow;
}

// Adds the two file boxes, both time displays and the CPU meter to the base fixture's window and
// engine, so the tests can read what the engine's status points leave in them. The engine itself
// is not started here; each test calls Start after choosing its remembered files.
class StatusTest : public TransportTest {
  protected:
    // The base comes first because the displays and boxes need its main window. The fake counter
    // goes in before CpuMeterInit, so the meter never reads the real clock in these tests.
    void SetUp() override {
        TransportTest::SetUp();
        fakeNow = 0;
        CpuMeterSetCounter(FakeNow, nullptr);
        ASSERT_EQ(TimeDisplayInit(nullptr, EngineLock(), "", &sampleRate), 1);
        ASSERT_EQ(FileBoxesCreate(main), 1);
        inputTimeDisplay = TimeDisplayCreate(410, 45, 377, 25, "Input Timer", main, InputDisplay);
        outputTimeDisplay =
            TimeDisplayCreate(410, 74, 377, 25, "Output Timer", main, OutputDisplay);
        ASSERT_NE(inputTimeDisplay, nullptr);
        ASSERT_NE(outputTimeDisplay, nullptr);
        // sampleRate * 4 is the bytes of audio in one second, which together with kBlockBytes
        // gives the time one block lasts.
        ASSERT_EQ(CpuMeterInit(nullptr, main, sampleRate * 4, kBlockBytes, EngineLock()), 1);
    }
    // The base stops the engine and destroys the window first, so the fake counter is still in
    // place for anything the stop measures.
    void TearDown() override {
        TransportTest::TearDown();
        CpuMeterSetCounter(nullptr, nullptr);
    }
    static std::string BoxText(int side) {
        char text[kPathCapacity];
        FileBoxGetText(side, text, sizeof text);
        return text;
    }
    static Colour Pixel(TimeDisplayHandle d, int x, int y) {
        return SurfaceGetPixel(d->surface, x, y);
    }
    // Lets the repaints asked for by binding and unbinding run.
    static void Paint() {
        WindowUpdate(inputTimeDisplay->window);
        WindowUpdate(outputTimeDisplay->window);
    }
};

// The background the fixture registers for the main window's class; a display showing no file is
// expected to have the same colour.
static const Colour kGray = Rgb(192, 192, 192);

TEST_F(StatusTest, AStartWithoutRememberedFilesShowsLiveInputAndNoFile) {
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(BoxText(InputFileBox), "Using Wave In As Input");
    EXPECT_EQ(BoxText(OutputFileBox), "No File Selected");
    EXPECT_EQ(inputTimeDisplay->file, nullptr);
    EXPECT_EQ(outputTimeDisplay->file, nullptr);
    Paint();
    // 50 blocks are more than a second of audio, so a display that counted without a file would
    // have changed by now.
    for (int i = 0; i < 50; i++)
        Step();
    EXPECT_EQ(Pixel(inputTimeDisplay, 5, 5), kGray); // blank all along
    EXPECT_EQ(Pixel(outputTimeDisplay, 5, 5), kGray);
    EXPECT_EQ(inputTimeDisplay->lastSeconds, kNoSecondsShown);
}

TEST_F(StatusTest, AStartWithRememberedFilesShowsTheirPathsAndBindsTheDisplays) {
    Remember(0, MakeWave("in.wav", 100, 1));
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(inputFile, nullptr);
    ASSERT_NE(outputFile, nullptr);
    EXPECT_EQ(BoxText(InputFileBox), Path("in.wav"));
    EXPECT_EQ(BoxText(OutputFileBox), Path("out.wav"));
    EXPECT_EQ(inputTimeDisplay->file, inputFile);
    EXPECT_EQ(outputTimeDisplay->file, outputFile);
}

TEST_F(StatusTest, PlayingCountsTheInputTimerOncePerShownSecond) {
    Remember(0, MakeWave("in.wav", 100, 1));
    ASSERT_EQ(Start(), 1);
    Paint();
    Step(); // stopped: the display is drawn at 000:00:00, an empty blue part
    EXPECT_EQ(inputTimeDisplay->lastSeconds, 0u);
    Click(PLAY);
    // The second turns over between block 43 and block 44, so the checks on either side catch a
    // count that is one block early or late.
    for (int i = 0; i < 43; i++)
        Step();
    EXPECT_EQ(inputTimeDisplay->lastSeconds, 0u); // 43 blocks: 0.9988 s
    Step();
    EXPECT_EQ(inputTimeDisplay->lastSeconds, 1u);
    // 44 of 100 blocks: the light blue part ends at 44 % of the width.
    int split = TimeDisplaySplit(44 * kBlockBytes, 100 * kBlockBytes, 373);
    // 373 is the display's width of 377 less 4, and 373 * 44 / 100 = 164.12, cut to 164.
    EXPECT_EQ(split, 164);
    EXPECT_EQ(Pixel(inputTimeDisplay, split - 2, 1), Rgb(128, 128, 255));
    EXPECT_EQ(Pixel(inputTimeDisplay, split, 1), Rgb(255, 255, 255));
}

TEST_F(StatusTest, RecordingCountsDownTheFreeRoom) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(outputFile, nullptr);
    Step();
    // The whole room for a take, in bytes. Before recording the display shows this as seconds, at
    // 44100 * 4 bytes each.
    const uint32_t room = outputFile->recordLimit - outputFile->dataStart;
    EXPECT_EQ(outputTimeDisplay->lastSeconds, room / (44100 * 4));
    Click(RECORD);
    // RECORD arms paused, so this click releases the pause and lets the blocks be written.
    Click(PAUSE);
    // 44 blocks last just over a second, so the three groups take the countdown through several
    // shown seconds.
    for (int i = 0; i < 44 * 3; i++)
        Step();
    uint32_t left = outputFile->recordLimit - outputFile->position;
    EXPECT_EQ(left, room - 44 * 3 * kBlockBytes);
    EXPECT_EQ(outputTimeDisplay->lastSeconds, left / (44100 * 4));
}

TEST_F(StatusTest, EveryBlockStepIsMeasuredAndTheDeviceNotificationsAddReadings) {
    CpuMeterMark();          // a mark long before the start
    fakeNow += 3000000000LL; // 3 s later the capture device opens: point D reads
    ASSERT_EQ(Start(), 1);
    Step(); // a block step of no time
    CpuMeterState s = CpuMeterGetState();
    EXPECT_EQ(s.count, 2);        // the open notification, then the step
    // The 3 s gap is far longer than a block, so that reading is held to the full bar width. The
    // step adds 0 because the clock did not move during it.
    EXPECT_EQ(s.sum, s.barWidth); // the stale reading is one full block, not negative
    // With the two readings already taken these 41 make 43, which completes a set: the count
    // returns to 0 and the mean is stored.
    for (int i = 0; i < 41; i++)
        Step();
    EXPECT_EQ(CpuMeterGetState().count, 0);
    // One full bar of 270 and 42 readings of zero give 270 / 43, which is 6 in whole numbers.
    EXPECT_EQ(CpuMeterGetState().lastMean, 270 / 43);
}

TEST_F(StatusTest, AfterStopBothDisplaysAreBlankAndOnlyStopIsDown) {
    Remember(0, MakeWave("in.wav", 100, 1));
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    Click(PLAY);
    // Pausing during play leaves two lamps down, so the stop has both to put out.
    Click(PAUSE);
    for (int i = 0; i < 50; i++)
        Step();
    EXPECT_EQ(Lamp(PLAY), Down);
    EXPECT_EQ(Lamp(PAUSE), Down);
    ASSERT_EQ(StreamStop(main), 1);
    EXPECT_EQ(inputTimeDisplay->file, nullptr);
    EXPECT_EQ(outputTimeDisplay->file, nullptr);
    Paint();
    EXPECT_EQ(Pixel(inputTimeDisplay, 5, 5), kGray);
    EXPECT_EQ(Pixel(outputTimeDisplay, 5, 5), kGray);
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(Lamp(RECORD), Up);
    EXPECT_EQ(Lamp(PAUSE), Up);
    EXPECT_EQ(Lamp(STOP), Down);
}

TEST_F(StatusTest, WhileHaltedNothingMoves) {
    Remember(0, MakeWave("in.wav", 100, 1));
    ASSERT_EQ(Start(), 1);
    Click(PLAY);
    for (int i = 0; i < 44; i++)
        Step();
    CpuMeterState before = CpuMeterGetState();
    uint32_t seconds = inputTimeDisplay->lastSeconds;
    uint32_t position = inputFile->position;
    // The flag is changed under the engine's lock, the same one the displays and the meter were
    // given, so it cannot change in the middle of work done under that lock.
    EnterCriticalSection(EngineLock());
    streamHalted = 1;
    LeaveCriticalSection(EngineLock());
    for (int i = 0; i < 5; i++) {
        // The clock moves on 10 ms before each step, so an unchanged sum is not just the result of
        // a clock standing still.
        fakeNow += 10000000;
        Step();
    }
    CpuMeterState after = CpuMeterGetState();
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.sum, before.sum);
    EXPECT_EQ(inputTimeDisplay->lastSeconds, seconds);
    EXPECT_EQ(inputFile->position, position);
    EnterCriticalSection(EngineLock());
    // The flag is a global, so it is cleared here rather than carried into the teardown's stop and
    // the next test.
    streamHalted = 0;
    LeaveCriticalSection(EngineLock());
}
