// Meters: the dB table and the meter arithmetic on their own, then the panel's meters as drawn
// by the update operations, pixel by pixel (client rows: a 300-pixel meter has H = 256 and its
// bar bottom at row 266).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "app/core/config.h"
#include "controls/meterpanel.h"
#include "tests/platform_ui/ui_test.h"

static const Colour kGray = Rgb(192, 192, 192);
static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kBlack = Rgb(0, 0, 0);
static const Colour kRed = Rgb(255, 0, 0);

static CriticalSection lock;

TEST(MeterArithmetic, DbScaleTableTellingEntries) {
    ASSERT_EQ(MeterInit(nullptr, &lock, "ZRV1.INI"), 1);
    struct {
        int a, entry;
    } cases[] = {{0, 0}, {1, -111}, {2, 2079}, {16384, 30575}, {32767, 32767}, {32768, 32767}};
    for (const auto &c : cases)
        EXPECT_EQ(dbScaleTable[c.a], c.entry) << c.a;
}

TEST(MeterArithmetic, ScaleValuesOnThePanelScaleWithOutOfRangeIndicesHeldAtTheEnds) {
    ASSERT_EQ(MeterInit(nullptr, &lock, "ZRV1.INI"), 1);
    Meter m = {};
    m.settings.dbScale = 1;
    m.settings.range = 40;
    m.scaleOffset = 50;
    struct {
        int a, v;
    } cases[] = {
        {32767, 32765}, {16384, 27833}, {3277, 16383},       {328, 5},
        {0, -40960},    {32768, 32765}, {-1, -40960},        {-70000, -40960},
        {32769, 32765}, {65535, 32765}, {0x7FFFFFFF, 32765},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeterScaleValue(&m, c.a), c.v) << c.a;
    m.settings.dbScale = 0;
    EXPECT_EQ(MeterScaleValue(&m, 12345), 12345) << "linear meters show the amplitude";
}

TEST(MeterArithmetic, DecayStepAndHoldCountTreatAMissingRateAs44100) {
    struct {
        int rate, decay, lampHold, levelHold;
    } cases[] = {
        {44100, 77913, 1, 0},
        {48000, 71582, 1, 0},
        {0, 77913, 1, 0},
        {-48000, 77913, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(MeterDecayStep(4096, 200, 256, c.rate), c.decay);
        EXPECT_EQ(MeterHoldCount(100, c.rate, 4096), c.lampHold);
        EXPECT_EQ(MeterHoldCount(70, c.rate, 4096), c.levelHold);
    }
}

TEST(MeterArithmetic, AMeterWithoutAWindowLeavesItsInputsAlone) {
    Meter m = {};
    int left = 100, right = 200, gain = 5, peak = 7;
    MeterUpdateStereo(&m, &left, &right);
    MeterUpdateDelayed(&m, &gain);
    MeterUpdateRatio(&m, &peak, 0x00FFFFFF);
    MeterUpdateLamp(&m, 1);
    MeterUpdateStereo(nullptr, &left, &right);
    MeterUpdateDelayed(nullptr, &gain);
    MeterUpdateRatio(nullptr, &peak, 0x00FFFFFF);
    MeterUpdateLamp(nullptr, 1);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 200);
    EXPECT_EQ(gain, 5);
    EXPECT_EQ(peak, 7);
    EXPECT_EQ(m.ringPosition, 0);
}

static const WindowHandlers kPlainProc = {};

class Meters : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        UiSetDrawLock(&lock);
        sampleRate = 44100;
        ASSERT_EQ(MeterInit(nullptr, &lock, "ZRV1.INI"), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, kGray));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
        ASSERT_EQ(MeterPanelCreate(parent), 1);
        for (MeterHandle m : meterPanel)
            WindowUpdate(m->window); // the first paint: background, graticule, name
        ASSERT_TRUE(RecordedBoxes().empty());
    }
    void TearDown() override {
        MeterFeedSetSink(nullptr, nullptr);
        WindowDestroy(parent);
        UiProcessEvents();
    }
    static Colour Pixel(MeterHandle m, int x, int y) { return SurfaceGetPixel(m->surface, x, y); }
    // Rows [from, to) of column x that have the colour.
    static std::set<int> Rows(MeterHandle m, int x, Colour c, int from = 0, int to = 296) {
        std::set<int> rows;
        for (int y = from; y < to; y++)
            if (Pixel(m, x, y) == c) rows.insert(y);
        return rows;
    }
    // The highest red row of a bar column, or -1.
    static int BarTop(MeterHandle m, int x) {
        for (int y = 0; y < 296; y++)
            if (Pixel(m, x, y) == kRed) return y;
        return -1;
    }
    // Counts the pixels of a colour in a box.
    static int Count(MeterHandle m, int x0, int y0, int x1, int y1, Colour c) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += Pixel(m, x, y) == c;
        return n;
    }
    static void Stereo(MeterHandle m, int left, int right) {
        MeterUpdateStereo(m, &left, &right);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 0);
    }
    WindowHandle parent = nullptr;
};

TEST_F(Meters, ThePanelHasItsTenMetersWithTheirGeometry) {
    static const char *const kNames[] = {"Level", "Level", "GR",   "Gate",    "HF",
                                         "Mid1",  "Mid2",  "Bass", "Limiter", "Output"};
    for (int i = 0; i < kMeterPanelCount; i++) {
        SCOPED_TRACE(i);
        MeterHandle m = meterPanel[i];
        ASSERT_TRUE(m);
        EXPECT_EQ(m, MeterSlot(i)) << "first free slots, in the panel's order";
        EXPECT_STREQ(m->settings.name, kNames[i]);
        EXPECT_EQ(m->holdCount, i == 3 ? 1 : 0);
        if (i == 3) continue;
        EXPECT_EQ(m->barHeight, 256);
        EXPECT_EQ(m->bar1Bottom, 266);
        EXPECT_EQ(m->bar1Left, 10);
        EXPECT_EQ(m->barWidth, 18);
        EXPECT_EQ(m->scaleOffset, 50);
    }
    MeterHandle level = meterPanel[0];
    EXPECT_EQ(level->bar2Left, 47);
    EXPECT_EQ(level->ringLength, 32);
    EXPECT_EQ(level->decayStep, 77913);
    EXPECT_EQ(meterPanel[2]->ringLength, 16);
    EXPECT_EQ(meterPanel[2]->decayStep, 0) << "single bars do not fall back";
    EXPECT_EQ(meterPanel[3]->lampX, 12);
    EXPECT_EQ(meterPanel[3]->lampY, 2);
}

TEST_F(Meters, AFullScaleLevelShowsSixteenUpdatesLaterAsAFullBarAndFallsBack) {
    MeterHandle m = meterPanel[0];
    Stereo(m, 32767, 0);
    for (int i = 1; i < 16; i++) {
        Stereo(m, 0, 0);
        ASSERT_EQ(BarTop(m, 15), -1) << "update " << i + 1 << " still reads the empty ring";
    }
    Stereo(m, 0, 0); // the 17th update shows the first input
    EXPECT_EQ(m->level1, 256 * 32765 * 2);
    EXPECT_EQ(BarTop(m, 15), 11) << "255 pixels high, top at row 11";
    EXPECT_EQ(Pixel(m, 15, 264), kRed);
    EXPECT_EQ(Pixel(m, 10, 11), kRed);
    EXPECT_EQ(Pixel(m, 26, 11), kRed);
    EXPECT_NE(Pixel(m, 27, 11), kRed) << "the last column of the rectangle stays out";
    EXPECT_EQ(BarTop(m, 52), -1) << "the right channel read silence";
    EXPECT_EQ(Pixel(m, 52, 200), kWhite);

    // Silence: the bar falls by 77913 / 65536 pixels per update until it reaches 0, and the scale
    // fill follows it row for row: no row of an earlier height is left behind.
    int level = m->level1, updates = 0;
    while (level > 0) {
        Stereo(m, 0, 0);
        level = level - 77913 < 0 ? 0 : level - 77913;
        updates++;
        ASSERT_EQ(m->level1, level) << "update " << updates;
        const int h = level >> 16;
        std::set<int> bar;
        for (int y = 266 - h; y < 265; y++)
            bar.insert(y);
        ASSERT_EQ(Rows(m, 15, kRed, 0, 296), bar) << "update " << updates;
        ASSERT_EQ(Rows(m, 15, kWhite, 10, 266 - h).size(), size_t(256 - h)) << "update " << updates;
    }
    EXPECT_EQ(updates, 216) << "about five seconds through the full height";
    EXPECT_EQ(Rows(m, 15, kRed, 0, 264).size(), 0u);
}

TEST_F(Meters, ALevelRisesAtOnceToTheNewPeak) {
    MeterHandle m = meterPanel[9];
    Stereo(m, 3277, 16384); // -20 dB, -6 dB
    for (int i = 0; i < 16; i++)
        Stereo(m, 0, 0);
    EXPECT_EQ(m->level1, 256 * 16383 * 2);
    EXPECT_EQ(m->level2, 256 * 27833 * 2);
    EXPECT_EQ(BarTop(m, 15), 266 - 127);
    EXPECT_EQ(BarTop(m, 52), 266 - 217);
}

// A gain of height h fills the bar colour from the top of the scale (row 10) down to row
// 264 - h: 0x3FFFFFFF (height 217) gives the 38 rows 10..47. The scale colour fills the rows
// under it, so the two meet without a gap.
TEST_F(Meters, GainReductionHangsFromTheTopOfTheScale) {
    struct {
        int gain, height;
    } cases[] = {
        {0x7FFFFFFF, 255}, // unity: no bar
        {0x3FFFFFFF, 217}, // -6 dB
        {0x00010000, 0},   // deep reduction: the whole scale
        {0x7FFFFFFF, 255},
    };
    MeterHandle m = meterPanel[4]; // "HF"
    for (int i = 0; i < 16; i++) {
        int g = cases[0].gain;
        MeterUpdateDelayed(m, &g);
        EXPECT_EQ(g, 0x7FFFFFFF);
        EXPECT_EQ(Rows(m, 15, kRed, 0, 296).size(), 255u)
            << "the empty ring reads 0: full reduction during the first 16 updates";
    }
    auto span = [](int from, int to) { // rows [from, to)
        std::set<int> rows;
        for (int y = from; y < to; y++)
            rows.insert(y);
        return rows;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gain);
        for (int i = 0; i < 32; i++) { // the last 16 show the case's own gain
            int g = c.gain;
            MeterUpdateDelayed(m, &g);
            EXPECT_EQ(g, 0x7FFFFFFF);
        }
        // The bar covers rows 10 to 264 - h, the scale fill the rest down to row 264: no row is
        // left as it was (no reduction shows no red at all, also right after one).
        const int end = 265 - c.height;
        EXPECT_EQ(Rows(m, 15, kRed, 10, 265), span(10, end));
        EXPECT_EQ(Rows(m, 15, kWhite, 10, 265), span(end, 265));
    }
}

TEST_F(Meters, TheLimiterMeterShowsTheRatioOfItsThresholdToThePeak) {
    MeterHandle m = meterPanel[8];
    int peak = 0;
    for (int i = 0; i < 16; i++) {
        peak = 0x7FFFFFFF;
        MeterUpdateRatio(m, &peak, 0x00FFFFFF);
        EXPECT_EQ(peak, 0);
        EXPECT_EQ(Rows(m, 15, kRed).size(), 0u) << "an empty ring shows no reduction";
    }
    for (int i = 0; i < 16; i++) {
        peak = 0x00FFFFFF; // at the threshold: no reduction yet
        MeterUpdateRatio(m, &peak, 0x00FFFFFF);
    }
    // q = 254, a scale value below zero and a height of -15: the bar colour covers the whole
    // scale and reaches below the bar bottom, with the scale colour in the rows under it.
    std::set<int> red = Rows(m, 15, kRed), white = Rows(m, 15, kWhite);
    EXPECT_EQ(red.size(), 256u);
    EXPECT_EQ(*red.begin(), 10);
    EXPECT_EQ(*red.rbegin(), 265);
    EXPECT_EQ(white.size(), 14u);
    EXPECT_EQ(*white.begin(), 266);
    EXPECT_EQ(*white.rbegin(), 279);
    for (int i = 0; i < 16; i++) {
        peak = 0;
        MeterUpdateRatio(m, &peak, 0x00FFFFFF);
    }
    EXPECT_EQ(Rows(m, 15, kRed, 11, 265).size(), 0u);
    EXPECT_EQ(Rows(m, 15, kWhite, 11, 265).size(), 254u);
}

TEST_F(Meters, TheGraticuleMarksEveryTenDecibelsWithLabelsFromFortyToZero) {
    std::set<int> majors = {265, 201, 137, 73, 9};
    std::set<int> expected = majors;
    for (int y : majors) {
        if (y == 9) continue;
        for (int j = 1; j <= 9; j++)
            expected.insert(y - (j * 64 * 10 / 10 + 5) / 10 - 1); // MulDiv(j, 64, 10) rounded
    }
    for (int i : {0, 2, 9}) {
        SCOPED_TRACE(i);
        MeterHandle m = meterPanel[i];
        EXPECT_EQ(Rows(m, 28, kBlack, 0, 266), expected) << "major lines and ticks at the bar";
    }
    MeterHandle level = meterPanel[0];
    EXPECT_EQ(Rows(level, 46, kBlack, 0, 266), expected) << "the major lines span the gap";
    for (int y : majors) {
        if (y == 9) continue;
        SCOPED_TRACE(y);
        // 5 dB ticks reach 5 pixels in from each bar, 1 dB ticks (here 4 dB) 2.
        EXPECT_EQ(Pixel(level, 32, y - 33), kBlack);
        EXPECT_EQ(Pixel(level, 33, y - 33), kGray);
        EXPECT_EQ(Pixel(level, 42, y - 33), kBlack);
        EXPECT_EQ(Pixel(level, 41, y - 33), kGray);
        EXPECT_EQ(Pixel(level, 29, y - 27), kBlack);
        EXPECT_EQ(Pixel(level, 30, y - 27), kGray);
        EXPECT_EQ(Pixel(level, 45, y - 27), kBlack);
        EXPECT_EQ(Pixel(level, 44, y - 27), kGray);
        MeterHandle single = meterPanel[2];
        EXPECT_EQ(Pixel(single, 32, y - 33), kBlack);
        EXPECT_EQ(Pixel(single, 33, y - 33), kGray);
        EXPECT_EQ(Pixel(single, 29, y - 27), kBlack);
        EXPECT_EQ(Pixel(single, 30, y - 27), kGray);
    }
    // Row 9 carries the narrowest label ("0" at x 33..40): both ends of the line show.
    EXPECT_EQ(Pixel(meterPanel[2], 32, 9), kBlack);
    EXPECT_EQ(Pixel(level, 32, 9), kBlack);
    EXPECT_EQ(Pixel(level, 41, 9), kBlack);
    // Labels: "40" .. "0" centred between the bars at row - 8; the name under the scale.
    for (int y : majors)
        EXPECT_GT(Count(level, 29, y - 8, 45, y + 8, kBlack), 10) << y;
    EXPECT_GT(Count(level, 18, 276, 58, 292, kBlack), 20) << "\"Level\" at (18, 276)";
    EXPECT_EQ(Count(level, 0, 276, 18, 292, kBlack), 0);
    EXPECT_EQ(Pixel(level, 0, 0), kGray);
    EXPECT_EQ(Pixel(level, 75, 295), kGray) << "the back fill covers the whole client area";
}

TEST_F(Meters, TheGateLampHoldsForOneUpdateAfterItsInputReturnsToZero) {
    MeterHandle m = meterPanel[3];
    auto lit = [&] { return Count(m, 12, 2, 44, 18, kRed) > 0; };
    auto off = [&] { return !lit() && Count(m, 12, 2, 44, 18, kWhite) > 0; };
    MeterUpdateLamp(m, 1);
    EXPECT_TRUE(off());
    for (int i = 1; i < 16; i++)
        MeterUpdateLamp(m, 0);
    EXPECT_TRUE(off());
    MeterUpdateLamp(m, 0);
    EXPECT_TRUE(lit()) << "17th update: the delayed 1";
    MeterUpdateLamp(m, 0);
    EXPECT_TRUE(lit()) << "held for one update";
    MeterUpdateLamp(m, 0);
    EXPECT_TRUE(off());
    EXPECT_EQ(Pixel(m, 11, 8), kGray);
}

TEST_F(Meters, TheSinkFeedsTheTenMetersAndResetsWhatTheyTook) {
    MeterFeeds f = {};
    f.inputArgs[0] = f.inputArgs[1] = 100;
    f.eqPeak[0] = f.eqPeak[1] = 200;
    f.outputPeak[0] = f.outputPeak[1] = 300;
    f.agcMinGain = 5;
    for (int32_t &g : f.bandMinGain)
        g = 6;
    f.limiterMax = 0x7FFFFFFF;
    f.gateClosed = 1;
    // A meter without its window leaves its accumulator to go on accumulating.
    WindowDestroy(meterPanel[5]->window);
    EXPECT_EQ(meterPanel[5]->window, nullptr);
    MeterPanelFeed(nullptr, &f);
    EXPECT_EQ(f.inputArgs[0] | f.inputArgs[1], 0);
    EXPECT_EQ(f.eqPeak[0] | f.eqPeak[1] | f.outputPeak[0] | f.outputPeak[1], 0u);
    EXPECT_EQ(f.agcMinGain, 0x7FFFFFFF);
    EXPECT_EQ(f.bandMinGain[0], 0x7FFFFFFF);
    EXPECT_EQ(f.bandMinGain[1], 6) << "Mid1 has no window";
    EXPECT_EQ(f.bandMinGain[2], 0x7FFFFFFF);
    EXPECT_EQ(f.bandMinGain[3], 0x7FFFFFFF);
    EXPECT_EQ(f.limiterMax, 0);
    EXPECT_EQ(f.gateClosed, 1) << "the lamp takes its flag by value";
    int stored[] = {meterPanel[0]->delayRing[0], meterPanel[1]->delayRing[1],
                    meterPanel[9]->delayRing[0], meterPanel[2]->delayRing[0],
                    meterPanel[8]->delayRing[0], meterPanel[3]->delayRing[0]};
    int want[] = {100, 200, 300, 5, 0x7FFFFFFF, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(stored[i], want[i]) << i;
}

TEST_F(Meters, CreationFailuresAndTheTwentyFirstMeterAreReported) {
    MeterSettings s = {};
    s.width = 60;
    s.height = 300;
    s.kind = MeterSingle;
    s.range = 40;
    s.dbScale = 1;
    EXPECT_EQ(MeterCreate(nullptr, &s), nullptr);
    EXPECT_EQ(MeterCreate(parent, nullptr), nullptr);
    for (int i = kMeterPanelCount; i < kMeterCapacity; i++)
        ASSERT_TRUE(MeterCreate(parent, &s)) << i;
    EXPECT_EQ(MeterCreate(parent, &s), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 3u);
    EXPECT_EQ(RecordedBoxes()[0].text, "Required Parent Window Not Specified");
    EXPECT_EQ(RecordedBoxes()[1].text, "Pointer To Meters Settings NULL");
    EXPECT_EQ(RecordedBoxes()[2].text, "Unable To Create A Meter.Maximum Number Has Been Exceeded");
    for (const RecordedBox &b : RecordedBoxes())
        EXPECT_EQ(b.caption, "Meters Module");
}

TEST_F(Meters, ARateOfZeroFromADamagedConfigurationMeansTheDefaultFallBack) {
    WindowDestroy(parent);
    sampleRate = 0;
    ASSERT_EQ(MeterInit(nullptr, &lock, "ZRV1.INI"), 1);
    parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
    ASSERT_EQ(MeterPanelCreate(parent), 1);
    EXPECT_EQ(meterPanel[0]->decayStep, 77913);
    EXPECT_EQ(meterPanel[3]->holdCount, 1);
    sampleRate = 44100;
}
