// The meters on the whole path: the engine on the hand-driven test devices runs the real block
// processor, whose end-of-block hand-off feeds the panel on the capture notification thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/core/config.h"
#include "controls/meterpanel.h"
#include "dsp/params.h"
#include "tests/platform_ui/ui_test.h"
#include "tests/support/engine_setup.h"
#include "tests/support/scratch.h"

static CriticalSection programLock;
static const WindowHandlers kPlainProc = {};
static const Colour kRed = Rgb(255, 0, 0);

enum { LevelIn = 0, LevelEq = 1, Gate = 3, Output = 9 };

class MeterPath : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        UiSetDrawLock(&programLock);
        ASSERT_TRUE(StartProgramOnTestDevices(FreshTestDir(), &programLock));
        ASSERT_EQ(MeterInit(nullptr, &programLock, "ZRV1.INI"), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
        ASSERT_EQ(MeterPanelCreate(parent), 1);
        for (MeterHandle m : meterPanel)
            WindowUpdate(m->window);
        // 0 dB through the input stage (the gain word counts four times) and every stage
        // switched out: full scale in is full scale out.
        for (int ch = 0; ch < 2; ch++)
            ParamStore(processingParameters.inputGain[ch], 0x20000000);
        for (int32_t *flag : {&processingParameters.eqBypass, &processingParameters.agcBypass,
                              &processingParameters.compBypass, &processingParameters.limitBypass})
            ParamStore(*flag, 1);
        ASSERT_EQ(StreamStart(nullptr), 1);
        EnterCriticalSection(&programLock);
        transportState = Playing; // live input: the capture buffers are processed
        LeaveCriticalSection(&programLock);
        ASSERT_TRUE(RecordedBoxes().empty());
    }
    void TearDown() override {
        StreamStop(nullptr);
        WaveTestRemove();
        MeterFeedSetSink(nullptr, nullptr);
        WindowDestroy(parent);
        UiProcessEvents();
        transportState = Stopped;
        processingParameters = kParametersAtStart;
    }
    // One block step: the output device finishes a block and the capture device delivers one
    // whose frames from `loudFrom` on are a full-scale square wave (silence before).
    static void Step(int loudFrom, int loudTo = kBlockFrames) {
        AudioBlock out, in = {};
        WaveTestPlay(&out, sizeof out, 1);
        for (int f = loudFrom; f < loudTo; f++) {
            int16_t v = (f / 32) % 2 ? -32767 : 32767;
            in.samples[2 * f] = in.samples[2 * f + 1] = v;
        }
        ASSERT_TRUE(WaveTestCapture(&in, sizeof in, 1));
    }
    static void Loud() { Step(0); }
    static void Silent() { Step(kBlockFrames); }
    static int Height(int meter, int channel = 0) {
        EnterCriticalSection(&programLock);
        int level = channel ? meterPanel[meter]->level2 : meterPanel[meter]->level1;
        LeaveCriticalSection(&programLock);
        return level;
    }
    static int Lit() {
        MeterHandle m = meterPanel[Gate];
        int n = 0;
        EnterCriticalSection(&programLock);
        for (int y = 2; y < 18; y++)
            for (int x = 12; x < 44; x++)
                n += SurfaceGetPixel(m->surface, x, y) == kRed;
        LeaveCriticalSection(&programLock);
        return n > 0;
    }
    WindowHandle parent = nullptr;
};

TEST_F(MeterPath, FullScaleReachesTheTopAfterTheDelayAndSilenceFallsBack) {
    for (int i = 0; i < 16; i++) {
        Loud();
        ASSERT_EQ(Height(LevelIn), 0) << "block " << i + 1 << ": the ring still delays it";
    }
    for (int i = 0; i < 24; i++)
        Loud();
    // A steady peak alternates between the top and one decay step below it: an update whose
    // target equals the bar falls back.
    for (int meter : {LevelIn, LevelEq, Output}) {
        for (int ch = 0; ch < 2; ch++) {
            SCOPED_TRACE(testing::Message() << "meter " << meter << " channel " << ch);
            int a = Height(meter, ch);
            Loud();
            int b = Height(meter, ch);
            EXPECT_EQ(a > b ? a - b : b - a, 77913);
            // The output's band split leaves the square wave's corners 0.4 dB lower.
            EXPECT_GE(std::max(a, b) >> 16, meter == Output ? 253 : 255);
        }
    }
    EnterCriticalSection(&programLock);
    int top = 266 - (meterPanel[LevelIn]->level1 >> 16);
    EXPECT_EQ(SurfaceGetPixel(meterPanel[LevelIn]->surface, 15, top), kRed);
    EXPECT_LE(top, 12);
    LeaveCriticalSection(&programLock);

    // Silence: 16 blocks still show the loud ones (and the output a little longer, by the
    // chain's delay); then each update falls by the decay step until the bar is empty.
    for (int i = 0; i < 16; i++)
        Silent();
    const int meters[2] = {LevelIn, Output};
    int previous[2] = {Height(LevelIn), Height(Output)}, falls[2] = {0, 0};
    for (int step = 1; step <= 300 && (previous[0] > 0 || previous[1] > 0); step++) {
        Silent();
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(meters[k]);
            int now = Height(meters[k]);
            if (now < previous[k]) {
                ASSERT_EQ(now, std::max(previous[k] - 77913, 0)) << "step " << step;
                falls[k]++;
            }
            previous[k] = now;
        }
    }
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(meters[k]);
        EXPECT_EQ(previous[k], 0);
        EXPECT_GE(falls[k], 210) << "a fall through the full height in about five seconds";
        EXPECT_LE(falls[k], 218);
    }
}

TEST_F(MeterPath, TheGateLampShowsTheFlagOfTheBlocksLastFrame) {
    for (int i = 0; i < 40; i++)
        Silent();
    EXPECT_EQ(meterFeeds.gateClosed, 1);
    EXPECT_TRUE(Lit()) << "silence closes the gate";
    // Closed for three quarters of the block, open at its end: the meter sees "open".
    Step(768);
    EXPECT_EQ(meterFeeds.gateClosed, 0);
    for (int i = 0; i < 16; i++) {
        Silent(); // the gate's slow decay keeps it open
        ASSERT_EQ(meterFeeds.gateClosed, 0);
    }
    EXPECT_TRUE(Lit()) << "the 17th update reads the open block; the hold keeps it lit";
    Silent();
    EXPECT_FALSE(Lit());

    // The other way round: the first silent block in which the envelope sinks below the
    // threshold began open and ends closed, and it reads "closed".
    int blocks = 0;
    while (meterFeeds.gateClosed == 0 && blocks < 200) {
        Silent();
        blocks++;
    }
    EXPECT_EQ(meterFeeds.gateClosed, 1) << "after " << blocks << " silent blocks";
    EXPECT_GT(blocks, 1);
    for (int i = 0; i < 16; i++) {
        EXPECT_FALSE(Lit());
        Silent();
    }
    EXPECT_TRUE(Lit());
}

// The user-interface thread repaints and presents the meters, and destroys one, while another
// thread drives the block steps: painting and destruction take the program lock, and the
// destroyed meter is neither drawn nor fed afterwards (its accumulator goes on accumulating).
TEST_F(MeterPath, RepaintingAndDestroyingWhileBlocksRun) {
    WindowShow(parent, ShowNormal); // so the window system presents what is drawn
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        for (int i = 0; i < 200; i++) {
            AudioBlock out, in = {};
            WaveTestPlay(&out, sizeof out, 1);
            for (int f = 0; f < kBlockFrames && i % 3; f++)
                in.samples[2 * f] = in.samples[2 * f + 1] = (f / 32) % 2 ? -32767 : 32767;
            WaveTestCapture(&in, sizeof in, 1);
            blocks++;
        }
    });
    bool destroyed = false;
    while (blocks.load() < 200) {
        for (MeterHandle m : meterPanel)
            if (m->window) {
                WindowInvalidate(m->window, 1);
                WindowUpdate(m->window);
            }
        UiProcessEvents();
        if (!destroyed && blocks.load() >= 100) {
            WindowDestroy(meterPanel[2]->window); // "GR"
            destroyed = true;
        }
    }
    audio.join();
    EXPECT_TRUE(destroyed);
    EnterCriticalSection(&programLock);
    EXPECT_EQ(meterPanel[2]->window, nullptr);
    EXPECT_NE(meterFeeds.agcMinGain, 0x7FFFFFFF) << "no meter took it since";
    LeaveCriticalSection(&programLock);
}

// At program start every accumulator is 0: the first block's minima read 0, and with the ring's
// 16 zeros ahead of them a band meter shows full reduction for 17 updates; digital silence then
// gives unity band gains, which show no bar.
TEST_F(MeterPath, TheFirstBlocksZeroMinimaShowFullReductionForSeventeenUpdates) {
    EnterCriticalSection(&programLock);
    processingParameters = kParametersAtStart;
    meterFeeds = MeterFeeds{};
    LeaveCriticalSection(&programLock);
    MeterHandle hf = meterPanel[4];
    auto redRows = [&] {
        int n = 0;
        EnterCriticalSection(&programLock);
        for (int y = 11; y < 265; y++)
            n += SurfaceGetPixel(hf->surface, 15, y) == kRed;
        LeaveCriticalSection(&programLock);
        return n;
    };
    for (int update = 1; update <= 17; update++) {
        Silent();
        ASSERT_EQ(redRows(), 254) << "update " << update;
    }
    EXPECT_EQ(meterFeeds.bandMinGain[0], 0x7FFFFFFF) << "reset by the HF meter";
    Silent();
    // The second block's own minimum: unity in a fresh process; after an earlier case of this
    // executable the compressors are still recovering from its loud blocks.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(redRows(), 0) << "update 18 shows the second block: unity";
    } else {
        EXPECT_LT(redRows(), 254) << "update 18 shows the second block";
    }
}

// alloc_count.cpp counts operator new on a thread while inStep is set there.
extern thread_local int inStep;
extern std::atomic<int> stepAllocations;

static void CountedProcessBlock(AudioBlock *block) {
    inStep = 1;
    ProcessBlock(block);
    inStep = 0;
}

TEST_F(MeterPath, TheBlockStepWithItsMeterDrawingAllocatesNothing) {
    EngineSetBlockProcessor(CountedProcessBlock);
    for (int i = 0; i < 20; i++) // warm the path: the first blocks take other branches
        i % 2 ? Loud() : Silent();
    stepAllocations = 0;
    for (int i = 0; i < 64; i++)
        i % 3 ? Loud() : Step(512);
    EngineSetBlockProcessor(nullptr);
    EXPECT_EQ(stepAllocations.load(), 0);
    EXPECT_GT(Height(LevelIn), 0) << "the meters were drawn";
}
