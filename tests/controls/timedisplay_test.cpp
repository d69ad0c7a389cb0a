// Time displays: the time text, the counts and the bar split on their own, then the display as
// drawn: when it redraws, what it shows bound and unbound, and its table's limit.
#include <gtest/gtest.h>

#include <string>

#include "controls/timedisplay.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"

static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kLightBlue = Rgb(128, 128, 255);
static const Colour kGray = Rgb(192, 192, 192);
static const Colour kBlack = Rgb(0, 0, 0);
constexpr uint32_t kSecond44 = 44100 * 4; // bytes of one second at 44100
constexpr uint32_t kHeader = 44;

static std::string Hms(uint32_t seconds) {
    char text[kHmsLength + 1];
    FormatHms(text, seconds);
    return text;
}

static WaveFile File(uint32_t dataBytes, uint32_t position, uint32_t recordLimit = 0) {
    WaveFile f = {};
    f.dataStart = kHeader;
    f.dataEnd = kHeader + dataBytes;
    f.position = kHeader + position;
    f.recordLimit = recordLimit;
    return f;
}

TEST(TimeFormat, HoursMinutesSecondsInNineCharacters) {
    static const struct {
        uint32_t seconds;
        const char *text;
    } rows[] = {
        {0, "000:00:00"},       {59, "000:00:59"},    {60, "000:01:00"},   {120, "000:02:00"},
        {3599, "000:59:59"},    {3600, "001:00:00"},  {6087, "001:41:27"}, {359999, "099:59:59"},
        {3599999, "999:59:59"}, {24347, "006:45:47"}, // the most a 32-bit file holds at 44100
    };
    for (const auto &r : rows)
        EXPECT_EQ(Hms(r.seconds), r.text) << r.seconds;
}

TEST(TimeCounts, ElapsedRemainingAndTheirBar) {
    const uint32_t limit = kHeader + 600 * kSecond44; // ten minutes of room
    static const struct {
        int kind;
        uint32_t data, position;
        uint32_t shown, total;
    } rows[] = {
        // Two minutes into a file of five.
        {InputDisplay, 300 * kSecond44, 120 * kSecond44, 120 * kSecond44, 300 * kSecond44},
        {InputDisplay, 0, 0, 0, 0}, // empty audio
        // Wound or read past the end: held at the end.
        {InputDisplay, 10 * kSecond44, 12 * kSecond44, 10 * kSecond44, 10 * kSecond44},
        // A new output file: all its room left; then one minute recorded.
        {OutputDisplay, 0, 0, 600 * kSecond44, 600 * kSecond44},
        {OutputDisplay, 60 * kSecond44, 60 * kSecond44, 540 * kSecond44, 600 * kSecond44},
        // Written past the limit: no room left, not a wrapped count.
        {OutputDisplay, 601 * kSecond44, 601 * kSecond44, 0, 600 * kSecond44},
    };
    for (const auto &r : rows) {
        WaveFile f = File(r.data, r.position, limit);
        uint32_t shown = 1, total = 1;
        TimeDisplayCounts(r.kind, &f, &shown, &total);
        EXPECT_EQ(shown, r.shown) << r.kind << " " << r.position;
        EXPECT_EQ(total, r.total) << r.kind << " " << r.position;
    }
    // A record limit before the data start (a damaged record) gives an empty bar.
    WaveFile f = File(100, 0, 10);
    uint32_t shown, total;
    TimeDisplayCounts(OutputDisplay, &f, &shown, &total);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(shown, 0u);
}

TEST(TimeCounts, SecondsAndSplit) {
    EXPECT_EQ(TimeDisplaySeconds(120 * kSecond44, 44100), 120u);
    EXPECT_EQ(TimeDisplaySeconds(kSecond44 - 1, 44100), 0u);
    EXPECT_EQ(TimeDisplaySeconds(48000 * 4 * 7, 48000), 7u);
    EXPECT_EQ(TimeDisplaySeconds(0xFFFFFFFFu, 44100), 24347u);
    EXPECT_EQ(TimeDisplaySeconds(123456, 0), 0u); // no rate: no division by zero
    EXPECT_EQ(TimeDisplaySeconds(123456, -5), 0u);

    EXPECT_EQ(TimeDisplaySplit(0, 0, 373), -1); // empty file: all white
    EXPECT_EQ(TimeDisplaySplit(0, 100, 373), 0);
    EXPECT_EQ(TimeDisplaySplit(100, 100, 373), 373);
    EXPECT_EQ(TimeDisplaySplit(1, 2, 373), 187); // 186.5 rounds up
    EXPECT_EQ(TimeDisplaySplit(1, 3, 373), 124); // 124.33
    // Full 32-bit counts need the 64-bit product; a count past the total stays at the width.
    EXPECT_EQ(TimeDisplaySplit(0xFFFFFFF0u, 0xFFFFFFF0u, 373), 373);
    EXPECT_EQ(TimeDisplaySplit(0x80000000u, 0xFFFFFFFFu, 373), 187);
    EXPECT_EQ(TimeDisplaySplit(500, 100, 373), 373);
}

// ---- the window

class TimeDisplayTest : public ::testing::Test {
  protected:
    WindowHandle main = nullptr;
    CriticalSection lock;
    int rate = 44100;

    void SetUp() override {
        UiTestStart();
        static const WindowHandlers handlers = {};
        ASSERT_TRUE(WindowClassRegister("ZRVTIMERS", &handlers, 1, kGray));
        ASSERT_EQ(TimeDisplayInit(nullptr, &lock, "", &rate), 1);
        main = WindowCreateMain("ZRVTIMERS", "Zorvane", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_NE(main, nullptr);
        WindowShow(main, ShowNormal);
    }
    void TearDown() override { WindowDestroy(main); }

    TimeDisplayHandle Make(int kind) {
        TimeDisplayHandle d = TimeDisplayCreate(410, kind == InputDisplay ? 45 : 74, 377, 25,
                                                "Input Timer", main, kind);
        EXPECT_NE(d, nullptr);
        UiProcessEvents();
        return d;
    }
    static Colour Pixel(TimeDisplayHandle d, int x, int y) {
        return SurfaceGetPixel(WindowSurface(d->window), x, y);
    }
    // Paints what a bind or unbind asked for.
    static void Paint(TimeDisplayHandle d) { WindowUpdate(d->window); }
    // Black pixels in the text cell row.
    static int TextPixels(TimeDisplayHandle d) {
        int n = 0;
        for (int x = d->textX; x < d->textX + kHmsLength * kCharWidth; x++)
            for (int y = d->textY; y < d->textY + kCharHeight; y++)
                n += Pixel(d, x, y) == kBlack;
        return n;
    }
};

TEST_F(TimeDisplayTest, ASunkenStripWhoseTextIsCentred) {
    TimeDisplayHandle d = Make(InputDisplay);
    EXPECT_EQ(d->clientWidth, 373);
    EXPECT_EQ(d->clientHeight, 21);
    EXPECT_EQ(d->textX, 150);
    EXPECT_EQ(d->textY, 2);
    EXPECT_EQ(d->elapsed, 1);
    EXPECT_EQ(d->drawMode, DrawBarAndText);
    EXPECT_STREQ(d->name, "Input Timer");
    EXPECT_EQ(Make(OutputDisplay)->elapsed, 0);
    EXPECT_EQ(WindowClientWidget(d->window)->parentWidget()->geometry(), QRect(410, 45, 377, 25));
}

TEST_F(TimeDisplayTest, UnboundStaysGrayAndIsNeverDrawn) {
    TimeDisplayHandle d = Make(InputDisplay);
    Paint(d);
    EXPECT_EQ(Pixel(d, 5, 5), kGray);
    TimeDisplayRefresh(d);
    EXPECT_EQ(Pixel(d, 5, 5), kGray);
    EXPECT_EQ(TextPixels(d), 0);
    TimeDisplayRefresh(nullptr); // harmless
}

TEST_F(TimeDisplayTest, TwoMinutesIntoAFileShowTheBarAndTheTime) {
    TimeDisplayHandle d = Make(InputDisplay);
    WaveFile f = File(480 * kSecond44, 120 * kSecond44); // a quarter of eight minutes
    ASSERT_EQ(TimeDisplayBind(d, &f), 1);
    Paint(d);
    EXPECT_EQ(Pixel(d, 5, 5), kGray); // bound, but drawn only by the next refresh
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 120u);
    int split = TimeDisplaySplit(120 * kSecond44, 480 * kSecond44, 373);
    EXPECT_EQ(split, 93); // 93.25
    EXPECT_EQ(Pixel(d, 0, 20 - 1), kLightBlue);
    EXPECT_EQ(Pixel(d, split - 2, 1), kLightBlue); // fills end one short of their right edge
    EXPECT_EQ(Pixel(d, split, 1), kWhite);
    EXPECT_EQ(Pixel(d, 371, 19), kWhite);
    EXPECT_GT(TextPixels(d), 40); // 000:02:00
}

TEST_F(TimeDisplayTest, AnEmptyFileIsAllWhiteAtZero) {
    TimeDisplayHandle d = Make(InputDisplay);
    WaveFile f = File(0, 0);
    TimeDisplayBind(d, &f);
    Paint(d);
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 0u);
    EXPECT_EQ(Pixel(d, 0, 1), kWhite);
    EXPECT_EQ(Pixel(d, 371, 1), kWhite);
    EXPECT_GT(TextPixels(d), 40);
}

TEST_F(TimeDisplayTest, ANewOutputFileIsAllBlueAndShowsItsRoom) {
    TimeDisplayHandle d = Make(OutputDisplay);
    WaveFile f = File(0, 0, kHeader + 3600 * kSecond44);
    TimeDisplayBind(d, &f);
    Paint(d);
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 3600u);
    EXPECT_EQ(Pixel(d, 0, 1), kLightBlue);
    EXPECT_EQ(Pixel(d, 371, 1), kLightBlue);
    // Recording shrinks the blue part from the right.
    f.position = f.dataEnd = kHeader + 1800 * kSecond44;
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 1800u);
    EXPECT_EQ(Pixel(d, 185, 1), kLightBlue);
    EXPECT_EQ(Pixel(d, 187, 1), kWhite);
    // Past the limit: nothing left, an all-white bar at zero (not a wrapped count).
    f.position = f.recordLimit + 4096;
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 0u);
    EXPECT_EQ(Pixel(d, 0, 1), kWhite);
}

TEST_F(TimeDisplayTest, RedrawsOnlyWhenTheShownSecondChanges) {
    TimeDisplayHandle d = Make(InputDisplay);
    WaveFile f = File(60 * kSecond44, 0);
    TimeDisplayBind(d, &f);
    Paint(d);
    TimeDisplayRefresh(d);
    SurfaceHandle s = WindowSurface(d->window);
    const Colour kMark = Rgb(1, 2, 3);
    SurfaceSetPixel(s, 300, 10, kMark);
    // 43 blocks are 0.9988 s: still the same second, nothing drawn.
    f.position += 43 * 4096;
    TimeDisplayRefresh(d);
    EXPECT_EQ(Pixel(d, 300, 10), kMark);
    EXPECT_EQ(d->lastSeconds, 0u);
    // The 44th block crosses into second 1.
    f.position += 4096;
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 1u);
    EXPECT_EQ(Pixel(d, 300, 10), kWhite);
    // Rebinding to the same file at the same position draws again.
    SurfaceSetPixel(s, 300, 10, kMark);
    TimeDisplayBind(d, &f);
    EXPECT_EQ(d->lastSeconds, kNoSecondsShown);
    TimeDisplayRefresh(d);
    EXPECT_EQ(Pixel(d, 300, 10), kWhite);
}

TEST_F(TimeDisplayTest, UnbindingLeavesItGray) {
    TimeDisplayHandle d = Make(InputDisplay);
    WaveFile f = File(60 * kSecond44, 30 * kSecond44);
    TimeDisplayBind(d, &f);
    Paint(d);
    TimeDisplayRefresh(d);
    EXPECT_EQ(TimeDisplayUnbind(d), 1);
    EXPECT_EQ(d->file, nullptr);
    Paint(d);
    TimeDisplayRefresh(d);
    EXPECT_EQ(Pixel(d, 5, 5), kGray);
    EXPECT_EQ(TextPixels(d), 0);
    EXPECT_EQ(TimeDisplayBind(nullptr, &f), 0);
    EXPECT_EQ(TimeDisplayUnbind(nullptr), 0);
}

TEST_F(TimeDisplayTest, NoRateShowsZeroInsteadOfDividingByIt) {
    TimeDisplayHandle d = Make(InputDisplay);
    WaveFile f = File(60 * kSecond44, 30 * kSecond44);
    rate = 0;
    TimeDisplayBind(d, &f);
    Paint(d);
    TimeDisplayRefresh(d);
    EXPECT_EQ(d->lastSeconds, 0u);
    EXPECT_EQ(Pixel(d, 185, 1), kLightBlue); // the bar still shows the share
}

TEST_F(TimeDisplayTest, TheEleventhIsRefusedWithItsMessage) {
    for (int i = 0; i < kTimeDisplayCapacity; i++)
        ASSERT_NE(TimeDisplayCreate(0, 0, 40, 20, "t", main, InputDisplay), nullptr) << i;
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(TimeDisplayCreate(0, 0, 40, 20, "t", main, InputDisplay), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "Timers Module");
    EXPECT_EQ(RecordedBoxes()[0].text, "Maximum Number Of Timers Has Been Exceeded");
    EXPECT_EQ(RecordedBoxes()[0].owner, main);
}

TEST_F(TimeDisplayTest, ADestroyedDisplayIsNeverDrawnAgain) {
    TimeDisplayHandle d = Make(InputDisplay);
    inputTimeDisplay = d;
    WaveFile f = File(60 * kSecond44, 30 * kSecond44);
    TimeDisplayBind(d, &f);
    WindowDestroy(d->window);
    EXPECT_EQ(d->file, nullptr);
    EXPECT_EQ(d->surface, nullptr);
    EXPECT_EQ(inputTimeDisplay, nullptr);
    TimeDisplayRefresh(d); // no surface to draw into
    EXPECT_EQ(TimeDisplayBind(d, &f), 0);
}
