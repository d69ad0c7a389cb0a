// The CPU meter: its period and readings on their own, then the window on a counter the test
// sets, so each block step lasts exactly what the test says.
#include <gtest/gtest.h>

#include <QWidget>

#include "controls/cpumeter.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"

static const Colour kBlue = Rgb(0, 0, 255);
static const Colour kGray = Rgb(192, 192, 192);
static const Colour kBlack = Rgb(0, 0, 0);

static int64_t fakeNow;
static int64_t fakeFrequency = 1000000000;
static int64_t FakeNow() {
    return fakeNow;
}
static int64_t FakeFrequency() {
    return fakeFrequency;
}

TEST(CpuMeterArithmetic, BlocksPerPeriod) {
    EXPECT_EQ(CpuMeterPeriodBlocks(44100 * 4, 4096), 43);
    EXPECT_EQ(CpuMeterPeriodBlocks(48000 * 4, 4096), 46);
    EXPECT_EQ(CpuMeterPeriodBlocks(44100 * 4, 0), 0);
    EXPECT_EQ(CpuMeterPeriodBlocks(0, 4096), 0);
}

TEST(CpuMeterArithmetic, ReadingsAreHeldWithinTheBar) {
    const int tpb = 23219955; // 4096 / 176400 s in nanoseconds
    static const struct {
        int64_t ticks;
        int reading;
    } rows[] = {
        {0, 0},
        {tpb / 2, 135}, // half the block's duration: half the bar
        {tpb / 10, 27},
        {tpb - 1, 270},
        {tpb, 270},
        {2LL * tpb, 270}, // a step longer than the block fills the bar
        // The device dialog kept open: seconds since the last mark. Taken in 32 bits this was
        // negative past 2.1 s and wrapped every 4.3 s.
        {2200000000LL, 270},
        {4400000000LL, 270},
        {-5, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(CpuMeterReading(r.ticks, tpb, 270), r.reading) << r.ticks;
    EXPECT_EQ(CpuMeterReading(100, 0, 270), 0);
}

class CpuMeterTest : public ::testing::Test {
  protected:
    WindowHandle main = nullptr;
    CriticalSection lock;

    void SetUp() override {
        UiTestStart();
        fakeNow = 0;
        fakeFrequency = 1000000000;
        CpuMeterSetCounter(FakeNow, FakeFrequency);
        static const WindowHandlers handlers = {};
        ASSERT_TRUE(WindowClassRegister("ZRVCPU", &handlers, 1, kGray));
        main = WindowCreateMain("ZRVCPU", "Zorvane", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_NE(main, nullptr);
        WindowShow(main, ShowNormal);
    }
    void TearDown() override {
        WindowDestroy(main); // the meter goes with its owner
        CpuMeterSetCounter(nullptr, nullptr);
    }
    // One block step lasting ticks.
    static void Step(int64_t ticks) {
        CpuMeterMark();
        fakeNow += ticks;
        CpuMeterUpdate();
        fakeNow += 1000;
    }
    static Colour Pixel(int x, int y) {
        return SurfaceGetPixel(WindowSurface(CpuMeterWindow()), x, y);
    }
};

TEST_F(CpuMeterTest, AHiddenPopUpWithTheBarGeometry) {
    ASSERT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 1);
    WindowHandle w = CpuMeterWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(WindowIsVisible(w));
    EXPECT_EQ(WindowTopWidget(w)->windowTitle(), "Performance Meter");
    WindowRect r;
    ASSERT_TRUE(WindowGetRect(w, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    int cw = 0, ch = 0; // the offscreen platform draws no frame: the client area tells the size
    WindowClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 300 - kPopupFrameWidth);
    EXPECT_EQ(ch, 60 - kPopupFrameHeight);
    CpuMeterState s = CpuMeterGetState();
    EXPECT_EQ(s.ticksPerBlock, 23219955);
    EXPECT_EQ(s.periodBlocks, 43);
    EXPECT_EQ(s.barLeft, 12);
    EXPECT_EQ(s.barRight, 294 - 12);
    EXPECT_EQ(s.barWidth, 270);
    EXPECT_EQ(s.barTop, 20);
    EXPECT_EQ(s.barBottom, 35 - 4);
    ASSERT_EQ(CpuMeterInit(nullptr, main, 48000 * 4, 4096, &lock), 1);
    EXPECT_EQ(CpuMeterGetState().periodBlocks, 46);
    EXPECT_EQ(CpuMeterGetState().ticksPerBlock, 21333333);
}

TEST_F(CpuMeterTest, TheScaleIsPaintedAndTheBarComesEveryPeriod) {
    ASSERT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 1);
    EXPECT_EQ(CpuMeterShow(), 1);
    UiProcessEvents();
    EXPECT_TRUE(WindowIsVisible(CpuMeterWindow()));
    WindowUpdate(CpuMeterWindow());
    // Ticks from y 16 to 19 at 12, 39, ... 282.
    for (int x : {12, 39, 147, 282}) {
        EXPECT_EQ(Pixel(x, 16), kBlack) << x;
        EXPECT_EQ(Pixel(x, 19), kBlack) << x;
        EXPECT_NE(Pixel(x, 20), kBlack) << x;
    }
    const int tpb = CpuMeterGetState().ticksPerBlock;
    // 42 half-block steps: no bar yet.
    for (int i = 0; i < 42; i++)
        Step(tpb / 2);
    EXPECT_EQ(CpuMeterGetState().count, 42);
    EXPECT_EQ(CpuMeterGetState().sum, 42 * 135);
    EXPECT_EQ(Pixel(13, 25), kGray);
    // The 43rd ends the period: the mean of the 43 readings, half the bar.
    Step(tpb / 2);
    CpuMeterState s = CpuMeterGetState();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.sum, 0);
    EXPECT_EQ(s.lastMean, 135);
    EXPECT_EQ(Pixel(12, 25), kBlue);
    EXPECT_EQ(Pixel(12 + 133, 25), kBlue);
    EXPECT_EQ(Pixel(12 + 135, 25), kGray);
    // A period of overlong steps: a full bar, nothing beyond it.
    for (int i = 0; i < 43; i++)
        Step(3LL * tpb);
    EXPECT_EQ(CpuMeterGetState().lastMean, 270);
    EXPECT_EQ(Pixel(280, 25), kBlue);
    EXPECT_EQ(Pixel(283, 25), kGray);
}

TEST_F(CpuMeterTest, AStaleMarkCountsAsOneFullBlock) {
    ASSERT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 1);
    CpuMeterMark();
    fakeNow += 3000000000LL; // the device dialog open for 3 s; its close notification reads
    CpuMeterUpdate();
    EXPECT_EQ(CpuMeterGetState().sum, 270);
    for (int i = 0; i < 42; i++)
        Step(0);
    EXPECT_EQ(CpuMeterGetState().lastMean, 6); // 270 / 43, not negative
}

TEST_F(CpuMeterTest, CloseBoxEscAndQHideIt) {
    ASSERT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 1);
    WindowHandle w = CpuMeterWindow();
    CpuMeterShow();
    WindowClose(w);
    UiProcessEvents();
    EXPECT_TRUE(WindowExists(w));
    EXPECT_FALSE(WindowIsVisible(w));
    CpuMeterShow();
    EXPECT_TRUE(WindowIsVisible(w));
    EXPECT_EQ(WindowSendCommand(w, 103), 1);
    EXPECT_FALSE(WindowIsVisible(w));
    EXPECT_EQ(WindowSendCommand(w, 104), 0);
}

TEST_F(CpuMeterTest, TooFastACounterLeavesTheProgramWithoutAMeter) {
    fakeFrequency = 0x80000000LL;
    EXPECT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 0);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "Performance Meter");
    EXPECT_EQ(RecordedBoxes()[0].text, "System Timer Frequency Too High");
    EXPECT_EQ(RecordedBoxes()[0].owner, nullptr);
    EXPECT_EQ(CpuMeterShow(), 1); // nothing to show
    Step(1000);                   // the block step goes on without it
    EXPECT_EQ(CpuMeterGetState().count, 0);
}

TEST_F(CpuMeterTest, AfterItsWindowIsGoneNothingIsDrawn) {
    ASSERT_EQ(CpuMeterInit(nullptr, main, 44100 * 4, 4096, &lock), 1);
    WindowDestroy(CpuMeterWindow());
    EXPECT_EQ(CpuMeterWindow(), nullptr);
    for (int i = 0; i < 43; i++)
        Step(1000); // a period's end with no surface
    EXPECT_EQ(CpuMeterGetState().count, 0);
}
