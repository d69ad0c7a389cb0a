// Bypass switches: built on toggling buttons, driving their flag at the press.
#include <gtest/gtest.h>

#include <cstring>

#include "controls/switch.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"

// Checks that a switch keeps an int owned by the caller in step with a toggling button: Down reads
// "In" and means 0, Up reads "Out" and means 1. SwitchCreate clears the int and builds the button,
// and from then on mouse presses sent to the button's widget change it. The flag follows the
// press, while the button's final state is read after the release.
static const WindowHandlers kPlainProc = {};

class Switches : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        ASSERT_EQ(ButtonInit(nullptr), 1);
        // ButtonInit comes first because every switch is made of a button.
        ASSERT_EQ(SwitchInit(nullptr, nullptr, "ZRV1.INI"), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        WindowDestroy(parent);
        UiProcessEvents();
    }
    // Presses at the middle of an 80 by 25 button; passing another release point lets go of the
    // mouse outside it.
    static void Click(SwitchEntry *e, QPoint release = QPoint(40, 12)) {
        QWidget *w = WindowClientWidget(e->button->window);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(40, 12));
        QTest::mouseRelease(w, Qt::LeftButton, {}, release);
    }
    WindowHandle parent = nullptr;
    // One more than the table holds, so the refused switch also gets a valid flag and only the
    // full table can be the reason.
    int flags[kSwitchCapacity + 1] = {};
};

TEST_F(Switches, ANewSwitchShowsInWithItsFlagCleared) {
    // Starts nonzero so that the 0 expected below can only come from SwitchCreate.
    flags[0] = 7;
    SwitchEntry *e = SwitchCreate(parent, 92, 170, 80, 25, &flags[0], "EQ Bypass");
    ASSERT_TRUE(e);
    EXPECT_EQ(e, &switchTable[0]);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(ButtonGetState(e->button), Down);
    EXPECT_STREQ(e->name, "EQ Bypass");
    const ButtonSettings &s = e->button->settings;
    EXPECT_STREQ(s.text, "Out");
    EXPECT_STREQ(s.altText, "In");
    EXPECT_EQ(s.kind, Toggle);
    EXPECT_EQ(s.callbackMode, OnPress);
    EXPECT_EQ(s.hasLamp, 1);
    EXPECT_EQ(s.lampColour, Rgb(0, 255, 0));
    EXPECT_EQ(s.x, 92);
    EXPECT_EQ(s.y, 170);
}

// Follows three toggles in a row, so each expectation depends on the state the previous click
// left.
TEST_F(Switches, APressFromInSetsTheFlagAndSettlesOut) {
    SwitchEntry *e = SwitchCreate(parent, 0, 0, 80, 25, &flags[0], "AGC Bypass");
    ASSERT_TRUE(e);
    QWidget *w = WindowClientWidget(e->button->window);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(flags[0], 1); // at the press
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(ButtonGetState(e->button), Up);
    Click(e);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(ButtonGetState(e->button), Down);
    // Released outside, the toggle still completes and the flag keeps the press's value.
    Click(e, QPoint(300, 300));
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(ButtonGetState(e->button), Up);
}

TEST_F(Switches, TheEleventhSwitchIsRefusedSilently) {
    for (int i = 0; i < kSwitchCapacity; i++)
        ASSERT_TRUE(SwitchCreate(parent, i * 80, 0, 80, 25, &flags[i], "S"));
    EXPECT_EQ(SwitchCreate(parent, 0, 100, 80, 25, &flags[kSwitchCapacity], "S"), nullptr);
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(Switches, NamesAreCutTo31CharactersAndANullFlagIsRefused) {
    const char *longName = "A Switch Name Much Longer Than Thirty One Characters";
    SwitchEntry *e = SwitchCreate(parent, 0, 0, 80, 25, &flags[0], longName);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::strlen(e->name), 31u);
    EXPECT_EQ(std::strncmp(e->name, longName, 31), 0);
    // The table still has room here, so the refusal is due to the null flag.
    EXPECT_EQ(SwitchCreate(parent, 0, 30, 80, 25, nullptr, "S"), nullptr);
}
