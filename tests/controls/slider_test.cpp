// Sliders: the value rule at the knob's row, the press zones, the scale and the knob's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controls/slider.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"

// Checks sliders from the value down to the pixel: mouse events and SliderSetValue go in, and the
// knob's row, the stored value, the recorded callbacks and the drawn surface are compared with
// expected numbers. A move turns a value into a row from 190 at the minimum to 40 at the maximum,
// then stores the value that the row stands for, so rounding and clamping both show in the result.
// Callbacks reach the running test through one static pointer that SetUp aims at the fixture's
// record. Creating a slider already calls back, so tests interested only in later calls empty the
// record first.
static const WindowHandlers kPlainProc = {};
static const Colour kBlack = Rgb(0, 0, 0);
static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kGray = Rgb(192, 192, 192);

// RecordFixture pushes to both vectors in one call, so the same index in each belongs to the same
// callback.
struct Calls {
    std::vector<int32_t> values;
    std::vector<Slider *> handles;
};

static Calls *calls; // the fixture's, reached through a small user value

// Reads the value back through the handle instead of being given it, so a recorded value also
// proves that the slider had stored it before calling.
static int RecordFixture(Slider *s, int) {
    calls->values.push_back(SliderGetValue(s));
    calls->handles.push_back(s);
    return 0;
}

class Sliders : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        ASSERT_EQ(SliderInit(nullptr, nullptr, "ZRV1.INI"), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, kGray));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
        // Must be set before a slider with RecordFixture is created, since creation itself calls
        // back through this pointer. Tests reset the record by assigning to seen, which leaves its
        // address unchanged.
        calls = &seen;
    }
    void TearDown() override {
        WindowDestroy(parent);
        UiProcessEvents();
    }
    // Places the slider at (10, 10) in the parent and paints it at once, so pixel tests can read
    // its surface without a further update. The creation callback is already in seen when this
    // returns.
    Slider *Make(int32_t initial, int32_t minimum, int32_t maximum, int decimals = 0,
                 const char *title = "Title") {
        Slider *s = SliderCreate(parent, 10, 10, "Key", title, initial, minimum, maximum, decimals,
                                 RecordFixture, 0, "");
        if (s) WindowUpdate(s->window);
        return s;
    }
    static QWidget *Client(Slider *s) { return WindowClientWidget(s->window); }
    // Coordinates are those of the slider's client area, the same ones knobY and the surface
    // pixels use.
    static void Press(Slider *s, int x, int y) {
        QTest::mousePress(Client(s), Qt::LeftButton, {}, QPoint(x, y));
    }
    static void Release(Slider *s, int x, int y) {
        QTest::mouseRelease(Client(s), Qt::LeftButton, {}, QPoint(x, y));
    }
    static void Drag(Slider *s, int x, int y) { QTest::mouseMove(Client(s), QPoint(x, y)); }
    WindowHandle parent = nullptr;
    Calls seen;
};

// Positive decimals place the point and pad with zeros, so 5 with 3 gives 0.005. Negative decimals
// append zeros, so 15 with -1 gives 150 and even 0 becomes 00. The cases with 4 and 7 decimals
// expect an empty text, without the units, and null units count as none.
TEST(FormatSliderValue, WritesTheDigitsTheDecimalsAsk) {
    static const struct {
        int32_t value;
        int decimals;
        const char *units, *text;
    } kCases[] = {
        {5, 0, "", "5"},       {-30, 0, "", "-30"},     {15, -1, "", "150"},
        {15, 1, "k", "1.5k"},  {70, 2, "k", "0.70k"},   {100, 1, "", "10.0"},
        {5, 3, "", "0.005"},   {0, 0, "", "0"},         {9999, 0, "", "9999"},
        {1000, 0, "", "1000"}, {-5, 1, "", "-0.5"},     {1234, 3, "Hz", "1.234Hz"},
        {5, 4, "k", ""},       {-5, 7, "k", ""},        {20, -2, "", "2000"},
        {0, -1, "", "00"},     {12345, 0, "", "12345"}, {-12345, 2, "", "-123.45"},
        {7, 0, nullptr, "7"},
    };
    for (const auto &c : kCases) {
        char out[kSliderTextCapacity];
        // With the buffer filled beforehand, a result that is left unwritten or unterminated
        // cannot pass as the expected text, not even for the empty ones.
        memset(out, 'x', sizeof out);
        FormatSliderValue(out, c.value, c.decimals, c.units);
        EXPECT_STREQ(out, c.text) << c.value << " " << c.decimals;
    }
}

TEST(FormatSliderValue, StaysInItsBufferForExtremeValues) {
    char units[64];
    memset(units, 'u', sizeof units - 1);
    units[63] = 0;
    // The 8 extra bytes act as a guard: they must still hold 'x' after a call whose zeros and
    // 63-character units would overrun the capacity.
    char out[kSliderTextCapacity + 8];
    memset(out, 'x', sizeof out);
    FormatSliderValue(out, INT32_MIN, -1000000, units);
    EXPECT_LT(strlen(out), static_cast<size_t>(kSliderTextCapacity));
    // The 11 characters of INT32_MIN are followed by at least 9 zeros, although a million were
    // asked for.
    EXPECT_EQ(strncmp(out, "-2147483648000000000", 20), 0) << out;
    for (int i = kSliderTextCapacity; i < kSliderTextCapacity + 8; i++)
        EXPECT_EQ(out[i], 'x');
    FormatSliderValue(out, INT32_MIN, 3, units);
    EXPECT_EQ(strncmp(out, "-2147483.648uuu", 15), 0) << out;
}

TEST_F(Sliders, CreationCallsBackWithTheNewHandleAndShowCallsAgain) {
    Slider *t = SliderCreate(parent, 0, 0, "Key", "T", 4, 0, 10, 0, RecordFixture, 77, "");
    ASSERT_TRUE(t);
    ASSERT_EQ(seen.handles.size(), 1u);
    EXPECT_EQ(seen.handles[0], t);
    EXPECT_EQ(seen.values[0], 4);
    EXPECT_EQ(t->userData, 77);
    // Value 4 of 0 to 10 lies 4 * 15 = 60 rows above the minimum's row, and 190 - 60 = 130.
    EXPECT_EQ(t->knob.knobY, 130);
    SliderHide(t);
    // The parent is not shown, so ask whether each widget itself is hidden.
    EXPECT_TRUE(Client(t)->parentWidget()->isHidden()); // the sunken edge goes with it
    EXPECT_EQ(SliderShow(t), 1);
    // One call came from the creation and one from SliderShow, so SliderHide made none.
    EXPECT_EQ(seen.values.size(), 2u);
    EXPECT_FALSE(Client(t)->parentWidget()->isHidden());
    EXPECT_FALSE(Client(t)->isHidden());
}

// Value 0 also belongs on row 190, where the knob already is, so the call succeeds without a move
// and the stored 3 survives.
TEST_F(Sliders, SetValueOnTheShownRowCallsNothingEvenIfTheFieldDiffers) {
    Slider *s = Make(3, 0, 1000); // row 190 - MulDiv(3, 150, 1000) = 190
    ASSERT_TRUE(s);
    seen = {};
    EXPECT_EQ(SliderSetValue(s, 0), 1);
    EXPECT_TRUE(seen.values.empty());
    EXPECT_EQ(SliderGetValue(s), 3);
}

// Each case gets a new slider with its knob at row 115, so the request is a real move and must
// call back exactly once. For 50 the row stops at 40, which reads back as 10; the INT32 limits
// show that the clamp also holds at the extremes.
TEST_F(Sliders, OutOfRangeValuesClampThroughTheRow) {
    static const struct {
        int32_t value;
        int row;
        int32_t stored;
    } kCases[] = {{50, 40, 10}, {-7, 190, 0}, {INT32_MAX, 40, 10}, {INT32_MIN, 190, 0}};
    for (const auto &c : kCases) {
        Slider *s = Make(5, 0, 10);
        ASSERT_TRUE(s);
        seen = {};
        SliderSetValue(s, c.value);
        EXPECT_EQ(s->knob.knobY, c.row) << c.value;
        EXPECT_EQ(SliderGetValue(s), c.stored);
        ASSERT_EQ(seen.values.size(), 1u);
        EXPECT_EQ(seen.values[0], c.stored);
    }
}

TEST_F(Sliders, ATrackPressAtRow35SetsTheMaximumAndDoesNotDrag) {
    Slider *s = Make(0, -50, 50);
    ASSERT_TRUE(s);
    seen = {};
    // Row 35 lies 5 rows above the top of the track and still counts as a track press, with the
    // row held at 40.
    Press(s, 50, 35);
    EXPECT_EQ(s->knob.knobY, 40);
    EXPECT_EQ(SliderGetValue(s), 50);
    Drag(s, 50, 150);
    EXPECT_EQ(s->knob.knobY, 40);
    Release(s, 50, 150);
    // A single entry means that the press called back and that neither the later move nor the
    // release did.
    EXPECT_EQ(seen.values, std::vector<int32_t>{50});
}

TEST_F(Sliders, DraggingTheKnobPastEitherEndStopsAtTheTrackEnds) {
    Slider *s = Make(5, 0, 10); // knob at row 115
    ASSERT_TRUE(s);
    Press(s, 100, 120); // grab 5 rows above the tip's row
    // The press was 5 rows below the knob's row and that distance is kept, so a mouse at 100 puts
    // the knob at 95. The value there is (190 - 95) * 10 / 150 = 6.33, stored as 6.
    Drag(s, 100, 100);
    EXPECT_EQ(s->knob.knobY, 95);
    EXPECT_EQ(SliderGetValue(s), 6);
    Drag(s, 100, -300);
    EXPECT_EQ(s->knob.knobY, 40);
    EXPECT_EQ(SliderGetValue(s), 10);
    Drag(s, 100, 600);
    EXPECT_EQ(s->knob.knobY, 190);
    EXPECT_EQ(SliderGetValue(s), 0);
    Release(s, 100, 600);
    Drag(s, 100, 100); // no drag after the release
    EXPECT_EQ(s->knob.knobY, 190);
}

// The slider remembers its initial 7 apart from the current value, so the press undoes the change
// to 2 with one callback.
TEST_F(Sliders, ATitlePressReturnsToTheCreationValue) {
    Slider *s = Make(7, 0, 10);
    ASSERT_TRUE(s);
    SliderSetValue(s, 2);
    seen = {};
    Press(s, 100, 10);
    Release(s, 100, 10);
    EXPECT_EQ(SliderGetValue(s), 7);
    EXPECT_EQ(seen.values, std::vector<int32_t>{7});
    seen = {};
    Press(s, 100, 10); // already there: no call
    Release(s, 100, 10);
    EXPECT_TRUE(seen.values.empty());
}

TEST_F(Sliders, ZeroToTenHasARowPerValueAndElevenTicks) {
    Slider *s = Make(0, 0, 10);
    ASSERT_TRUE(s);
    for (int v = 10; v >= 0; v--) {
        SliderSetValue(s, v);
        EXPECT_EQ(SliderGetValue(s), v);
        // With 150 rows for 10 steps, each value has its own row 15 apart, so converting to a row
        // and back loses nothing.
        EXPECT_EQ(s->knob.knobY, 190 - 15 * v);
    }
    SliderSetValue(s, 10); // knob out of the way of the rows checked below
    WindowInvalidate(s->window, 1);
    WindowUpdate(s->window);
    SurfaceHandle d = WindowSurface(s->window);
    int ticks = 0;
    // Needs black at both x 51 and x 53, which even the shortest tick covers, and stays left of
    // the track at x 54, which would otherwise count on every row.
    for (int y = 40; y <= 190; y++)
        ticks += SurfaceGetPixel(d, 51, y) == kBlack && SurfaceGetPixel(d, 53, y) == kBlack;
    EXPECT_EQ(ticks, 11);
    for (int v = 0; v <= 10; v++) {
        const int row = 190 - 15 * v;
        const int end = (v % 10 == 0) ? 45 : (v == 5 ? 48 : 50); // the line stops before 44/47/49
        EXPECT_EQ(SurfaceGetPixel(d, end, row), kBlack) << v;
        if (v % 10) { // a label's ink may reach x 44
            EXPECT_NE(SurfaceGetPixel(d, end - 1, row), kBlack) << v;
        }
        EXPECT_EQ(SurfaceGetPixel(d, 54, row), kBlack) << v;
    }
    // Labels "0" and "10" end at x 45, above their ticks' rows by 8.
    auto inked = [&](int x0, int x1, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 16; y++)
            for (int x = x0; x < x1; x++)
                n += SurfaceGetPixel(d, x, y) == kBlack;
        return n;
    };
    EXPECT_GT(inked(37, 45, 190 - 8), 0); // "0"
    EXPECT_GT(inked(29, 45, 40 - 8), 0);  // "10"
    EXPECT_EQ(inked(29, 45, 115 - 8), 0); // no label at 5
}

TEST_F(Sliders, TheKnobTrackAndTitleSitAtTheirPixels) {
    Slider *s = Make(5, 0, 10, 0, "ABC");
    ASSERT_TRUE(s);
    SurfaceHandle d = WindowSurface(s->window);
    int w = 0, h = 0;
    WindowClientSize(s->window, &w, &h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 205);
    const int k = s->knob.knobY; // 115
    ASSERT_EQ(k, 115);
    EXPECT_EQ(SurfaceGetPixel(d, 54, 41), kBlack); // the track, 40..190
    EXPECT_EQ(SurfaceGetPixel(d, 54, 100), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 54, 39), kGray);
    EXPECT_EQ(SurfaceGetPixel(d, 54, 191), kGray);
    // Light upper edge, dark lower and right edges, gray face; its tip at (55, knobY).
    EXPECT_EQ(SurfaceGetPixel(d, 55, k), kWhite);
    EXPECT_EQ(SurfaceGetPixel(d, 55, k + 1), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 10, k - 12), kWhite);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 30, k - 11), kWhite);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 30, k + 12), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 30, k + 11), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 59, k - 5), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 58, k - 5), kBlack);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 50, k + 8), kGray);
    EXPECT_EQ(SurfaceGetPixel(d, 55 + 2, k - 11), kGray); // outside the pointer's slope
    // Knob text "5" in the cell at x 86, y knobY - 8; title "ABC" at x 48, y 4.
    int text = 0, title = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) {
            // The same 8 by 16 loop scans the knob's single digit and, 8 pixels apart, the three
            // letters of the title.
            text += SurfaceGetPixel(d, 86 + x, k - 8 + y) == kBlack;
            for (int c = 0; c < 3; c++)
                title += SurfaceGetPixel(d, 48 + 8 * c + x, 4 + y) == kBlack;
        }
    EXPECT_GT(text, 0);
    EXPECT_GT(title, 0);
}

// Compares the whole 120 by 205 client area, so remains of the knob at rows 190 or 40, or a scale
// not restored beneath it, would count as differences.
TEST_F(Sliders, MovingTheKnobAndBackLeavesTheScaleAsPainted) {
    Slider *s = Make(5, 0, 10);
    ASSERT_TRUE(s);
    SurfaceHandle d = WindowSurface(s->window);
    std::vector<Colour> before;
    for (int y = 0; y < 205; y++)
        for (int x = 0; x < 120; x++)
            before.push_back(SurfaceGetPixel(d, x, y));
    SliderSetValue(s, 0);
    SliderSetValue(s, 10);
    SliderSetValue(s, 5);
    size_t i = 0, differ = 0;
    for (int y = 0; y < 205; y++)
        for (int x = 0; x < 120; x++)
            differ += SurfaceGetPixel(d, x, y) != before[i++];
    EXPECT_EQ(differ, 0u);
}

// Creation keeps the initial 7 although it is outside the range. Only a move applies the range,
// and with no span to divide by it must give the minimum, 5.
TEST_F(Sliders, AnEqualMinimumAndMaximumReportsTheMinimumAfterAMove) {
    Slider *s = Make(7, 5, 5);
    ASSERT_TRUE(s);
    EXPECT_EQ(SliderGetValue(s), 7);
    seen = {};
    Press(s, 50, 100);
    Release(s, 50, 100);
    EXPECT_EQ(SliderGetValue(s), 5);
    EXPECT_EQ(seen.values, std::vector<int32_t>{5});
}

// The pairs 20 and 21, 100 and 101, 400 and 401 sit on either side of a change of step. The span
// counts by size, so 10 to -30 is treated as 40, and the last case has a span of 4294967295, more
// than an int32_t can hold.
TEST_F(Sliders, SpansChooseTheScaleSteps) {
    static const struct {
        int32_t minimum, maximum;
        int tick, minor, major;
    } kCases[] = {{0, 20, 1, 5, 10},     {0, 21, 2, 5, 10},
                  {10, -30, 2, 5, 10},   {0, 100, 5, 5, 10},
                  {0, 101, 10, 50, 100}, {0, 400, 20, 50, 100},
                  {0, 401, 50, 50, 100}, {INT32_MIN, INT32_MAX, 50, 50, 100}};
    for (const auto &c : kCases) {
        Slider *s = Make(c.minimum, c.minimum, c.maximum);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->tickStep, c.tick) << c.maximum;
        EXPECT_EQ(s->minorEvery, c.minor);
        EXPECT_EQ(s->majorEvery, c.major);
        WindowDestroy(s->window);
    }
}

// Relies on the table being empty at the start, since each of the kSliderCapacity creations must
// succeed. A null callback is accepted.
TEST_F(Sliders, TheHundredAndFirstSliderIsRefusedSilently) {
    for (int i = 0; i < kSliderCapacity; i++)
        ASSERT_TRUE(SliderCreate(parent, 0, 0, "K", "T", 0, 0, 10, 0, nullptr, 0, ""));
    EXPECT_EQ(SliderCreate(parent, 0, 0, "K", "T", 0, 0, 10, 0, nullptr, 0, ""), nullptr);
    EXPECT_TRUE(RecordedBoxes().empty());
    // Every one of the hundred has its drawing objects.
    const Slider &last = sliderTable[kSliderCapacity - 1];
    EXPECT_TRUE(last.nullPen && last.lightPen && last.darkPen && last.knobBrush && last.bitmap);
}

TEST_F(Sliders, AFailedWindowIsReportedUnderTheTitleAndLeavesTheSlotFree) {
    // The null parent is what makes the window creation fail. Unlike a full table, this failure
    // shows a message box.
    EXPECT_EQ(SliderCreate(nullptr, 0, 0, "K", "My Title", 0, 0, 10, 0, nullptr, 0, ""), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "My Title");
    EXPECT_EQ(RecordedBoxes()[0].text, "Failed To Create Control Window");
    EXPECT_EQ(sliderTable[0].window, nullptr);
}

// The limit of 31 characters applies to the name, the title and the units separately. A null
// handle makes each of the four calls return 0.
TEST_F(Sliders, NamesAreCutTo31CharactersAndNullHandlesAreHarmless) {
    const char *longText = "A Name Much Longer Than Thirty One Characters";
    Slider *s = SliderCreate(parent, 0, 0, longText, longText, 0, 0, 10, 0, nullptr, 0, longText);
    ASSERT_TRUE(s);
    EXPECT_EQ(strlen(s->name), 31u);
    EXPECT_EQ(strncmp(s->title, longText, 31), 0);
    EXPECT_EQ(strlen(s->units), 31u);
    EXPECT_EQ(SliderGetValue(nullptr), 0);
    EXPECT_EQ(SliderSetValue(nullptr, 3), 0);
    EXPECT_EQ(SliderShow(nullptr), 0);
    EXPECT_EQ(SliderHide(nullptr), 0);
}
