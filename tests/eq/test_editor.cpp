// The equaliser editor on the offscreen platform: its window and configuration key, the words
// reached through its buttons and sliders (equal to the windowless loader's), the buttons'
// lamps, the grid, labels and curve in its pixels, and the editor that could not be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dsp/params.h"
#include "eq/editor/editor.h"
#include "eq/response.h"
#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "platform/ui/qtwindow.h"
#include "settings/offline.h"
#include "tests/platform_ui/ui_test.h"

namespace {

const WindowHandlers kPlainProc = {};
const Colour kBlack = Rgb(0, 0, 0);
const Colour kWhite = Rgb(255, 255, 255);
const Colour kRed = Rgb(255, 0, 0);
int screenSize[2] = {1280, 1024};
const char *const kNames[3] = {"Parametric EQ Section 1", "Parametric EQ Section 2",
                               "Parametric EQ Section 3"};

CriticalSection lock;
int rate = 44100;
ProcessingParameters params;

std::string Scratch(const char *name) {
    return std::string(ZRV_SCRATCH) + "/" + name;
}

void WriteText(const std::string &path, const char *text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

void ExpectWords(const EqCoefficients &w, int32_t c0, int32_t c1, int32_t c2, int32_t gain) {
    EXPECT_EQ(w.c0, c0);
    EXPECT_EQ(w.c1, c1);
    EXPECT_EQ(w.c2, c2);
    EXPECT_EQ(w.gain, gain);
}

void ExpectSameWords(const ProcessingParameters &a, const ProcessingParameters &b) {
    for (int k = 0; k < kEqSections; k++) {
        EXPECT_EQ(a.eq[k].c0, b.eq[k].c0) << "section " << k;
        EXPECT_EQ(a.eq[k].c1, b.eq[k].c1) << "section " << k;
        EXPECT_EQ(a.eq[k].c2, b.eq[k].c2) << "section " << k;
        EXPECT_EQ(a.eq[k].gain, b.eq[k].gain) << "section " << k;
    }
}

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        ScreenSetProvider(FixedScreen, screenSize);
        config = Scratch("ZRV1.INI");
        remove(config.c_str());
        rate = 44100;
        Open();
    }
    void TearDown() override {
        Close();
        ScreenSetProvider(nullptr, nullptr);
    }
    // A fresh owner and the widget modules; EqInit and the sections come with Start.
    void Open() {
        ASSERT_EQ(ButtonInit(nullptr), 1);
        ASSERT_EQ(SliderInit(nullptr, &lock, config.c_str()), 1);
        ASSERT_TRUE(WindowClassRegister("OWNER", &kPlainProc, 1, Rgb(192, 192, 192)));
        owner = WindowCreateMain("OWNER", "Owner", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(owner);
        memset(&params, 0, sizeof params);
    }
    void Close() {
        if (owner) WindowDestroy(owner);
        owner = nullptr;
        UiProcessEvents();
    }
    void Start() {
        ASSERT_EQ(EqInit(nullptr, owner, &lock, config.c_str(), &rate), 1);
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(EqRegisterSection(&params.eq[k], kNames[k]), 1);
    }
    void ShowEditor() {
        EqWindowShow();
        UiProcessEvents();
        WindowUpdate(EqEditorWindow());
    }
    static void Click(ButtonHandle b) {
        ASSERT_TRUE(b);
        QWidget *w = WindowClientWidget(b->window);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(40, 12));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(40, 12));
    }
    static int Visible(Slider *s) { return s && WindowIsVisible(s->window); }
    static Colour Pixel(int x, int y) {
        return SurfaceGetPixel(WindowSurface(EqEditorWindow()), x, y);
    }
    // The rightmost window column holding a red pixel in the plot, or -1.
    static int LastRedColumn() {
        for (int x = kEqGridX + kEqGridWidth; x >= kEqGridX; x--)
            for (int y = kEqGridY; y < kEqGridY + kEqGridHeight; y++)
                if (Pixel(x, y) == kRed) return x;
        return -1;
    }
    // Moves the section's sliders to the given values, as a user does in the editor.
    void Set(int section, int range, int freq, int qValue, int amp) {
        Click(EqSectionButton(section));
        Click(EqRangeButton(range));
        EqSection *s = EqSectionAt(section);
        SliderSetValue(s->freqSliders[range], freq);
        SliderSetValue(s->qSlider, qValue);
        SliderSetValue(s->ampSlider, amp);
    }
    std::string config;
    WindowHandle owner = nullptr;
};

TEST_F(Editor, WindowHiddenCentredAndNothingSelected) {
    Start();
    WindowHandle e = EqEditorWindow();
    ASSERT_TRUE(e);
    EXPECT_FALSE(WindowIsVisible(e));
    WindowRect r;
    ASSERT_TRUE(WindowGetRect(e, &r));
    EXPECT_EQ(r.left, 240);
    EXPECT_EQ(r.top, 212);
    int w = 0, h = 0; // the outer 800 x 600 less the frame and caption
    WindowClientSize(e, &w, &h);
    EXPECT_EQ(w, 800 - kPopupFrameWidth);
    EXPECT_EQ(h, 600 - kPopupFrameHeight);
    EXPECT_EQ(EqCurrentSection(), nullptr);
    for (int k = 0; k < 3; k++) {
        EqSection *s = EqSectionAt(k);
        ASSERT_TRUE(s);
        EXPECT_STREQ(s->name, kNames[k]);
        EXPECT_FALSE(Visible(s->ampSlider));
        EXPECT_EQ(s->freqValue, 15); // the last Freq slider's creation value
        ExpectWords(params.eq[k], -229424, 1073282974, 2147019895, 0);
    }
    EXPECT_TRUE(RecordedBoxes().empty());
    ShowEditor();
    EXPECT_TRUE(WindowIsVisible(e));
}

// The program's start-up words (registration, then the selection of the remembered section)
// are the renderer's.
TEST_F(Editor, StartWordsAreTheRenderers) {
    WriteText(config, "[EQ SECTION]\nSection=2\n");
    Start();
    EqSelectSection(-1);
    EXPECT_EQ(EqCurrentSectionIndex(), 2);
    EXPECT_EQ(EqSectionAt(2)->freqValue, 80);
    const ProcessingParameters program = params;
    ProcessingParameters offline = {};
    SettingsOfflineStart(&offline, &lock, &rate, 2);
    SettingsOfflineSelectSection(-1);
    ExpectSameWords(program, offline);
}

TEST_F(Editor, SectionKeyReadAndWritten) {
    const struct {
        const char *file; // null: no file
        int selected;
    } kCases[] = {
        {nullptr, 0},
        {"[EQ SECTION]\nSection=1\n", 1},
        {"[eq section]\n section = 2 \n", 2},
        {"[EQ SECTION]\nSection=3\n", 0}, // outside 0..2: the first section
        {"[EQ SECTION]\nSection=-1\n", 0},
        {"[EQ SECTION]\nSection=two\n", 0},
        {"[EQ SECTION]\nSection=4294967297\n", 0},
    };
    for (const auto &c : kCases) {
        Close();
        remove(config.c_str());
        if (c.file) WriteText(config, c.file);
        Open();
        Start();
        EqSelectSection(-1);
        EXPECT_EQ(EqCurrentSectionIndex(), c.selected) << (c.file ? c.file : "no file");
        EXPECT_EQ(EqCurrentSection(), EqSectionAt(c.selected));
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(ButtonGetState(EqSectionButton(k)), k == c.selected ? Down : Up);
    }
    Click(EqSectionButton(1));
    Close(); // the editor goes with its owner and keeps the section
    char text[16];
    ProfileReadString("EQ SECTION", "Section", "", text, sizeof text, config.c_str());
    EXPECT_STREQ(text, "1");
}

// Section 2, range "1k-2k", Freq 10, Q 5.0: the worked words, through the buttons and sliders.
TEST_F(Editor, WorkedWordsThroughTheSliders) {
    Start();
    ShowEditor();
    EqSelectSection(-1);
    Click(EqSectionButton(2)); // every section once selected: range 0 at its own Freq 80
    Set(1, 4, 10, 50, 6);
    ExpectWords(params.eq[1], -15084334, 1043573155, 2095861227, 534327386);
    EXPECT_EQ(EqCurrentSectionIndex(), 1);
    EXPECT_DOUBLE_EQ(EqSectionAt(1)->centreHz, 1000.0);
    for (int amp : {-10, 0, 10}) {
        SliderSetValue(EqSectionAt(1)->ampSlider, amp);
        EXPECT_EQ(params.eq[1].gain, amp == -10 ? -367097422 : amp == 0 ? 0 : 1160863978);
    }
    SliderSetValue(EqSectionAt(1)->ampSlider, 6);

    // A new rate changes nothing until the next callback; "Section 2" again recomputes.
    rate = 48000;
    EXPECT_EQ(params.eq[1].c1, 1043573155);
    Click(EqSectionButton(1));
    ExpectWords(params.eq[1], -13874424, 1045992974, 2101600173, 534327386);
    EXPECT_EQ(ButtonGetState(EqSectionButton(1)), Down);
    rate = 44100;
    Click(EqSectionButton(1));

    // Range 7, Freq 20, Q 1.0 on section 3: negative beta, still stored.
    Set(2, 7, 20, 10, -4);
    EXPECT_EQ(params.eq[2].c0, -936061359);
    EXPECT_EQ(params.eq[2].c1, -798380894);
    EXPECT_EQ(params.eq[2].c2, -263698929);

    // The settings the editor shows, loaded by the renderer's path, give the same words.
    std::string text;
    for (int k = 0; k < 3; k++) {
        const EqSection *s = EqSectionAt(k);
        char block[256];
        snprintf(block, sizeof block, "[%s]\nRange=%d\nAmp=%d\nQ=%d\nFreq=%d\n", s->name, s->range,
                 s->amp, s->qValue, s->freqValue);
        text += block;
    }
    const std::string settings = Scratch("editor.set");
    WriteText(settings, text.c_str());
    const ProcessingParameters program = params;
    ProcessingParameters offline = {};
    SettingsOfflineStart(&offline, &lock, &rate, EqCurrentSectionIndex());
    SettingsOfflineLoad(settings.c_str());
    ExpectSameWords(program, offline);
}

// A section never selected since start-up holds Range 0 and Freq 15, which a settings file
// brings back as Freq 50 (the bottom of range 0); at Amp 0 it stays flat either way.
TEST_F(Editor, NeverSelectedSectionStaysFlat) {
    Start();
    EqSelectSection(0);
    const EqSection *s = EqSectionAt(1);
    EXPECT_EQ(s->range, 0);
    EXPECT_EQ(s->freqValue, 15);
    const std::string settings = Scratch("unselected.set");
    WriteText(settings, "[Parametric EQ Section 2]\nRange=0\nAmp=0\nQ=50\nFreq=15\n");
    ProcessingParameters offline = {};
    SettingsOfflineStart(&offline, &lock, &rate, 0);
    SettingsOfflineLoad(settings.c_str());
    EXPECT_EQ(EqSectionAt(1)->freqValue, 50);
    EXPECT_EQ(offline.eq[1].gain, 0);
    EXPECT_EQ(params.eq[1].gain, 0);
}

TEST_F(Editor, RangeButtons) {
    Start();
    ShowEditor();
    // No section current: a range button does not stay lit.
    Click(EqRangeButton(2));
    for (int r = 0; r < kEqRangeCount; r++)
        EXPECT_EQ(ButtonGetState(EqRangeButton(r)), Up) << r;

    EqSelectSection(0);
    EqSection *s = EqSectionAt(0);
    SliderSetValue(s->freqSliders[0], 60);
    const EqCoefficients before = params.eq[0];
    Click(EqRangeButton(0)); // the lit one: nothing changes, it stays lit
    EXPECT_EQ(ButtonGetState(EqRangeButton(0)), Down);
    EXPECT_EQ(s->range, 0);
    EXPECT_EQ(s->freqValue, 60);
    EXPECT_EQ(params.eq[0].c1, before.c1);
    EXPECT_TRUE(Visible(s->freqSliders[0]));

    Click(EqRangeButton(3)); // the new range's slider, with its own value (700 Hz)
    for (int r = 0; r < kEqRangeCount; r++)
        EXPECT_EQ(ButtonGetState(EqRangeButton(r)), r == 3 ? Down : Up) << r;
    EXPECT_EQ(s->range, 3);
    EXPECT_FALSE(Visible(s->freqSliders[0]));
    EXPECT_TRUE(Visible(s->freqSliders[3]));
    ExpectWords(params.eq[0], -10603361, 1052535101, 2115710977, 0);

    Click(EqRangeButton(0)); // back: the value range 0's slider last had
    EXPECT_EQ(s->freqValue, 60);
    EXPECT_DOUBLE_EQ(s->centreHz, 60.0);
    EXPECT_TRUE(Visible(s->freqSliders[0]));
    EXPECT_FALSE(Visible(s->freqSliders[3]));
}

TEST_F(Editor, SectionButtonsShowEachSectionsSliders) {
    Start();
    ShowEditor();
    EqSelectSection(-1);
    EqSection *one = EqSectionAt(0), *three = EqSectionAt(2);
    SliderSetValue(one->ampSlider, 5);
    Click(EqRangeButton(6));
    Click(EqSectionButton(2));
    EXPECT_EQ(EqCurrentSection(), three);
    EXPECT_FALSE(Visible(one->ampSlider));
    EXPECT_FALSE(Visible(one->freqSliders[6]));
    EXPECT_TRUE(Visible(three->ampSlider));
    EXPECT_TRUE(Visible(three->freqSliders[0]));
    EXPECT_TRUE(Visible(three->qSlider));
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(ButtonGetState(EqSectionButton(k)), k == 2 ? Down : Up);
    EXPECT_EQ(ButtonGetState(EqRangeButton(0)), Down);
    EXPECT_EQ(ButtonGetState(EqRangeButton(6)), Up);

    // What lies at the sliders' places (and takes the mouse there) is the shown section's.
    QWidget *client = WindowClientWidget(EqEditorWindow());
    EXPECT_EQ(client->childAt(175 + 60, 17 + 100), WindowClientWidget(three->ampSlider->window));
    EXPECT_EQ(client->childAt(485 + 60, 17 + 100),
              WindowClientWidget(three->freqSliders[0]->window));
    EXPECT_EQ(client->childAt(640 + 60, 17 + 100), WindowClientWidget(three->qSlider->window));

    Click(EqSectionButton(0)); // as it was left
    EXPECT_EQ(SliderGetValue(one->ampSlider), 5);
    EXPECT_TRUE(Visible(one->freqSliders[6]));
    EXPECT_EQ(ButtonGetState(EqRangeButton(6)), Down);
    const EqCoefficients want = params.eq[0];
    params.eq[0] = {1, 2, 3, 4};
    Click(EqSectionButton(0)); // the lit one: shown again, recomputed, still lit
    ExpectWords(params.eq[0], want.c0, want.c1, want.c2, want.gain);
    EXPECT_EQ(ButtonGetState(EqSectionButton(0)), Down);
    EXPECT_TRUE(Visible(one->ampSlider));
}

TEST_F(Editor, CloseAndEscHideAndKeepTheSelection) {
    Start();
    ShowEditor();
    EqSelectSection(1);
    WindowHandle e = EqEditorWindow();
    WindowClose(e);
    UiProcessEvents();
    EXPECT_FALSE(WindowIsVisible(e));
    ShowEditor();
    EXPECT_EQ(EqEditorWindow(), e);
    EXPECT_EQ(EqCurrentSectionIndex(), 1);
    EXPECT_TRUE(Visible(EqSectionAt(1)->qSlider));
    EXPECT_EQ(WindowSendCommand(e, 103), 1);
    UiProcessEvents();
    EXPECT_FALSE(WindowIsVisible(e));
}

TEST_F(Editor, FrameGridLabelsAndCurve) {
    Start();
    EqSelectSection(-1);
    ShowEditor();
    // Frame: white, black, black, white from the edge in; the rule under the controls.
    EXPECT_EQ(Pixel(0, 100), kWhite);
    EXPECT_EQ(Pixel(1, 100), kBlack);
    EXPECT_EQ(Pixel(2, 100), kBlack);
    EXPECT_EQ(Pixel(3, 100), kWhite);
    EXPECT_EQ(Pixel(100, 243), kWhite);
    EXPECT_EQ(Pixel(100, 244), kBlack);
    EXPECT_EQ(Pixel(100, 245), kBlack);
    EXPECT_EQ(Pixel(100, 246), kWhite);
    for (int x : {154, 314, 624}) {
        EXPECT_EQ(Pixel(x, 230), kWhite) << x;
        EXPECT_EQ(Pixel(x + 1, 230), kBlack) << x;
        EXPECT_EQ(Pixel(x + 2, 230), kBlack) << x;
        EXPECT_EQ(Pixel(x + 3, 230), kWhite) << x;
    }
    // Grid: white, with black lines at the decades' marks and every 5 dB.
    EXPECT_EQ(Pixel(kEqGridX + 100, kEqGridY + 20), kWhite);
    for (int hz : {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000})
        EXPECT_EQ(Pixel(kEqGridX + EqFreqToX(hz), kEqGridY + 20), kBlack) << hz;
    for (int db : {-20, -15, -10, -5, 5, 10, 15, 20})
        EXPECT_EQ(Pixel(kEqGridX + 100, kEqGridY + EqDbToY(db)), kBlack) << db;
    // Labels: ink in each label's cells.
    const struct {
        const char *text;
        int x, y;
    } kLabels[] = {{"20db", 13, 247},         {"0", 37, 397},
                   {"-20db", 5, 547},         {"10", 37, 557},
                   {"1k", 45 + 350 - 8, 557}, {"100k", 45 + 700 - 16, 557}};
    for (const auto &l : kLabels) {
        int ink = 0;
        for (int y = l.y; y < l.y + 16; y++)
            for (int x = l.x; x < l.x + 8 * static_cast<int>(strlen(l.text)); x++)
                ink += Pixel(x, y) == kBlack;
        EXPECT_GT(ink, 3) << l.text;
    }
    // A flat curve on the 0 dB row, ending just below half the rate.
    EXPECT_EQ(Pixel(kEqGridX, 405), kRed);
    EXPECT_EQ(Pixel(300, 405), kRed);
    EXPECT_NEAR(LastRedColumn(), 630, 1);
    rate = 48000;
    EqDrawResponse();
    EXPECT_NEAR(LastRedColumn(), 636, 1);
    EXPECT_LT(LastRedColumn(), kEqGridX + 700);
}

TEST_F(Editor, ThreeBoostsClampAtTheTopRow) {
    Start();
    EqSelectSection(-1);
    ShowEditor();
    for (int k = 0; k < 3; k++)
        Set(k, 4, 10, 50, 10);
    const int centre = kEqGridX + EqFreqToX(1000);
    EXPECT_EQ(Pixel(centre, kEqGridY), kRed);
    EXPECT_EQ(Pixel(centre - 5, kEqGridY), kRed);
    EXPECT_EQ(Pixel(centre + 5, kEqGridY), kRed);
    EXPECT_NE(Pixel(kEqGridX + 10, kEqGridY), kRed); // 20 Hz: about 0 dB
}

// A button that cannot be made leaves the editor missing: one message, no sliders, the same
// words, and every operation safe.
TEST_F(Editor, MissingEditorStillComputesTheWords) {
    ButtonSettings b = {};
    b.width = 10;
    b.height = 10;
    for (int i = 0; i < kButtonCapacity - 5; i++)
        ASSERT_TRUE(ButtonCreate(owner, &b)); // room for 5 of the editor's 11
    RecordedBoxes().clear();
    Start();
    EXPECT_EQ(EqEditorWindow(), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "Buttons Module");
    EXPECT_EQ(RecordedBoxes()[0].text,
              "Unable To Create A Button.Maximum Number Has Been Exceeded");
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(EqSectionAt(k)->ampSlider, nullptr);
        EXPECT_EQ(EqSectionAt(k)->qSlider, nullptr);
        ExpectWords(params.eq[k], -229424, 1073282974, 2147019895, 0);
    }
    EqSelectSection(-1);
    EXPECT_EQ(EqWindowShow(), 1);
    EqDrawResponse();
    EqOnRangeButton(nullptr, 3);
    EqOnRangeButton(nullptr, 0);
    EXPECT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(params.eq[0].gain, 0);
    // Without sliders, a range change takes the new range's creation value.
    EXPECT_EQ(EqSectionAt(0)->range, 0);
    EXPECT_EQ(EqSectionAt(0)->freqValue, kEqRange[0].initial);
}

} // namespace
