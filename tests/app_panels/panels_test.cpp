// The control panels: the strip of "Controls" buttons and bypass switches, the panels' windows
// and rows, showing, hiding and pulling them on screen, and the checks that end start-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/core/config.h"
#include "app/ui/mainwindow.h"
#include "app/ui/panels.h"
#include "app/ui/program.h"
#include "controls/meter.h"
#include "controls/slider.h"
#include "controls/switch.h"
#include "dsp/controltable.h"
#include "platform/core/screen.h"
#include "platform/ui/qtwindow.h"
#include "platform/ui/stdcontrols.h"
#include "tests/platform_ui/ui_test.h"

// An empty handler table for the classes the tests register themselves, whose windows only hold
// other things or whose names only fill the class table.
static const WindowHandlers kPlainProc = {};
// Width and height of the pretended screen. The provider gets the address of this array, so it has
// to outlive SetUp.
static const int kScreen[2] = {1280, 1024};

// A failed ASSERT returns from this function only; the caller carries on with its next line.
static void InitModules() {
    ASSERT_TRUE(MeterInit(nullptr, nullptr, "ZRV1.INI"));
    ASSERT_TRUE(ButtonInit(nullptr));
    ASSERT_TRUE(SwitchInit(nullptr, nullptr, "ZRV1.INI"));
    ASSERT_TRUE(SliderInit(nullptr, nullptr, "ZRV1.INI"));
    ASSERT_TRUE(ControlTableInit(nullptr, nullptr, "ZRV1.INI"));
    ASSERT_EQ(PanelClassesInit(4096, nullptr, nullptr, &sampleRate, "ZRV1.INI"), 1);
}

// Windows go with the events after their destruction: their push buttons' slots with them.
static void Settle() {
    UiProcessEvents();
    // Processing events by hand can leave deferred deletions queued, so they are requested by
    // type; the null receiver covers all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both halves of the click are needed, since the "Controls" buttons call back on release. The
// point is in client coordinates, the middle of an 80 x 25 button.
static void Click(ButtonHandle b) {
    QWidget *w = WindowClientWidget(b->window);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(40, 12));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(40, 12));
}

// Where a child window's client area sits in the client area of the window holding it.
static QPoint ClientAt(WindowHandle child, WindowHandle holder) {
    // Both origins are mapped to the same top-level window and subtracted, so whatever lies above
    // or beside the holder's client area, such as a menu bar, cancels out.
    return WindowClientWidget(child)->mapTo(WindowClientWidget(holder)->window(), QPoint(0, 0)) -
           WindowClientWidget(holder)->mapTo(WindowClientWidget(holder)->window(), QPoint(0, 0));
}

// In a child process, so the full class table stays there (this suite runs first, before any
// panel class exists in this process): the first classesFirst panel classes
// registered beforehand, every other slot taken, then PanelClassesInit. Exit status: its result
// + 10, or 1 when the message was not the one expected.
static int RegisterWithFullTable(int classesFirst) {
    const pid_t pid = fork();
    if (pid == 0) {
        UiTestStart();
        // The classes that are to succeed, in order; classesFirst must not exceed the length of
        // this list.
        static const char *const kFirst[] = {"popup1", "popup3", "popup4"};
        for (int i = 0; i < classesFirst; i++)
            WindowClassRegister(kFirst[i], &kPlainProc, 1, 0);
        char name[16];
        // The loop makes as many attempts as the table has slots. With some classes already
        // registered the last attempts find no room, so their results are not checked.
        for (int i = 0; i < kWindowClassCapacity; i++) {
            std::snprintf(name, sizeof name, "FILL%d", i);
            WindowClassRegister(name, &kPlainProc, 1, 0);
        }
        const int r = PanelClassesInit(4096, nullptr, nullptr, &sampleRate, "ZRV1.INI");
        const auto &b = RecordedBoxes();
        const bool told = b.size() == 1 && b[0].text == "Failed To Register Class" &&
                          b[0].caption == "Zorvane" && b[0].owner == nullptr;
        // _exit leaves at once, so the child neither runs the remaining tests nor the parent's
        // exit handlers. An exit status has no negative values, so the offset turns -1 into 9 and
        // 0 into 10, both distinct from the 1 for a wrong message.
        _exit(told ? r + 10 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With no class registered beforehand the very first one fails, giving 0. With three in place the
// failure comes later, giving -1, which arrives here as 9.
TEST(PanelFailures, AMissingFirstClassGivesZeroAndALaterOneMinusOne) {
    EXPECT_EQ(RegisterWithFullTable(0), 10);     // "popup1" cannot be registered: 0
    EXPECT_EQ(RegisterWithFullTable(3), 10 - 1); // "popup41" cannot: -1
}

// Each test gets a new main window with its strip and panels, built in SetUp and destroyed in
// TearDown, so moved windows and changed sliders do not carry over as windows. The parameters are
// global and stay behind.
class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        UiLoadAccelerators();
        ScreenSetProvider(FixedScreen, (void *)kScreen);
        InitModules();
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
        main = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(main);
        // 7 is neither of the values a switch uses, so finding 0 later proves that creation wrote
        // the flags. This has to come before ControlsButtonsCreate.
        processingParameters.eqBypass = processingParameters.agcBypass = 7;
        processingParameters.compBypass = processingParameters.limitBypass = 7;
        ASSERT_EQ(ControlsButtonsCreate(main), 1);
        ASSERT_EQ(MainPanelCreate(main), 1);
        ASSERT_TRUE(RecordedBoxes().empty());
    }
    void TearDown() override {
        WindowDestroy(main);
        // The destroyed windows' deletions must be carried out before the next SetUp builds new
        // ones, or their table slots would still be taken.
        Settle();
    }
    WindowHandle main = nullptr;
};

TEST_F(Panels, TheStripHasSixControlsButtonsAndFourSwitchesStartingIn) {
    // The four switches further down use the x values of buttons 1 to 4, so each sits under the
    // button of its own column.
    static const int kButtonX[] = {5, 92, 179, 399, 619, 706};
    for (int i = 0; i < 6; i++) {
        ButtonHandle b = ControlsButton(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->settings.x, kButtonX[i]);
        EXPECT_EQ(b->settings.y, 137);
        EXPECT_EQ(b->settings.width, 80);
        EXPECT_EQ(b->settings.height, 25);
        EXPECT_STREQ(b->settings.text, "Controls");
        EXPECT_EQ(b->settings.hasLamp, 0);
        EXPECT_EQ(b->settings.kind, Momentary);
        EXPECT_EQ(b->settings.callbackMode, OnRelease);
        EXPECT_EQ(b->settings.autoRepeat, 0);
        EXPECT_EQ(ClientAt(b->window, main), QPoint(kButtonX[i], 137));
    }
    static const struct {
        const char *name;
        int x;
        int32_t *flag;
    } kSwitches[] = {{"EQ Bypass", 92, &processingParameters.eqBypass},
                     {"AGC Bypass", 179, &processingParameters.agcBypass},
                     {"Comp Bypass", 399, &processingParameters.compBypass},
                     {"Limit Bypass", 619, &processingParameters.limitBypass}};
    for (int i = 0; i < 4; i++) {
        const SwitchEntry &e = switchTable[i];
        EXPECT_STREQ(e.name, kSwitches[i].name);
        EXPECT_EQ(e.flag, kSwitches[i].flag);
        // The flag means bypassed, so a stage that is in has flag 0 while its button is Down.
        EXPECT_EQ(*e.flag, 0);
        EXPECT_EQ(ButtonGetState(e.button), Down);
        EXPECT_EQ(e.button->settings.x, kSwitches[i].x);
        EXPECT_EQ(e.button->settings.y, 170);
    }
    // A press bypasses the stage.
    Click(switchTable[1].button);
    EXPECT_EQ(processingParameters.agcBypass, 1);
}

// The table gives outer sizes. The client area is smaller by the popup frame: the width of
// "Input", for example, must be 255 - kPopupFrameWidth.
TEST_F(Panels, PanelsAreMadeHiddenWithTheirTitlesSizesAndPlaces) {
    static const struct {
        ControlPanel panel;
        const char *title;
        int x, y, w, h;
    } kPanels[] = {
        {PanelInput, "Input", 100, 100, 255, 235},
        {PanelAgc, "AGC", 100, 100, 505, 445},
        {PanelCompressor, "Zorvane", 100, 100, 280, 235},
        {PanelCompPrimary, "Compressor Primary Time Constants", 140, 150, 505, 445},
        {PanelCompSecondary, "Compressor Secondary Time Constants", 180, 150, 505, 445},
        {PanelCompDrives, "Compressor Drives & Gains", 260, 150, 505, 445},
        {PanelLimiter, "Limiter", 100, 100, 380, 445},
        {PanelOutput, "Output", 100, 100, 132, 235},
    };
    for (const auto &p : kPanels) {
        WindowHandle w = PanelWindow(p.panel);
        ASSERT_TRUE(w) << p.title;
        EXPECT_FALSE(WindowIsVisible(w));
        EXPECT_EQ(WindowTopWidget(w)->windowTitle().toStdString(), p.title);
        WindowRect r;
        ASSERT_TRUE(WindowGetRect(w, &r));
        EXPECT_EQ(r.left, p.x) << p.title;
        EXPECT_EQ(r.top, p.y) << p.title;
        int cw = 0, ch = 0;
        WindowClientSize(w, &cw, &ch);
        EXPECT_EQ(cw, p.w - kPopupFrameWidth) << p.title;
        EXPECT_EQ(ch, p.h - kPopupFrameHeight) << p.title;
    }
}

TEST_F(Panels, The41RowsAreMadeInCatalogueOrderAtTheirPlaces) {
    ASSERT_EQ(ControlTableCount(), kCatalogueRows);
    for (int i = 0; i < kCatalogueRows; i++) {
        const CatalogueRow &row = kCatalogue[i];
        const ControlEntry &e = controlTable[i];
        EXPECT_STREQ(e.keyName, row.key);
        ASSERT_TRUE(e.slider);
        WindowHandle panel = PanelWindow(row.panel);
        EXPECT_EQ(WindowParent(e.slider->window), panel) << row.key;
        // The sunken edge takes two pixels a side of the 124 x 209 window.
        EXPECT_EQ(ClientAt(e.slider->window, panel), QPoint(row.x + 2, row.y + 2)) << row.key;
        // fieldOffset is a byte offset into the parameter block. It finds the field the slider
        // must write to and, applied to kParametersAtStart, the value that field must hold after
        // creation.
        const int32_t *target = reinterpret_cast<const int32_t *>(
            reinterpret_cast<const char *>(&processingParameters) + row.fieldOffset);
        EXPECT_EQ(e.target, target);
        EXPECT_EQ(*target,
                  *reinterpret_cast<const int32_t *>(
                      reinterpret_cast<const char *>(&kParametersAtStart) + row.fieldOffset))
            << row.key;
    }
}

TEST_F(Panels, ControlsShowsOnePanelAndPullsItBackOnScreen) {
    WindowHandle agc = PanelWindow(PanelAgc);
    Click(ControlsButton(2));
    // The second click meets a panel that is already visible and must not produce another window;
    // the count below expects one visible top-level window titled "AGC".
    Click(ControlsButton(2));
    EXPECT_TRUE(WindowIsVisible(agc));
    int visible = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        visible += w->isVisible() && w->windowTitle() == "AGC";
    EXPECT_EQ(visible, 1);
    // The panel is 505 wide, so from 1100 it would reach 1605 on a screen of 1280. The next click
    // has to bring it back even though it is already visible.
    WindowMove(agc, 1100, -30); // hanging over the right and top edges
    Click(ControlsButton(2));
    WindowRect r;
    WindowGetRect(agc, &r);
    EXPECT_LE(r.right, kScreen[0]);
    EXPECT_GE(r.top, 0);
    EXPECT_TRUE(RecordedBoxes().empty());
    // The other columns bring up theirs.
    Click(ControlsButton(0));
    EXPECT_TRUE(WindowIsVisible(PanelWindow(PanelInput)));
    Click(ControlsButton(3));
    EXPECT_TRUE(WindowIsVisible(PanelWindow(PanelCompressor)));
    Click(ControlsButton(4));
    EXPECT_TRUE(WindowIsVisible(PanelWindow(PanelLimiter)));
    Click(ControlsButton(5));
    EXPECT_TRUE(WindowIsVisible(PanelWindow(PanelOutput)));
    // No expectation follows: this click only has to return. The column has the "EQ Bypass"
    // switch, and the panel table above lists no EQ panel.
    Click(ControlsButton(1));
}

TEST_F(Panels, CloseBoxAndEscHideAPanelThatComesBackUnchanged) {
    WindowHandle out = PanelWindow(PanelOutput);
    // The last catalogue row is the slider whose movement is followed through outputGain.
    Slider *level = controlTable[kCatalogueRows - 1].slider;
    ShowOutputPanel(nullptr, 0);
    SliderSetValue(level, -12);
    // The stored word is read after the slider has moved and compared as it is, so the test does
    // not depend on how -12 is converted.
    const int32_t word = processingParameters.outputGain;
    WindowClose(out);
    EXPECT_FALSE(WindowIsVisible(out));
    // Closing hides the window without destroying it, which is why the same handle can be shown
    // again with its slider value intact.
    EXPECT_TRUE(WindowExists(out));
    ShowOutputPanel(nullptr, 0);
    EXPECT_TRUE(WindowIsVisible(out));
    EXPECT_EQ(SliderGetValue(level), -12);
    EXPECT_EQ(processingParameters.outputGain, word);
    QTest::keyClick(WindowClientWidget(out), Qt::Key_Escape);
    EXPECT_FALSE(WindowIsVisible(out));
    ShowOutputPanel(nullptr, 0);
    // Q hides a panel just as Esc does.
    QTest::keyClick(WindowClientWidget(out), Qt::Key_Q);
    EXPECT_FALSE(WindowIsVisible(out));
    ShowOutputPanel(nullptr, 0);
    EXPECT_EQ(SliderGetValue(level), -12);
    EXPECT_EQ(processingParameters.outputGain, word);
}

TEST_F(Panels, AFocusedPanelBecomesTopmost) {
    WindowHandle lim = PanelWindow(PanelLimiter);
    ShowLimiterPanel(nullptr, 0);
    EXPECT_FALSE(WindowIsTopmost(lim));
    QWidget *top = WindowTopWidget(lim);
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    // Being active is not enough: the wait lets the events that follow activation run before the
    // topmost state is read.
    QTest::qWait(50);
    EXPECT_TRUE(WindowIsTopmost(lim));
}

TEST_F(Panels, TheCompressorPanelShowsItsSubPanelsAndItsCaption) {
    WindowHandle comp = PanelWindow(PanelCompressor);
    ShowCompressorPanel(nullptr, 0);
    static const ControlPanel kSubs[] = {PanelCompPrimary, PanelCompSecondary, PanelCompDrives};
    for (int c = 1; c <= 3; c++) {
        EXPECT_FALSE(WindowIsVisible(PanelWindow(kSubs[c - 1])));
        // Commands 1 to 3 stand for the entries of kSubs in order, so command c shows kSubs[c -
        // 1]. The result 1 says that the panel took the command.
        EXPECT_EQ(WindowSendCommand(comp, c), 1);
        EXPECT_TRUE(WindowIsVisible(PanelWindow(kSubs[c - 1])));
    }
    // The three push buttons are the panel's own and send it their commands.
    std::vector<std::string> texts;
    // The buttons are recognised by class name and read through their "text" property. Children
    // are listed in order, so the comparison also fixes the order of the three buttons.
    for (QObject *o : WindowClientWidget(comp)->findChildren<QWidget *>())
        if (auto *w = qobject_cast<QWidget *>(o); w && o->inherits("QPushButton"))
            texts.push_back(w->property("text").toString().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Primary", "Secondary", "Drive/Gain"}));
    // The panel is painted first, since the pixels are read from its surface.
    WindowUpdate(comp);
    SurfaceHandle s = WindowSurface(comp);
    // Counts black pixels in a strip of 14 cells, each 8 wide, starting at x 150. This shows that
    // a caption was drawn there, not which letters it has; the pixel at x 140 must still be
    // background.
    int ink = 0;
    for (int y = 5; y < 21; y++)
        for (int x = 150; x < 150 + 8 * 14; x++)
            ink += SurfaceGetPixel(s, x, y) == Rgb(0, 0, 0);
    EXPECT_GT(ink, 0);
    EXPECT_EQ(SurfaceGetPixel(s, 140, 10), Rgb(192, 192, 192));
}

// Tests run grouped by suite, so in the default order this one precedes the Panels tests although
// it is written after them. Those call PanelClassesInit again for each window, and it must then
// return 1 as well.
TEST(PanelFailures, ClassesRegisterQuietly) {
    UiTestStart();
    EXPECT_EQ(PanelClassesInit(4096, nullptr, nullptr, &sampleRate, "ZRV1.INI"), 1);
    EXPECT_TRUE(RecordedBoxes().empty());
}

// A slider that cannot be made: the input panel's message, the main window is not made, and
// start-up ends there.
TEST(PanelFailures, AFailedSliderEndsStartUpWithThePanelsMessage) {
    UiTestStart();
    InitModules();
    ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
    WindowHandle other = WindowCreateMain("PARENT", "Other", 0, 0, 100, 100, nullptr, 0, nullptr);
    // Takes all slider slots, so the first slider of the input panel finds none. Each creation
    // must succeed, which requires that earlier tests have given their slots back.
    for (int i = 0; i < kSliderCapacity; i++)
        ASSERT_TRUE(SliderCreate(other, 0, 0, "S", "S", 0, 0, 1, 0, nullptr, 0, ""));
    ASSERT_TRUE(MainWindowRegister());
    EXPECT_EQ(MainWindowCreate(30, 40), nullptr);
    EXPECT_EQ(mainWindow, nullptr);
    // Later failures may add boxes of their own, so only the first message is checked. Its owner
    // is not null, unlike that of the class registration message.
    ASSERT_GE(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text, "Unable To Create A Control.Program Cannot Run");
    EXPECT_EQ(RecordedBoxes()[0].caption, "Zorvane");
    EXPECT_NE(RecordedBoxes()[0].owner, nullptr);
    EXPECT_EQ(ControlTableCount(), 0);
    // Frees the slider slots for the tests that follow.
    WindowDestroy(other);
    Settle();
}

TEST(PanelFailures, AMissingCompressorButtonEndsProgramMain) {
    UiTestStart();
    ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
    WindowHandle other = WindowCreateMain("PARENT", "Other", 0, 0, 100, 100, nullptr, 0, nullptr);
    // Leave the transport its two push buttons and the compressor panel none.
    for (int i = 0; i < kPushButtonCapacity - 2; i++)
        ASSERT_TRUE(PushButtonCreate(other, "x", 0, 0, 10, 10, 0));
    // A configuration file left by an earlier run must not influence this start.
    std::remove("ZRV1.INI");
    // Nothing here closes a window, so ProgramMain has to come back by itself, with 0 for the
    // failed start.
    EXPECT_EQ(ProgramMain(nullptr, nullptr, "", 1), 0);
    // The message is searched for among all recorded boxes, so neither its position nor other
    // messages matter.
    std::vector<std::string> texts;
    for (const RecordedBox &b : RecordedBoxes())
        texts.push_back(b.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Unable To Create A Button.Program Cannot Run"),
              texts.end());
    WindowDestroy(other);
    Settle();
}
