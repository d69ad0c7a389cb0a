// The stream engine on the test devices: start, the headroom control, the fill table, the
// recording, the failures and the stop.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include "platform/core/clock.h"
#include "tests/audio_engine/engine_fixture.h"

namespace {

// Plays one block and produces one, keeping the headroom where it is.
void Cycle(EngineTest *t, int16_t stamp) {
    t->Play();
    ASSERT_TRUE(t->Capture(stamp));
}

TEST_F(EngineTest, StartPrimesSixteenBlocksAndTheFirstBlockIsNotCorrected) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(writeIndex, 16u);
    EXPECT_EQ(doneIndex.load(), 0u);
    EXPECT_EQ(WaveTestHeld(0), 16);
    EXPECT_EQ(WaveTestHeld(1), 32);
    EXPECT_EQ(streamHalted, 0);
    EXPECT_EQ(probe.finished.load(), 1) << "the capture device's open runs point D";
    EXPECT_EQ(probe.inputSettled.load(), 1);
    EXPECT_EQ(probe.outputSettled.load(), 1);

    ASSERT_TRUE(Capture(5));
    EXPECT_EQ(headroom, 16u);
    EXPECT_EQ(driftCount, 0u);
    EXPECT_EQ(writeIndex, 17u);
    EXPECT_EQ(WaveTestHeld(0), 17);
    EXPECT_EQ(WaveTestHeld(1), 32) << "the capture buffer was handed back";
    EXPECT_EQ(probe.started.load(), 1);
    EXPECT_EQ(probe.processed.load(), 1);
    EXPECT_EQ(probe.finished.load(), 2);
    EXPECT_EQ(probe.lastStamp.load(), 0) << "Stopped: processed silence";
}

// Steady state: the band 12..20 is in, 11 and 21 count, and D = W counts as 32.
TEST_F(EngineTest, SteadyStateBandEdges) {
    struct Case {
        unsigned headroom;
        unsigned counted;
    } cases[] = {{11, 1}, {12, 0}, {16, 0}, {20, 0}, {21, 1}, {32, 1}};
    ASSERT_EQ(StreamStart(nullptr), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headroom);
        driftCount = 5;
        unsigned w = writeIndex;
        doneIndex = (w + c.headroom) % kRingBlocks;
        ASSERT_TRUE(Capture(1));
        EXPECT_EQ(headroom, c.headroom);
        EXPECT_EQ(driftCount, 5 + c.counted);
        EXPECT_EQ(writeIndex, (w + 1) % kRingBlocks) << "no correction";
    }
}

// 43 out-of-band blocks change nothing, in-band blocks between them neither clear nor advance
// the count, and the 44th corrects and clears it. Both directions share the counter.
TEST_F(EngineTest, FortyFourthOutOfBandBlockCorrects) {
    for (unsigned outOfBand : {21u, 11u, 32u}) {
        SCOPED_TRACE(outOfBand);
        ASSERT_EQ(StreamStart(nullptr), 1);
        driftCount = 0;
        for (int i = 1; i <= 43 + 10; i++) {
            unsigned w = writeIndex;
            int inBand = i % 5 == 0; // ten in-band blocks mixed in
            doneIndex = (w + (inBand ? 16 : (i % 2 ? outOfBand : (outOfBand > 16 ? 21 : 11)))) %
                        kRingBlocks;
            ASSERT_TRUE(Capture(1));
            ASSERT_EQ(writeIndex, (w + 1) % kRingBlocks) << "block " << i;
        }
        EXPECT_EQ(driftCount, 43u);
        unsigned w = writeIndex, d = (w + outOfBand) % kRingBlocks;
        int writes = WaveTestCalls(0, WaveTestOpSubmit);
        doneIndex = d;
        ASSERT_TRUE(Capture(1));
        EXPECT_EQ(driftCount, 0u);
        if (outOfBand > 16) { // re-queue down to 16, then the new block
            EXPECT_EQ(writeIndex, (w + outOfBand - 16 + 1) % kRingBlocks);
            EXPECT_EQ(WaveTestCalls(0, WaveTestOpSubmit) - writes, int(outOfBand - 16 + 1));
            EXPECT_EQ(headroom, 16u);
        } else { // skip back: the new block goes 16 past the last finished one
            EXPECT_EQ(writeIndex, (d + kRingBlocks - 16 + 1) % kRingBlocks);
            EXPECT_EQ(WaveTestCalls(0, WaveTestOpSubmit) - writes, 1);
        }
        ASSERT_EQ(StreamStop(nullptr), 1);
    }
}

// The first block after PLAY, RECORD or STOP is corrected to exactly 16 at once, uncounted.
TEST_F(EngineTest, FirstBlockAfterAStateChangeIsCorrectedAtOnce) {
    struct Case {
        TransportState to;
        unsigned headroom;
    } cases[] = {{Playing, 25}, {Playing, 10}, {Recording, 21}, {Recording, 2},
                 {Stopped, 30}, {Stopped, 11}, {Playing, 16}};
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_TRUE(Capture(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.to << " " << c.headroom);
        if (transportState == c.to) { // make the next block a change
            SetState(c.to == Stopped ? Playing : Stopped);
            doneIndex = (writeIndex + 16) % kRingBlocks;
            ASSERT_TRUE(Capture(1));
        }
        SetState(c.to);
        driftCount = 7;
        unsigned w = writeIndex, d = (w + c.headroom) % kRingBlocks;
        doneIndex = d;
        ASSERT_TRUE(Capture(1));
        EXPECT_EQ(driftCount, 7u);
        unsigned written = (writeIndex + kRingBlocks - 1) % kRingBlocks; // the block just made
        EXPECT_EQ((d + kRingBlocks - written) % kRingBlocks, 16u);
        EXPECT_EQ(lastBlockState, c.to);
    }
}

// Re-queue from 25: ring blocks W..W+8 go out again exactly as they stand, then the new block.
TEST_F(EngineTest, RequeueFrom25QueuesNineBlocksUnchanged) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    SetState(Playing);
    for (int i = 1; i <= 48; i++)
        Cycle(this, int16_t(i)); // ring position p holds stamp p + 17
    ASSERT_EQ(writeIndex, 0u);
    ASSERT_EQ(WaveTestHeld(0), 16); // positions 16..31: stamps 33..48
    for (int i = 33; i <= 42; i++)
        ASSERT_EQ(Play(), i);
    ASSERT_EQ(NextHeadroom(), 25u);
    SetState(Stopped);
    ASSERT_TRUE(Capture(999));
    EXPECT_EQ(headroom, 16u);
    EXPECT_EQ(writeIndex, 10u);
    std::vector<int> played;
    for (int s; (s = Play()) != -1;)
        played.push_back(s);
    std::vector<int> expected = {43, 44, 45, 46, 47, 48, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0};
    EXPECT_EQ(played, expected);
}

// The fill table, row by row. Capture blocks carry stamp 7, the input file's blocks 500, 501...
TEST_F(EngineTest, FillTableRowByRow) {
    enum Source { Silence, Live, File };
    struct Row {
        TransportState state;
        int paused;
        int file;
        Source source;
    } rows[] = {
        {Stopped, 0, 0, Silence}, {Stopped, 1, 1, Silence},   {Stopped, 0, 1, Silence},
        {Playing, 0, 0, Live},    {Playing, 0, 1, File},      {Playing, 1, 0, Silence},
        {Playing, 1, 1, Silence}, {Recording, 0, 0, Live},    {Recording, 0, 1, File},
        {Recording, 1, 0, Live},  {Recording, 1, 1, Silence},
    };
    std::string input = MakeWave("in.wav", 8, 500);
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.state << " paused " << r.paused << " file " << r.file);
        if (r.file) Remember(0, input);
        ASSERT_EQ(StreamStart(nullptr), 1);
        ASSERT_EQ(inputFile != nullptr, r.file != 0);
        uint32_t start = r.file ? inputFile->position : 0;
        SetState(r.state);
        paused = r.paused;
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(Capture(7));
            int expected = r.source == Silence ? 0 : r.source == Live ? 7 : 500 + i;
            EXPECT_EQ(probe.lastStamp.load(), expected);
        }
        if (r.file) {
            EXPECT_EQ(inputFile->position - start, r.source == File ? 2u * kBlockBytes : 0u);
        }
        ASSERT_EQ(StreamStop(nullptr), 1);
        inputFileName[0] = 0;
    }
    EXPECT_TRUE(boxes.empty());
}

// The end of the input file gives silence, and playing goes on.
TEST_F(EngineTest, PastTheEndOfTheInputFileBlocksAreSilent) {
    Remember(0, MakeWave("short.wav", 2, 300));
    ASSERT_EQ(StreamStart(nullptr), 1);
    SetState(Playing);
    const int expected[] = {300, 301, 0, 0};
    for (int e : expected) {
        ASSERT_TRUE(Capture(7));
        EXPECT_EQ(probe.lastStamp.load(), e);
    }
    EXPECT_EQ(transportState, Playing);
}

// While recording the file receives exactly the blocks queued for playback (none while paused),
// and the stop cuts it after the last block written.
TEST_F(EngineTest, RecordingWritesExactlyTheQueuedBlocks) {
    Remember(1, MakeWave("out.wav", 3, 900)); // older audio, cut by the stop
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_NE(outputFile, nullptr);
    paused = 0;
    SetState(Recording);
    // The 16 blocks primed at the start play first, holding whatever the ring held before.
    std::vector<int> played, written;
    int primed = 16;
    auto play = [&] {
        int s = Play();
        if (s != -1 && primed-- <= 0) played.push_back(s);
        return s;
    };
    for (int i = 1; i <= 40; i++) {
        paused = i >= 11 && i <= 15; // PAUSE held: heard, not written
        if (!paused) written.push_back(i);
        play();
        ASSERT_TRUE(Capture(int16_t(i)));
    }
    while (play() != -1) {
    }
    std::vector<int> all;
    for (int i = 1; i <= 40; i++)
        all.push_back(i);
    EXPECT_EQ(played, all);
    ASSERT_EQ(StreamStop(nullptr), 1);
    EXPECT_EQ(outputFile, nullptr);
    EXPECT_EQ(ReadStamps("out.wav"), written);
}

TEST_F(EngineTest, StopWhilePlayingClosesTheInputAndKeepsTheOutputFile) {
    Remember(0, MakeWave("in.wav", 4, 1));
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_NE(inputFile, nullptr);
    ASSERT_NE(outputFile, nullptr);
    EXPECT_EQ(probe.inputSettledOpen.load(), 1);
    SetState(Playing);
    paused = 1;
    ASSERT_TRUE(Capture(1));
    ASSERT_EQ(StreamStop(nullptr), 1);
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_NE(outputFile, nullptr);
    EXPECT_EQ(transportState, Stopped);
    EXPECT_EQ(paused.load(), 0);
    EXPECT_EQ(probe.stopped.load(), 1);
    WaveFileClose(outputFile, nullptr);
    outputFile = nullptr;
}

TEST_F(EngineTest, StreamStopTwiceIsHarmless) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_TRUE(Capture(1));
    EXPECT_EQ(StreamStop(nullptr), 1);
    EXPECT_FALSE(WaveTestIsOpen(0));
    EXPECT_FALSE(WaveTestIsOpen(1));
    EXPECT_EQ(StreamStop(nullptr), 1);
    EXPECT_EQ(WaveTestCalls(1, WaveTestOpClose), 1);
    EXPECT_EQ(WaveTestCalls(0, WaveTestOpClose), 1);
    EXPECT_EQ(probe.stopped.load(), 2);
    EXPECT_EQ(streamHalted, 1);
    EXPECT_TRUE(boxes.empty());
}

// A start on a running engine would set up headers its devices still hold: it stops first.
TEST_F(EngineTest, StartOnARunningEngineRestartsIt) {
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_TRUE(Capture(1));
    ASSERT_EQ(StreamStart(nullptr), 1);
    EXPECT_EQ(WaveTestCalls(1, WaveTestOpClose), 1);
    EXPECT_EQ(WaveTestCalls(0, WaveTestOpClose), 1);
    EXPECT_EQ(WaveTestHeld(0), 16);
    EXPECT_EQ(WaveTestHeld(1), 32);
    EXPECT_EQ(writeIndex, 16u);
    ASSERT_TRUE(Capture(1));
    EXPECT_EQ(headroom, 16u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EngineTest, RememberedFilesThatAreGoneLeaveLiveInputAndNoOutputFile) {
    Remember(0, "gone.wav");
    Remember(1, "gone-too.wav");
    std::strcpy(outputPath, (dir + "/no-such-folder").c_str());
    ASSERT_EQ(StreamStart(nullptr), 1);
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_EQ(outputFile, nullptr);
    EXPECT_STREQ(inputPath, dir.c_str()) << "the folder still exists";
    EXPECT_STREQ(outputPath, "") << "a folder that is gone is forgotten";
    EXPECT_FALSE(std::filesystem::exists(dir + "/gone-too.wav")) << "not created again";
    EXPECT_TRUE(boxes.empty());
}

// Every failure of the start: its message, nothing left open, no block step ever runs.
TEST_F(EngineTest, StartFailuresReportAndLeaveNothingOpen) {
    struct Case {
        int input;
        WaveTestOp op;
        int call;
        const char *text;
    } cases[] = {
        {0, WaveTestOpOpen, 1, "Failed To Open Wave Out Device"},
        {1, WaveTestOpOpen, 1, "Failed To Open Wave In Device"},
        {1, WaveTestOpPrepare, 5, "Prepare Header Failure"},
        {1, WaveTestOpSubmit, 32, "Add Buffer Failure"},
        {1, WaveTestOpStart, 1, "Start Wave In Failure"},
    };
    Remember(0, MakeWave("in.wav", 4, 1));
    Remember(1, MakeWave("out.wav", 0, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        probe.Clear();
        WaveTestResetCounters();
        WaveTestFailCall(c.input, c.op, c.call);
        EXPECT_EQ(StreamStart(nullptr), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zorvane");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_FALSE(WaveTestIsOpen(0));
        EXPECT_FALSE(WaveTestIsOpen(1));
        EXPECT_EQ(captureOpen, 0);
        EXPECT_EQ(outputOpen, 0);
        EXPECT_EQ(inputFile, nullptr);
        EXPECT_EQ(outputFile, nullptr);
        EXPECT_EQ(WaveTestCapture(nullptr, 0, 1), 0);
        EXPECT_EQ(probe.started.load(), 0);
        EXPECT_EQ(probe.processed.load(), 0);
        if (c.input == 0) {
            EXPECT_EQ(WaveTestCalls(1, WaveTestOpOpen), 0) << "capture never opened";
        }
    }
    EXPECT_EQ(StreamStop(nullptr), 1);
}

// A failing stop or reset reports, returns 0 and leaves the devices open; a later stop works.
TEST_F(EngineTest, StopFailuresReportAndKeepTheDevicesOpen) {
    struct Case {
        int input;
        WaveTestOp op;
        const char *text;
    } cases[] = {
        {1, WaveTestOpStop, "Failed To Stop Wave In\r\nSystem May Be Unstable"},
        {1, WaveTestOpReset, "Failed To Reset Wave In\r\nSystem May Be Unstable"},
        {0, WaveTestOpReset, "Failed To Reset Wave Out\r\nSystem May Be Unstable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(StreamStart(nullptr), 1);
        boxes.clear();
        WaveTestFailCall(c.input, c.op, 1);
        EXPECT_EQ(StreamStop(nullptr), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zorvane");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_TRUE(WaveTestIsOpen(0));
        EXPECT_EQ(WaveTestIsOpen(1), c.input == 1);
        EXPECT_EQ(StreamStop(nullptr), 1);
        EXPECT_FALSE(WaveTestIsOpen(0));
        EXPECT_FALSE(WaveTestIsOpen(1));
    }
}

// The stop arrives while a capture notification waits for the lock (a meter paint holds it):
// whichever gets the lock first, the stop completes, every buffer comes back, and none is
// handed back once the step is halted.
TEST_F(EngineTest, ResetDuringABlockStepNeitherDeadlocksNorHandsBack) {
    int halted = 0, ran = 0;
    for (int round = 0; round < 20; round++) {
        ASSERT_EQ(StreamStart(nullptr), 1);
        WaveTestResetCounters();
        probe.Clear();
        EnterCriticalSection(&programLock);
        ASSERT_TRUE(WaveTestCapture(nullptr, 0, 0)); // its step waits for the lock
        ASSERT_TRUE(WaveTestCapture(nullptr, 0, 0));
        auto stop = std::async(std::launch::async, [] { return StreamStop(nullptr); });
        while (probe.stopped.load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 2 : 0));
        LeaveCriticalSection(&programLock);
        if (stop.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "StreamStop deadlocked";
            std::abort();
        }
        ASSERT_EQ(stop.get(), 1);
        int steps = probe.processed.load();
        EXPECT_LE(steps, 2);
        EXPECT_EQ(WaveTestCalls(1, WaveTestOpSubmit), steps) << "a halted step handed back";
        EXPECT_FALSE(WaveTestIsOpen(1)) << "closed: it held no buffer any more";
        (steps < 2 ? halted : ran)++;
    }
    std::printf("stop before a pending step: %d rounds, after both steps: %d rounds\n", halted,
                ran);
}

// Nothing in the block step allocates (counted on the thread between points B and D), here on
// the real chain, recording music from a file, through corrections both ways. The step's cost
// is printed as a share of the block period (measured, not asserted).
int64_t stepStart, stepTotal, stepWorst;
void EnterStep(void *) {
    inStep = 1;
    stepStart = CounterNow();
}
void LeaveStep(void *) {
    inStep = 0;
    int64_t t = CounterNow() - stepStart;
    stepTotal += t;
    stepWorst = std::max(stepWorst, t);
}

TEST_F(EngineTest, TheBlockStepAllocatesNothing) {
    std::filesystem::copy_file(std::string(ZRV_TESTDATA) + "/audio/music_electronic_drums_44k.wav",
                               dir + "/in.wav");
    Remember(0, "in.wav");
    Remember(1, MakeWave("out.wav", 0, 0));
    EngineStatusHooks hooks{};
    hooks.blockStarted = EnterStep;
    hooks.blockFinished = LeaveStep;
    EngineSetStatusHooks(&hooks);
    EngineSetBlockProcessor(nullptr); // the real chain
    ASSERT_EQ(StreamStart(nullptr), 1);
    ASSERT_NE(inputFile, nullptr);
    stepAllocations = 0;
    stepTotal = stepWorst = 0;
    SetState(Recording);
    for (int i = 0; i < 900; i++)
        Cycle(this, int16_t(i));
    unsigned corrections = 0;
    for (int i = 0; i < 60; i++) { // output stalled: the headroom falls, then a skip back
        unsigned w = writeIndex;
        ASSERT_TRUE(Capture(1));
        corrections += writeIndex != (w + 1) % kRingBlocks;
    }
    for (int i = 0; i < 40; i++) { // output in a burst, then PLAY: a re-queue at once
        if (i < 20) Play();
        if (i == 20) SetState(Playing);
        unsigned w = writeIndex;
        Cycle(this, 1);
        corrections += writeIndex != (w + 1) % kRingBlocks;
    }
    EXPECT_EQ(probe.processed.load(), 0) << "the probe's hooks are replaced";
    EXPECT_GE(corrections, 2u);
    EXPECT_EQ(stepAllocations.load(), 0);
    double period = 1024.0 / 44100 * 1e9;
    std::printf("block step over 1000 blocks: mean %.3f ms (%.2f%% of the block), worst %.3f ms "
                "(%.2f%%)\n",
                stepTotal / 1000 / 1e6, 100.0 * stepTotal / 1000 / period, stepWorst / 1e6,
                100.0 * stepWorst / period);
}

} // namespace
