// The host widget: events reach the class's handlers with the record; pop-ups, timers, the
// accelerator, the display refresh and the position check.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/core/screen.h"
#include "platform/ui/position.h"
#include "platform/ui/qtwindow.h"
#include "platform/ui/window.h"
#include "tests/platform_ui/ui_test.h"

// What the handlers saw, for one test.
struct Probe {
    std::string events; // one letter per event: C create, P paint, D down, U up, T timer,
                        // X close, Z destroy, and the command number in brackets
    int lastX = -1, lastY = -1;
    // Nonzero makes the create handler return -1, which refuses the window.
    int failCreate = 0;
    // Nonzero makes the command handler hide its window on command 103.
    int hideOn103 = 0;
};

// Null except during the destruction test, because it points to a string local to that test while
// the destroy handler runs in the others too.
static std::string *destroyLog; // the order in which windows are destroyed, by their name

// The record handed over at creation. The handlers get it back as an untyped pointer, so each
// window made from the probe class must be given a Rec.
struct Rec {
    Probe *probe;
    const char *name;
};

static Probe &P(void *record) {
    return *static_cast<Rec *>(record)->probe;
}

// The entries are matched to the handler table by position alone, so their order must follow the
// fields of WindowHandlers. A null entry leaves that event without a handler.
static const WindowHandlers kProbeProc = {
    [](WindowHandle, void *r) {
        P(r).events += 'C';
        return P(r).failCreate ? -1 : 0;
    },
    [](WindowHandle w, void *r) {
        P(r).events += 'P';
        // Solid blue is what the pixel checks below look for as proof that this handler ran.
        FillSurface(WindowSurface(w), Rgb(0, 0, 255));
    },
    [](WindowHandle, void *r, int x, int y) {
        P(r).events += 'D';
        P(r).lastX = x, P(r).lastY = y;
    },
    [](WindowHandle, void *r, int x, int y) {
        P(r).events += 'U';
        P(r).lastX = x, P(r).lastY = y;
    },
    nullptr,
    [](WindowHandle, void *r, uintptr_t id) { P(r).events += id == 7 ? 'T' : '?'; },
    nullptr,
    [](WindowHandle, void *r) {
        P(r).events += 'X';
        // With 0 returned the close takes its usual course: the tests expect the main window to be
        // destroyed and a pop-up merely to be hidden.
        return 0;
    },
    [](WindowHandle, void *r) {
        P(r).events += 'Z';
        if (destroyLog) *destroyLog += static_cast<Rec *>(r)->name;
    },
    [](WindowHandle w, void *r, int command) {
        P(r).events.append("[").append(std::to_string(command)).append("]");
        if (command == 103 && P(r).hideOn103) WindowShow(w, ShowHide);
        return 1;
    },
};

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        UiLoadAccelerators();
        // SetUp runs for every test in the same process, so registering the same name again must
        // succeed as well.
        ASSERT_TRUE(WindowClassRegister("PROBE", &kProbeProc, 1, Rgb(192, 192, 192)));
        main = WindowCreateMain("PROBE", "Probe", 20, 30, 300, 200, nullptr, 0, &mainRec);
        ASSERT_TRUE(main);
        WindowShow(main, ShowRestore);
    }
    void TearDown() override {
        // Some tests destroy the main window themselves, so it is checked first.
        if (WindowExists(main)) WindowDestroy(main);
        // Handles events still queued while the probes and records they may reach are alive.
        UiProcessEvents();
    }
    // Records outlive every window of the test (TearDown destroys them).
    Probe mainProbe, probe, a, b, c;
    // The last three letters serve the destruction test: p for the pop-up, c for the child and g
    // for the child's own child.
    Rec mainRec{&mainProbe, "M"}, rec{&probe, "p"}, ra{&a, "p"}, rb{&b, "c"}, rc{&c, "g"};
    WindowHandle main = nullptr;
};

TEST_F(Window, EventsReachTheHandlersWithTheRecord) {
    WindowHandle child = WindowCreateChild("PROBE", main, 10, 20, 50, 40, &rec);
    ASSERT_TRUE(child);
    EXPECT_EQ(WindowRecord(child), &rec);
    // The create handler has already run by the time the creation call returns.
    EXPECT_EQ(probe.events, "C");
    QWidget *w = WindowClientWidget(child);
    EXPECT_EQ(w->geometry(), QRect(10, 20, 50, 40));

    WindowUpdate(child); // first paint before the window is presented
    EXPECT_EQ(probe.events, "CP");
    // The last pixel of a 50 by 40 surface, so the surface has the full client size and the paint
    // reached its far corner.
    EXPECT_EQ(SurfaceGetPixel(WindowSurface(child), 49, 39), Rgb(0, 0, 255));
    WindowUpdate(child); // nothing pending
    EXPECT_EQ(probe.events, "CP");

    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(70, -3)); // released outside
    EXPECT_EQ(probe.events, "CPDU");
    // The position is relative to the child and is not clamped to its 50 by 40 area, so a handler
    // must accept negative and too large values.
    EXPECT_EQ(probe.lastX, 70);
    EXPECT_EQ(probe.lastY, -3);
    QTest::mousePress(w, Qt::RightButton, {}, QPoint(5, 6)); // only the left button counts
    EXPECT_EQ(probe.events, "CPDU");

    // One invalidation leads to one more paint, at the next update.
    WindowInvalidate(child, 1);
    WindowUpdate(child);
    EXPECT_EQ(probe.events, "CPDUP");
}

TEST_F(Window, TimersTickUntilKilled) {
    ASSERT_TRUE(WindowSetTimer(main, 7, 5));
    QTest::qWait(60);
    WindowKillTimer(main, 7);
    size_t ticks = std::count(mainProbe.events.begin(), mainProbe.events.end(), 'T');
    // Sixty milliseconds leave room for about twelve ticks of 5 ms, but a busy machine may deliver
    // far fewer, so just one is required.
    EXPECT_GE(ticks, 1u);
    QTest::qWait(40);
    // A timer still alive would add about eight ticks in these 40 ms.
    EXPECT_EQ((size_t)std::count(mainProbe.events.begin(), mainProbe.events.end(), 'T'), ticks);
}

TEST_F(Window, AFailedCreationLeavesNoWindow) {
    probe.failCreate = 1;
    EXPECT_EQ(WindowCreateChild("PROBE", main, 0, 0, 10, 10, &rec), nullptr);
    // The destroy handler runs even though creation was refused, so it must cope with a record
    // that was never fully set up.
    EXPECT_EQ(probe.events, "CZ");
    EXPECT_EQ(WindowCreateChild("NO SUCH CLASS", main, 0, 0, 10, 10, &rec), nullptr);
    EXPECT_EQ(WindowCreateChild("PROBE", nullptr, 0, 0, 10, 10, &rec), nullptr);
}

TEST_F(Window, DestroyRunsOwnedPopupsThenTheWindowThenItsChildren) {
    std::string log;
    destroyLog = &log;
    ASSERT_TRUE(WindowCreatePopup("PROBE", main, "Pop", 100, 100, 200, 150, &ra));
    WindowHandle child = WindowCreateChild("PROBE", main, 0, 0, 10, 10, &rb);
    ASSERT_TRUE(WindowCreateChild("PROBE", child, 0, 0, 5, 5, &rc));
    WindowDestroy(main);
    // The pop-up goes first, then the main window, then its child and last the grandchild. A
    // window's destroy handler therefore runs before those of its children.
    EXPECT_EQ(log, "pMcg");
    EXPECT_FALSE(WindowExists(main));
    EXPECT_FALSE(WindowExists(child));
    // The string is about to go out of scope, and later tests destroy windows with the same
    // handler.
    destroyLog = nullptr;
}

TEST_F(Window, MainWindowKeepsItsClientSizeAndCloseBoxDestroysIt) {
    int w = 0, h = 0;
    WindowClientSize(main, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    QWidget *top = WindowTopWidget(main);
    QSize before = top->size();
    // The request is ignored because minimum and maximum size are equal, which fixes the window at
    // its present size.
    top->resize(before.width() + 200, before.height() + 100);
    EXPECT_EQ(top->size(), before);
    EXPECT_EQ(top->minimumSize(), top->maximumSize());
    top->close();
    // The close handler must come directly before the destroy handler, with no other event
    // recorded between them.
    EXPECT_EQ(mainProbe.events.find("XZ") != std::string::npos, true) << mainProbe.events;
    EXPECT_FALSE(WindowExists(main));
}

TEST_F(Window, PopupStartsHiddenHidesOnCloseAndEscapeAndStaysOnTopAfterFocus) {
    probe.hideOn103 = 1;
    WindowHandle pop = WindowCreatePopup("PROBE", main, "Pop", 100, 120, 255, 235, &rec);
    ASSERT_TRUE(pop);
    EXPECT_FALSE(WindowIsVisible(pop));
    int w = 0, h = 0;
    WindowClientSize(pop, &w, &h);
    // For a pop-up the size given at creation is the outer one, so the frame is taken off, whereas
    // the main window above gets the requested 300 by 200 as its client area.
    EXPECT_EQ(w, 255 - kPopupFrameWidth);
    EXPECT_EQ(h, 235 - kPopupFrameHeight);
    WindowRect r;
    ASSERT_TRUE(WindowGetRect(pop, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);

    WindowShow(pop, ShowNormal);
    EXPECT_TRUE(WindowIsVisible(pop));
    WindowClose(pop); // the close box
    EXPECT_FALSE(WindowIsVisible(pop));
    // Closing just hides the pop-up, so the same handle can be shown again below.
    EXPECT_TRUE(WindowExists(pop));

    WindowShow(pop, ShowNormal);
    QWidget *top = WindowTopWidget(pop);
    top->activateWindow();
    // Activation arrives through the event loop. The short wait after it lets anything triggered
    // by the focus change run before the topmost state is read.
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    QTest::qWait(50);
    EXPECT_TRUE(WindowIsTopmost(pop));
    ASSERT_TRUE(WindowIsVisible(pop));
    // Escape is turned into command 103, and it is the probe's command handler that hides the
    // window. Q takes the same path.
    QTest::keyClick(WindowClientWidget(pop), Qt::Key_Escape);
    EXPECT_FALSE(WindowIsVisible(pop));
    WindowShow(pop, ShowNormal);
    QTest::keyClick(WindowClientWidget(pop), Qt::Key_Q);
    EXPECT_FALSE(WindowIsVisible(pop));
    // The two commands must stand back to back, so this also fails if another event, such as a
    // paint, is recorded between them.
    EXPECT_NE(probe.events.find("[103][103]"), std::string::npos) << probe.events;
    // Another key is not the accelerator.
    WindowShow(pop, ShowNormal);
    QTest::keyClick(WindowClientWidget(pop), Qt::Key_W);
    EXPECT_TRUE(WindowIsVisible(pop));
}

TEST_F(Window, ASharedSurfaceDrawnOnAnotherThreadIsPresented) {
    WindowHandle meter = WindowCreateChild("PROBE", main, 0, 0, 20, 20, &rec);
    ASSERT_TRUE(meter);
    WindowSetShared(meter, 1);
    QTest::qWait(50); // first paint and presentation
    CriticalSection lock;
    UiSetDrawLock(&lock);
    std::thread audio([&] {
        // The drawing thread holds the same lock that was given to the window layer, so the pixel
        // is not written while the layer reads the surface under it.
        EnterCriticalSection(&lock);
        SurfaceSetPixel(WindowSurface(meter), 3, 4, Rgb(255, 0, 0));
        LeaveCriticalSection(&lock);
    });
    audio.join();
    // Nothing invalidates the window here, so the periodic refresh has to pick up the change by
    // itself.
    QTest::qWait(80); // a few refresh periods
    QImage shown = WindowClientWidget(meter)->grab().toImage();
    EXPECT_EQ(shown.pixel(3, 4) & 0xffffff, 0xff0000u);
    // The rest keeps the blue of the first paint. If the paint handler had run again after the
    // drawing, it would have covered the red pixel.
    EXPECT_EQ(shown.pixel(5, 5) & 0xffffff, 0x0000ffu);
    // The lock is a local variable, so the window layer must let go of it before the test returns.
    UiSetDrawLock(nullptr);
}

TEST_F(Window, PositionCheckMovesAPopupOntoTheScreenWithoutResizing) {
    // Static because the provider reads the array through this pointer on each call, and this test
    // does not uninstall it.
    static const int screen[2] = {1000, 800};
    ScreenSetProvider(FixedScreen, (void *)screen);
    WindowHandle pop = WindowCreatePopup("PROBE", main, "Pop", 100, 100, 200, 150, &rec);
    ASSERT_TRUE(pop);
    // The outer size is the client area plus whatever frame the window system adds.
    WindowRect r;
    ASSERT_TRUE(WindowGetRect(pop, &r));
    const int w = r.right - r.left, h = r.bottom - r.top;
    struct {
        // With an outer size of 200 by 150, the first case moves x from 900 to 1000 - 200 = 800,
        // and the second moves y from 700 to 800 - 150 = 650.
        int x, y, wantX, wantY;
    } cases[] = {
        {900, 100, 1000 - w, 100},              // partly off the right edge: right edges meet
        {-30, 700, 0, 800 - h},                 // off the left and the bottom
        {10, -5, 10, 0},                        // off the top
        {1000 - w, 800 - h, 1000 - w, 800 - h}, // exactly fitting: unchanged
    };
    for (const auto &c : cases) {
        WindowMove(pop, c.x, c.y);
        // The result is 1 whether or not the window had to be moved. It says that the window fits.
        EXPECT_EQ(WindowPositionCheck(pop), 1);
        WindowGetRect(pop, &r);
        EXPECT_EQ(r.left, c.wantX) << c.x;
        EXPECT_EQ(r.top, c.wantY) << c.y;
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
    }
    EXPECT_TRUE(RecordedBoxes().empty());
    // A child window is refused.
    EXPECT_EQ(WindowPositionCheck(WindowCreateChild("PROBE", main, 0, 0, 5, 5, &rec)), 0);
}

TEST_F(Window, PositionCheckRefusesAWindowLargerThanTheScreen) {
    // Each screen is too small in one direction only: 150 is less than the pop-up's width of 200,
    // and 100 is less than its height of 150.
    static const int narrow[2] = {150, 800}, low[2] = {1000, 100};
    WindowHandle pop = WindowCreatePopup("PROBE", main, "Pop", 40, 50, 200, 150, &rec);
    ScreenSetProvider(FixedScreen, (void *)narrow);
    EXPECT_EQ(WindowPositionCheck(pop), 0);
    ScreenSetProvider(FixedScreen, (void *)low);
    EXPECT_EQ(WindowPositionCheck(pop), 0);
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    // The texts are compared letter for letter, so a message and its test have to change together.
    EXPECT_EQ(RecordedBoxes()[0].text, "Window Width Exceeds Sreen Width");
    EXPECT_EQ(RecordedBoxes()[1].text, "Window Height Exceeds Screen Height");
    for (const RecordedBox &b : RecordedBoxes()) {
        EXPECT_EQ(b.caption, "Window Position Check");
        EXPECT_EQ(b.owner, pop);
        EXPECT_EQ(b.buttons, MbOk);
    }
    WindowRect r;
    WindowGetRect(pop, &r);
    EXPECT_EQ(r.left, 40); // left where it was
    EXPECT_EQ(r.top, 50);
}

TEST_F(Window, WithoutAHookBoxesOnTheOffscreenPlatformAreAnsweredNo) {
    MessageBoxSetHook(nullptr, nullptr);
    // Nobody can click here, so the call must return by itself, with No for a question and OK for
    // a plain notice. The next SetUp installs the recording hook again.
    EXPECT_EQ(MessageBox(main, "Create it?", "Test", MbYesNo), IdNo);
    EXPECT_EQ(MessageBox(main, "Line\r\nbreak", "Test", MbOk), IdOk);
    int w = 0, h = 0;
    EXPECT_EQ(ScreenGetSize(&w, &h), 1);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

TEST_F(Window, ASunkenChildHasItsClientAreaInsideATwoPixelEdge) {
    WindowHandle child = WindowCreateSunkenChild("PROBE", main, 30, 40, 124, 150, &rec);
    ASSERT_TRUE(child);
    int w = 0, h = 0;
    WindowClientSize(child, &w, &h);
    // The size given includes the edge: 124 - 2 * 2 = 120 and 150 - 2 * 2 = 146. The client
    // therefore starts two pixels in, at (32, 42).
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 146);
    QWidget *mainClient = WindowClientWidget(main);
    EXPECT_EQ(WindowClientWidget(child)->mapTo(mainClient, QPoint(0, 0)), QPoint(32, 42));
    QTest::qWait(50);
    QImage shown = mainClient->grab().toImage();
    // Drops the alpha byte. The child covers columns 30 to 153 and rows 40 to 189, so the outer
    // ring lies on those four lines and the inner ring one pixel further in.
    auto at = [&](int x, int y) { return shown.pixel(x, y) & 0xffffff; };
    EXPECT_EQ(at(30, 100), 0x808080u); // outer ring: dark gray at top and left
    EXPECT_EQ(at(90, 40), 0x808080u);
    EXPECT_EQ(at(31, 100), 0x000000u);  // inner ring: black
    EXPECT_EQ(at(153, 100), 0xffffffu); // outer ring: white at bottom and right
    EXPECT_EQ(at(90, 189), 0xffffffu);
    EXPECT_EQ(at(152, 100), 0xc0c0c0u); // inner ring: light gray
    EXPECT_EQ(at(32, 42), 0x0000ffu);   // the client's own surface
    WindowDestroy(child);
    EXPECT_FALSE(WindowExists(child));
}
