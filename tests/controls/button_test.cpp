// Buttons: the state machine on its own, the four faces as drawn, and the behaviour under real
// mouse events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controls/button.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"

// The state machine tests pass plain settings to the press and release step functions and create
// no window, feeding the state a press returns into the release. The fixture tests build a parent
// window with real buttons, drive them by QTest mouse events or ButtonSetState, and compare the
// window's pixels with quarters of the button's face bitmap. Record, installed by Make, appends to
// the shared calls vector, which SetUp empties, so a test can check the number, order and state of
// the callbacks. Refused creations are checked through the recorded message boxes.
static const Colour kGray = Rgb(192, 192, 192);
static const Colour kBlack = Rgb(0, 0, 0);
static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kGreen = Rgb(0, 255, 0);

// Fields not set here stay zero, so auto-repeat is off and there is no callback until a test or
// Make sets them. The size of 80 by 25 is built into Shows, the default mouse point and the
// expected pixels, so changing it breaks those tests.
static ButtonSettings Settings(int kind, int mode, int lamp = 1, const char *text = "PLAY",
                               const char *alt = "") {
    ButtonSettings s = {};
    s.x = 5;
    s.y = 5;
    s.width = 80;
    s.height = 25;
    std::strcpy(s.name, "test");
    std::strcpy(s.text, text);
    std::strcpy(s.altText, alt);
    s.lampColour = kGreen;
    s.hasLamp = lamp;
    s.kind = kind;
    s.callbackMode = mode;
    return s;
}

// Each row is one press followed by one release: kind, mode and starting state, then what the
// press must give, then whether the release is inside and what it must give. For example, Toggle
// with OnRelease from Down goes to PressedDown without a call, and a release outside still ends Up
// with one call.
TEST(ButtonStateMachine, PressesAndReleasesByKindAndMode) {
    struct {
        int kind, mode, from;
        int pressTaken, pressed, pressCall;
        int inside, after, releaseCall;
    } cases[] = {
        {Momentary, OnRelease, Up, 1, Pressed, 0, 1, Up, 1},
        {Momentary, OnRelease, Up, 1, Pressed, 0, 0, Up, 0}, // released outside: no call
        {Momentary, OnPressAndRelease, Up, 1, Pressed, 1, 0, Up, 1},
        {Latching, OnPress, Up, 1, Pressed, 1, 1, Down, 0},
        {Latching, OnPress, Down, 1, PressedDown, 1, 1, Down, 0},
        {Latching, OnRelease, Down, 1, PressedDown, 0, 1, Down, 0}, // stays Down, no call
        {Toggle, OnPress, Up, 1, Pressed, 1, 1, Down, 0},
        {Toggle, OnPress, Down, 1, PressedDown, 1, 0, Up, 0}, // no inside test from Down
        {Toggle, OnRelease, Down, 1, PressedDown, 0, 0, Up, 1},
        {Toggle, 0, Up, 1, Pressed, 0, 1, Down, 0},              // other modes never call
        {Momentary, OnRelease, Blank, 0, Blank, 0, 1, Blank, 0}, // ignored
    };
    for (const auto &c : cases) {
        ButtonSettings s = Settings(c.kind, c.mode);
        ButtonStep p = ButtonPressStep(&s, c.from);
        EXPECT_EQ(p.taken, c.pressTaken);
        // An ignored press leaves no release to check, so the remaining columns of the Blank row
        // are not read.
        if (!p.taken) continue;
        EXPECT_EQ(p.state, c.pressed);
        EXPECT_EQ(p.callBack, c.pressCall);
        // With a width of 80, x = 81 is the first column that counts as outside; y = 10 is inside
        // either way, so x alone decides.
        ButtonStep r = ButtonReleaseStep(&s, p.state, c.inside ? 40 : 81, 10);
        EXPECT_EQ(r.taken, 1);
        EXPECT_EQ(r.state, c.after) << c.kind << " " << c.mode << " " << c.from;
        EXPECT_EQ(r.callBack, c.releaseCall) << c.kind << " " << c.mode << " " << c.from;
    }
    // The edges W and H of the client rectangle still count as inside.
    ButtonSettings s = Settings(Momentary, OnRelease);
    EXPECT_EQ(ButtonReleaseStep(&s, Pressed, 80, 25).callBack, 1);
    EXPECT_EQ(ButtonReleaseStep(&s, Pressed, -1, 0).callBack, 0);
    // A release from Up, with no press before it, is not taken.
    EXPECT_EQ(ButtonReleaseStep(&s, Up, 1, 1).taken, 0);
    s.autoRepeat = 1;
    // With autoRepeat set, the press asks for the timer to start and the release asks for it to
    // stop, even in OnRelease mode, where the press makes no call.
    EXPECT_EQ(ButtonPressStep(&s, Up).startTimer, 1);
    EXPECT_EQ(ButtonReleaseStep(&s, Pressed, 1, 1).stopTimer, 1);
}

TEST(ButtonStateMachine, ScaleColourRoundsAndCaps) {
    // Halves round up: 255 * 0.5 = 127.5 gives 128, and 3 * 0.5 = 1.5 gives 2. Doubling 200 or 128
    // passes 255 and is capped there instead of wrapping.
    EXPECT_EQ(ScaleColour(Rgb(0, 255, 0), 0.5), Rgb(0, 128, 0));
    EXPECT_EQ(ScaleColour(Rgb(255, 3, 100), 0.5), Rgb(128, 2, 50));
    EXPECT_EQ(ScaleColour(Rgb(200, 10, 128), 2.0), Rgb(255, 20, 255));
    EXPECT_EQ(ScaleColour(Rgb(7, 8, 9), 1.0), Rgb(7, 8, 9));
}

// Calls seen by the callback, with the state it read.
static std::vector<int> calls;
// State and argument share one number: with the argument 7 that Make sets, a call made in state
// Pressed is recorded as Pressed * 100 + 7. The state is read during the call, so the tests also
// prove that it changes before the callback runs.
static int Record(ButtonHandle b, int arg) {
    calls.push_back(ButtonGetState(b) * 100 + arg);
    return 1;
}

static const WindowHandlers kPlainProc = {};

class Buttons : public ::testing::Test {
  protected:
    // The order matters: the window class must be registered before the parent is created from it,
    // and the parent must exist before Make can place a button in it.
    void SetUp() override {
        UiTestStart();
        calls.clear();
        ASSERT_EQ(ButtonInit(nullptr), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, kGray));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
        WindowShow(parent, ShowNormal);
    }
    void TearDown() override {
        WindowDestroy(parent);
        UiProcessEvents();
    }
    // The settings are taken by value, so the caller's copy keeps its own callback fields.
    // EXPECT_TRUE is used because googletest's ASSERT macros cannot be used in a function that
    // returns a value.
    ButtonHandle Make(ButtonSettings s) {
        s.callback = Record;
        s.callbackArg = 7;
        ButtonHandle b = ButtonCreate(parent, &s);
        EXPECT_TRUE(b);
        return b;
    }
    QWidget *W(ButtonHandle b) { return WindowClientWidget(b->window); }
    // The default point is the middle of an 80 by 25 button; points are in the coordinates of the
    // client widget.
    void Press(ButtonHandle b, QPoint p = QPoint(40, 12)) {
        QTest::mousePress(W(b), Qt::LeftButton, {}, p);
    }
    void Release(ButtonHandle b, QPoint p = QPoint(40, 12)) {
        QTest::mouseRelease(W(b), Qt::LeftButton, {}, p);
    }
    // The face the window shows now equals quarter (qx, qy) of the face bitmap.
    bool Shows(ButtonHandle b, int qx, int qy) {
        // Pending painting must finish first, or the old face would be compared. The quarters are
        // (0, 0) for Up, (1, 0) for Pressed and PressedDown, (0, 1) for Down and (1, 1) for Blank.
        WindowUpdate(b->window);
        SurfaceHandle win = WindowSurface(b->window);
        for (int y = 0; y < 25; y++)
            for (int x = 0; x < 80; x++)
                if (SurfaceGetPixel(win, x, y) !=
                    SurfaceGetPixel(b->faces, qx * 80 + x, qy * 25 + y))
                    return false;
        return true;
    }
    WindowHandle parent = nullptr;
};

// Black pixels of the face quarter at (ox, oy) inside columns [x0, x1), rows [y0, y1).
static int Blacks(SurfaceHandle s, int ox, int oy, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += SurfaceGetPixel(s, ox + x, oy + y) == kBlack;
    return n;
}

TEST_F(Buttons, FacesAreDrawnOnceWithOutlinesLampAndCentredText) {
    // The alternative text "GO" belongs on the Pressed and Down faces, while Up keeps "PLAY". The
    // different widths, 16 and 32 pixels, give each face its own text position.
    ButtonHandle b = Make(Settings(Latching, OnPress, 1, "PLAY", "GO"));
    SurfaceHandle f = b->faces;
    ASSERT_EQ(SurfaceWidth(f), 160);
    ASSERT_EQ(SurfaceHeight(f), 50);
    // Up: raised, black outline at 1, black lower right inner line, white upper left.
    EXPECT_EQ(SurfaceGetPixel(f, 0, 0), kGray);
    EXPECT_EQ(SurfaceGetPixel(f, 1, 1), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 78, 23), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 79, 24), kGray);
    EXPECT_EQ(SurfaceGetPixel(f, 40, 22), kBlack); // y = b - 2
    EXPECT_EQ(SurfaceGetPixel(f, 77, 12), kBlack); // x = r - 2
    EXPECT_EQ(SurfaceGetPixel(f, 40, 2), kWhite);
    EXPECT_EQ(SurfaceGetPixel(f, 2, 12), kWhite);
    EXPECT_EQ(SurfaceGetPixel(f, 11, 11), Rgb(0, 128, 0)); // dim lamp, box (4, 4)-(18, 18)
    EXPECT_EQ(SurfaceGetPixel(f, 4, 11), Rgb(0, 128, 0));
    // The right edge of the lamp box is exclusive: column 18 is already background.
    EXPECT_EQ(SurfaceGetPixel(f, 18, 11), kGray);
    // Up text "PLAY": centre (80 + 25 - 8) / 2 = 48, left 48 - 16 = 32, top (25 - 3) / 2 - 7 = 4.
    EXPECT_GT(Blacks(f, 0, 0, 32, 4, 64, 20), 20);
    // The strips on both sides of the text must hold no black, which pins its position. They start
    // right of the lamp and stop before the black inner line at column 77.
    EXPECT_EQ(Blacks(f, 0, 0, 19, 3, 32, 21), 0);
    EXPECT_EQ(Blacks(f, 0, 0, 64, 3, 77, 21), 0);

    // Pressed, at (80, 0): two black outlines, lit lamp in (6, 6)-(20, 20), "GO" centred on
    // (80 + 25 - 4) / 2 = 50: left 42, top (25 + 1) / 2 - 7 = 6.
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 1, 1), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 2, 12), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 77, 12), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 40, 2), kBlack);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 13, 13), kGreen);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 6, 13), kGreen);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 5, 13), kGray);
    EXPECT_GT(Blacks(f, 80, 0, 42, 6, 58, 22), 10);
    EXPECT_EQ(Blacks(f, 80, 0, 21, 4, 42, 22), 0);
    EXPECT_EQ(Blacks(f, 80, 0, 58, 4, 76, 22), 0);

    // Down, at (0, 25): one outline, lit lamp in (5, 5)-(19, 19), "GO" on (80 + 25 - 6) / 2 = 49:
    // left 41, top (25 - 1) / 2 - 7 = 5.
    EXPECT_EQ(SurfaceGetPixel(f, 1, 25 + 1), kBlack);
    // Column 2 tells Down from Pressed: the second black outline is there only on the Pressed
    // face.
    EXPECT_EQ(SurfaceGetPixel(f, 2, 25 + 12), kGray);
    EXPECT_EQ(SurfaceGetPixel(f, 12, 25 + 12), kGreen);
    EXPECT_EQ(SurfaceGetPixel(f, 5, 25 + 12), kGreen);
    EXPECT_EQ(SurfaceGetPixel(f, 4, 25 + 12), kGray);
    EXPECT_GT(Blacks(f, 0, 25, 41, 5, 57, 21), 10);
    EXPECT_EQ(Blacks(f, 0, 25, 20, 3, 41, 22), 0);
    EXPECT_EQ(Blacks(f, 0, 25, 57, 3, 77, 22), 0);

    // Blank, at (80, 25): background only.
    EXPECT_EQ(Blacks(f, 80, 25, 0, 0, 80, 25), 0);
    EXPECT_EQ(SurfaceGetPixel(f, 80 + 40, 25 + 12), kGray);
}

TEST_F(Buttons, WithoutLampOrAltTextTheTextIsCentredOnEachFace) {
    ButtonHandle b = Make(Settings(Momentary, OnRelease, 0, "Controls"));
    SurfaceHandle f = b->faces;
    // "Controls" is 64 wide. Up: centre (80 - 3) / 2 = 38, left 6, top 4; Pressed: centre 40,
    // left 8, top 6; Down: centre 39, left 7, top 5.
    const struct { int ox, oy, left, top; } faces[] = {{0, 0, 6, 4}, {80, 0, 8, 6}, {0, 25, 7, 5}};
    for (const auto &c : faces) {
        EXPECT_GT(Blacks(f, c.ox, c.oy, c.left, c.top, c.left + 64, c.top + 16), 40);
        // Columns 3 to 75 and rows 3 to 21 avoid the outlines of all three faces, so any black
        // found outside the text box is misplaced text.
        EXPECT_EQ(Blacks(f, c.ox, c.oy, c.left + 64, 3, 76, 22), 0) << c.ox << "," << c.oy;
        EXPECT_EQ(Blacks(f, c.ox, c.oy, 3, 3, c.left, 22), 0) << c.ox << "," << c.oy;
    }
    EXPECT_EQ(SurfaceGetPixel(f, 11, 11), kGray); // no lamp
}

TEST_F(Buttons, SetStateShowsTheFaceAndRefusesUnknownStates) {
    ButtonHandle b = Make(Settings(Latching, OnPress));
    EXPECT_EQ(ButtonGetState(b), Up);
    EXPECT_TRUE(Shows(b, 0, 0));
    EXPECT_EQ(ButtonSetState(b, Down), 1);
    EXPECT_TRUE(Shows(b, 0, 1));
    // Refused values must leave the state alone, so the button still reads Down afterwards.
    EXPECT_EQ(ButtonSetState(b, 5), 0);
    EXPECT_EQ(ButtonSetState(b, -1), 0);
    EXPECT_EQ(ButtonGetState(b), Down);
    EXPECT_EQ(ButtonSetState(b, PressedDown), 1);
    EXPECT_TRUE(Shows(b, 1, 0));
    EXPECT_EQ(ButtonSetState(b, Blank), 1);
    EXPECT_TRUE(Shows(b, 1, 1));
    // The same state again does not repaint: a mark on the window stays.
    SurfaceSetPixel(WindowSurface(b->window), 40, 12, Rgb(1, 2, 3));
    EXPECT_EQ(ButtonSetState(b, Blank), 1);
    WindowUpdate(b->window);
    EXPECT_EQ(SurfaceGetPixel(WindowSurface(b->window), 40, 12), Rgb(1, 2, 3));
    // A null button is not an error here: the call returns 1.
    EXPECT_EQ(ButtonSetState(nullptr, Down), 1);
    EXPECT_TRUE(calls.empty()); // no callback from any of it
}

TEST_F(Buttons, OnReleaseMomentaryReleasedOutsideStaysUpWithoutACall) {
    ButtonHandle b = Make(Settings(Momentary, OnRelease));
    Press(b);
    EXPECT_EQ(ButtonGetState(b), Pressed);
    EXPECT_TRUE(Shows(b, 1, 0));
    // QTest sends the release to the button's own widget although x = 120 lies beyond its width of
    // 80.
    Release(b, QPoint(120, 12));
    EXPECT_EQ(ButtonGetState(b), Up);
    EXPECT_TRUE(Shows(b, 0, 0));
    EXPECT_TRUE(calls.empty());
    Press(b);
    Release(b, QPoint(80, 25)); // the far corner still counts as inside
    EXPECT_EQ(calls, std::vector<int>({Up * 100 + 7}));
}

TEST_F(Buttons, OnPressAndReleaseCallsTwiceEvenReleasedOutside) {
    ButtonHandle b = Make(Settings(Momentary, OnPressAndRelease));
    Press(b);
    Release(b, QPoint(-20, 40));
    // The first entry is the press, recorded while Pressed; the second comes from the release
    // outside, after the state has returned to Up.
    EXPECT_EQ(calls, std::vector<int>({Pressed * 100 + 7, Up * 100 + 7}));
}

TEST_F(Buttons, LatchingDownShowsPushedInWhileHeldAndStaysDownSilently) {
    ButtonHandle b = Make(Settings(Latching, OnRelease));
    // Setting Down directly makes no call, so an empty list at the end covers the press and
    // release alone.
    ButtonSetState(b, Down);
    Press(b);
    EXPECT_EQ(ButtonGetState(b), PressedDown);
    EXPECT_TRUE(Shows(b, 1, 0));
    Release(b);
    EXPECT_EQ(ButtonGetState(b), Down);
    EXPECT_TRUE(Shows(b, 0, 1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Buttons, ToggleAlternatesAndCallsAtEachPress) {
    ButtonHandle b = Make(Settings(Toggle, OnPress));
    const int expected[] = {Down, Up, Down, Up};
    for (int want : expected) {
        Press(b);
        Release(b);
        EXPECT_EQ(ButtonGetState(b), want);
    }
    // Presses from Up are recorded in Pressed (107) and presses from Down in PressedDown (307);
    // the releases add nothing.
    EXPECT_EQ(calls, std::vector<int>({107, 307, 107, 307}));
    // A press on Blank is ignored.
    ButtonSetState(b, Blank);
    Press(b);
    Release(b);
    EXPECT_EQ(ButtonGetState(b), Blank);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(Buttons, AutoRepeatCallsAtPressOnTicksAndAtReleaseOnly) {
    ButtonSettings s = Settings(Momentary, OnPressAndRelease);
    s.autoRepeat = 1;
    s.repeatMs = 5;
    ButtonHandle b = Make(s);
    Press(b);
    EXPECT_EQ(calls.size(), 1u);
    QTest::qWait(80);
    size_t held = calls.size();
    // 80 ms leaves room for many 5 ms ticks, but only two are required, since timers may run late
    // on a busy machine.
    EXPECT_GE(held, 3u); // the press and some ticks
    for (size_t i = 1; i < held; i++)
        EXPECT_EQ(calls[i], Pressed * 100 + 7);
    Release(b);
    ASSERT_EQ(calls.size(), held + 1);
    EXPECT_EQ(calls.back(), Up * 100 + 7);
    // Ten repeat intervals pass here, so a timer still running would add calls.
    QTest::qWait(50);
    EXPECT_EQ(calls.size(), held + 1); // no tick after the release
}

TEST_F(Buttons, CreationFailuresAreReported) {
    ButtonSettings s = Settings(Momentary, OnRelease);
    EXPECT_EQ(ButtonCreate(nullptr, &s), nullptr);
    EXPECT_EQ(ButtonCreate(parent, nullptr), nullptr);
    s.width = 0;
    EXPECT_EQ(ButtonCreate(parent, &s), nullptr);
    // Each refusal shows one box, in the order of the calls above. The first has no owner because
    // no parent was given; the second is owned by the parent.
    ASSERT_EQ(RecordedBoxes().size(), 3u);
    EXPECT_EQ(RecordedBoxes()[0].text, "Required Parent Window Not Specified");
    EXPECT_EQ(RecordedBoxes()[0].owner, nullptr);
    EXPECT_EQ(RecordedBoxes()[1].text, "Pointer To Button Settings NULL");
    EXPECT_EQ(RecordedBoxes()[1].owner, parent);
    EXPECT_EQ(RecordedBoxes()[2].text, "Failed To Create A Button");
    for (const RecordedBox &box : RecordedBoxes())
        EXPECT_EQ(box.caption, "Buttons Module");
}

TEST_F(Buttons, TheHundredAndFirstButtonIsRefused) {
    ButtonSettings s = Settings(Momentary, OnRelease, 0, "B");
    s.width = 7;
    s.height = 5;
    for (int i = 0; i < kButtonCapacity; i++) {
        // A hundred buttons 7 wide take 700 pixels and fit inside the parent's 792; after that x
        // starts again at 0.
        s.x = (i % 100) * 7;
        ASSERT_NE(ButtonCreate(parent, &s), nullptr) << i;
    }
    // The settings are those of the last successful creation, so only the full table can cause
    // this refusal.
    EXPECT_EQ(ButtonCreate(parent, &s), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text,
              "Unable To Create A Button.Maximum Number Has Been Exceeded");
    EXPECT_EQ(RecordedBoxes()[0].caption, "Buttons Module");
    EXPECT_EQ(RecordedBoxes()[0].owner, parent);
}
