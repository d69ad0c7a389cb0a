// The main window: frame, grooves and captions, menu and help commands, the accelerator, the
// fixed size, and the whole start-up and exit of ProgramMain with placement.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/config.h"
#include "app/ui/help.h"
#include "app/ui/mainwindow.h"
#include "app/ui/panels.h"
#include "app/ui/program.h"
#include "audio/devicedialog.h"
#include "audio/engine.h"
#include "controls/button.h"
#include "controls/cpumeter.h"
#include "controls/meter.h"
#include "controls/slider.h"
#include "controls/switch.h"
#include "controls/timedisplay.h"
#include "dsp/controltable.h"
#include "platform/core/screen.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"
#include "wavefile/fileboxes.h"
#include "wavefile/wavefile.h"

static const Colour kGray = Rgb(192, 192, 192);
static const Colour kBlack = Rgb(0, 0, 0);
static const Colour kWhite = Rgb(255, 255, 255);
static const int kScreen[2] = {1000, 800};

static std::string ReadFile(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ProcessorCheck, NeedsMmxAndConditionalMoves) {
    UiTestStart();
    const uint32_t mmx = 1u << 23, cmov = 1u << 15;
    struct {
        uint32_t edx;
        int result;
        const char *text;
    } cases[] = {
        {0, 0, "MMX Instructions Not Available On This Processor.\r\nThis Program Cannot Run"},
        {cmov, 0, "MMX Instructions Not Available On This Processor.\r\nThis Program Cannot Run"},
        {mmx, 0, "CMOV Instructions Not Available On This Processor.\r\nThis Program Cannot Run"},
        {mmx | cmov | 1, 1, nullptr},
    };
    for (const auto &c : cases) {
        RecordedBoxes().clear();
        EXPECT_EQ(ProcessorCheckFlags(c.edx), c.result);
        if (!c.text) {
            EXPECT_TRUE(RecordedBoxes().empty());
            continue;
        }
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0].text, c.text);
        EXPECT_EQ(RecordedBoxes()[0].caption, "Zorvane");
        EXPECT_EQ(RecordedBoxes()[0].owner, nullptr);
    }
    EXPECT_EQ(ProcessorCheck(), 1); // this machine runs the program
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        UiLoadAccelerators();
        // One main window for the suite: each holds 41 sliders and its panels' push buttons,
        // whose tables would fill if every test made another.
        if (!mainWindow) {
            ASSERT_TRUE(MeterInit(nullptr, nullptr, "ZRV1.INI"));
            ASSERT_TRUE(ButtonInit(nullptr));
            ASSERT_TRUE(SwitchInit(nullptr, nullptr, "ZRV1.INI"));
            ASSERT_TRUE(SliderInit(nullptr, nullptr, "ZRV1.INI"));
            ASSERT_TRUE(ControlTableInit(nullptr, nullptr, "ZRV1.INI"));
            ASSERT_EQ(PanelClassesInit(4096, nullptr, nullptr, &sampleRate, "ZRV1.INI"), 1);
            ASSERT_TRUE(MainWindowRegister());
            ASSERT_TRUE(MainWindowCreate(30, 40));
        }
        WindowShow(mainWindow, ShowRestore);
        WindowUpdate(mainWindow);
        s = WindowSurface(mainWindow);
    }
    // The window stays: destroying it would run the exit order, which the Program tests cover.
    void TearDown() override { UiProcessEvents(); }
    Colour At(int x, int y) { return SurfaceGetPixel(s, x, y); }
    int Blacks(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += At(x, y) == kBlack;
        return n;
    }
    SurfaceHandle s = nullptr;
};

TEST_F(MainWindow, ClientAreaIsFixedBelowTheMenu) {
    int w = 0, h = 0;
    WindowClientSize(mainWindow, &w, &h);
    EXPECT_EQ(w, kMainClientWidth);
    EXPECT_EQ(h, kMainClientHeight);
    QWidget *top = WindowTopWidget(mainWindow);
    QWidget *client = WindowClientWidget(mainWindow);
    QMenuBar *bar = top->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(client->y(), bar->height());
    EXPECT_EQ(top->windowTitle(), "Zorvane");
    QSize before = top->size();
    top->resize(1000, 700); // dragging the frame
    EXPECT_EQ(top->size(), before);
    EXPECT_EQ(top->minimumSize(), top->maximumSize());
    WindowRect r;
    ASSERT_TRUE(WindowGetRect(mainWindow, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
}

TEST_F(MainWindow, FrameAndGroovesAreAtTheirRows) {
    const int W = kMainClientWidth, H = kMainClientHeight;
    // Outer frame: light, dark, dark, light from the edge inwards, on every side.
    const Colour ring[4] = {kWhite, kBlack, kBlack, kWhite};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(At(i, 300), ring[i]) << i;
        EXPECT_EQ(At(W - 1 - i, 300), ring[i]) << i;
        EXPECT_EQ(At(400, i), ring[i]) << i;
        EXPECT_EQ(At(400, H - 1 - i), ring[i]) << i;
        EXPECT_EQ(At(W - 1 - i, H - 1 - i), ring[i]) << i; // the corners close
    }
    EXPECT_EQ(At(4, 300), kGray);
    // Top and middle grooves.
    const struct {
        int y;
        Colour c;
    } rows[] = {{33, kGray},   {34, kWhite},  {35, kBlack},  {36, kBlack},
                {37, kWhite},  {38, kGray},   {103, kGray},  {104, kWhite},
                {105, kBlack}, {106, kBlack}, {107, kWhite}, {108, kGray}};
    for (const auto &r : rows)
        EXPECT_EQ(At(400, r.y), r.c) << r.y;
    // Vertical grooves: light, dark, dark, light from x; gray beside them.
    for (int x : {87, 174, 261, 614, 701}) {
        EXPECT_EQ(At(x - 1, 300), kGray) << x;
        EXPECT_EQ(At(x, 300), kWhite) << x;
        EXPECT_EQ(At(x + 1, 300), kBlack) << x;
        EXPECT_EQ(At(x + 2, 300), kBlack) << x;
        EXPECT_EQ(At(x + 3, 300), kWhite) << x;
        EXPECT_EQ(At(x + 4, 300), kGray) << x;
        EXPECT_EQ(At(x + 2, H - 3), kBlack) << x; // the longest dark line reaches H - 3
        EXPECT_EQ(At(x, H - 5), kWhite) << x;
    }
}

TEST_F(MainWindow, ColumnCaptionsSitAtTheirPositions) {
    const struct {
        const char *text;
        int x;
    } captions[] = {{"Input", 29},           {"EQ", 123},      {"AGC", 204},
                    {"4 Band Limiter", 391}, {"Limiter", 636}, {"Output", 723}};
    for (const auto &c : captions) {
        int w = 8 * (int)std::strlen(c.text);
        EXPECT_GT(Blacks(c.x, 113, c.x + w, 129), 4 * (int)std::strlen(c.text)) << c.text;
        EXPECT_EQ(Blacks(c.x - 4, 113, c.x, 129), 0) << c.text;
        EXPECT_EQ(Blacks(c.x + w, 113, c.x + w + 3, 129), 0) << c.text;
    }
    EXPECT_EQ(At(29, 112), kGray); // transparent background: gray around the letters
}

TEST_F(MainWindow, MenuCarriesTheCommandsAndHelpAnswers) {
    QMenuBar *bar = WindowTopWidget(mainWindow)->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    QList<QAction *> items = bar->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "&Devices");
    EXPECT_EQ(items[1]->text(), "&Settings");
    EXPECT_EQ(items[2]->text(), "&CPU Usage");
    EXPECT_EQ(items[3]->text(), "&Help");
    ASSERT_TRUE(items[3]->menu());
    QList<QAction *> help = items[3]->menu()->actions();
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help[0]->text(), "&About");
    EXPECT_EQ(help[1]->text(), "&Help File");
    help[0]->trigger();
    help[1]->trigger();
    // "&Devices" runs the device dialog (stopped): closed as soon as it is shown.
    DeviceDialogSetShownHook([](QWidget *dialog, void *) { dialog->close(); }, nullptr);
    items[0]->trigger();
    DeviceDialogSetShownHook(nullptr, nullptr);
    StreamStop(mainWindow); // the dialog restarted the engine; no device may outlive the test
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_EQ(RecordedBoxes()[0].text, HelpAboutText());
    EXPECT_EQ(RecordedBoxes()[1].text, HelpFileText());
    for (const RecordedBox &b : RecordedBoxes()) {
        EXPECT_EQ(b.caption, "Zorvane");
        EXPECT_EQ(b.owner, mainWindow);
        EXPECT_EQ(b.buttons, MbOk);
    }
    // In the build tree the help is the source folder's README, named by its full path.
    const std::string readme = HelpReadmePath();
    ASSERT_FALSE(readme.empty());
    EXPECT_TRUE(std::filesystem::exists(readme)) << readme;
    EXPECT_NE(std::string(HelpAboutText()).find(readme), std::string::npos);
    EXPECT_NE(std::string(HelpFileText()).find(readme), std::string::npos);
}

TEST_F(MainWindow, EscapeAndQDoNothingInTheMainWindow) {
    QWidget *client = WindowClientWidget(mainWindow);
    QTest::keyClick(client, Qt::Key_Escape);
    QTest::keyClick(client, Qt::Key_Q);
    QTest::keyClick(WindowTopWidget(mainWindow), Qt::Key_Escape);
    EXPECT_TRUE(WindowIsVisible(mainWindow));
    EXPECT_TRUE(WindowExists(mainWindow));
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(WindowSendCommand(mainWindow, CmdHide), 1); // taken, and ignored
}

TEST_F(MainWindow, OffscreenPictureForLooking) {
    QImage image = WindowTopWidget(mainWindow)->grab().toImage();
    EXPECT_EQ(image.width(), kMainClientWidth);
    EXPECT_TRUE(image.save(ZRV_SCRATCH "/main-window-offscreen.png"));
}

// The whole program once: start-up with a placement, the message loop, the close box, and the
// exit order, checked through the engine's stop notification and the file it leaves.
static std::string iniAtStop;
static void AtStop(void *) {
    iniAtStop = ReadFile("ZRV1.INI");
}

static void RunProgramOnce(WindowRect *placed) {
    static const EngineStatusHooks hooks = {nullptr, nullptr, nullptr, nullptr,
                                            nullptr, AtStop,  nullptr};
    iniAtStop = "(the stop was not seen)";
    ScreenSetProvider(FixedScreen, (void *)kScreen);
    QTimer::singleShot(300, [placed] {
        EngineSetStatusHooks(&hooks); // in place of the program's table, installed at start-up
        WindowGetRect(mainWindow, placed);
        WindowClose(mainWindow); // the close box
    });
    EXPECT_EQ(ProgramMain(nullptr, nullptr, "", 1), 1);
}

TEST(Program, StartsAtTheSavedPlacementAndSavesItAtExitAfterStopping) {
    UiTestStart();
    {
        std::ofstream ini("ZRV1.INI");
        ini << "[GENERAL]\nX=5\nY=7\n";
    }
    WindowRect placed = {};
    RunProgramOnce(&placed);
    EXPECT_EQ(placed.left, 50);     // 5 % of 1000
    EXPECT_EQ(placed.top, 56);      // 7 % of 800
    EXPECT_EQ(mainWindow, nullptr); // destroyed by the close box
    // At the stop nothing had been saved yet; afterwards the placement keys are there.
    EXPECT_NE(iniAtStop.find("X=5\n"), std::string::npos) << iniAtStop; // the stop was seen
    EXPECT_EQ(iniAtStop.find("Status"), std::string::npos) << iniAtStop;
    EXPECT_EQ(iniAtStop.find("WAVEFILE MODULE"), std::string::npos) << iniAtStop;
    std::string ini = ReadFile("ZRV1.INI");
    for (const char *key : {"X=5\n", "Y=7\n", "Width=", "Height=", "Status=1\n", "SampleRate="})
        EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
    EXPECT_NE(ini.find("[WAVEFILE MODULE]"), std::string::npos);
}

TEST(Program, WithoutAConfigurationTheWindowOpensAtTenPercent) {
    UiTestStart();
    std::remove("ZRV1.INI");
    WindowRect placed = {};
    RunProgramOnce(&placed);
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 80);
    EXPECT_NE(ReadFile("ZRV1.INI").find("X=10\n"), std::string::npos);
}

static int AnswerYes(void *, WindowHandle, const char *, const char *, int buttons) {
    return buttons == MbYesNo ? IdYes : IdOk;
}

TEST(Program, ExitingWhileStoppedClosesBothFiles) {
    UiTestStart();
    std::remove("ZRV1.INI");
    std::remove("take.wav");
    MessageBoxSetHook(AnswerYes, nullptr); // "create the output file?"
    static WaveFile *in, *out;
    QTimer::singleShot(200, [] {
        EnterCriticalSection(&programLock);
        in = inputFile = WaveFileOpenInput(ZRV_TESTDATA "/audio/solo_piano_44k.wav", mainWindow);
        out = outputFile = WaveFileOpenOutput(ZRV_SCRATCH "/take.wav", mainWindow);
        LeaveCriticalSection(&programLock);
    });
    WindowRect placed = {};
    RunProgramOnce(&placed);
    ASSERT_TRUE(in);
    ASSERT_TRUE(out);
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_EQ(outputFile, nullptr);
    EXPECT_EQ(in->handle, 0); // the slots are free again
    EXPECT_EQ(out->handle, 0);
    EXPECT_EQ(ReadFile(ZRV_SCRATCH "/take.wav").substr(0, 4), "RIFF");
}

// The engine's start fills the file boxes and the block steps feed the CPU meter; "&CPU Usage"
// brings the meter up, and the two time displays sit beside the boxes.
TEST(Program, TheStatusDisplaysFollowTheEngine) {
    UiTestStart();
    std::remove("ZRV1.INI");
    ScreenSetProvider(FixedScreen, (void *)kScreen);
    static std::string inputText, outputText;
    static int measured, meterShown;
    static QRect inputTimer, outputTimer;
    QTimer::singleShot(400, [] {
        char text[kPathCapacity];
        FileBoxGetText(InputFileBox, text, sizeof text);
        inputText = text;
        FileBoxGetText(OutputFileBox, text, sizeof text);
        outputText = text;
        EnterCriticalSection(&programLock);
        measured = CpuMeterGetState().count + CpuMeterGetState().lastMean;
        LeaveCriticalSection(&programLock);
        if (inputTimeDisplay && outputTimeDisplay) {
            inputTimer = WindowClientWidget(inputTimeDisplay->window)->parentWidget()->geometry();
            outputTimer = WindowClientWidget(outputTimeDisplay->window)->parentWidget()->geometry();
        }
        WindowSendCommand(mainWindow, CmdCpuUsage);
        meterShown = WindowIsVisible(CpuMeterWindow());
        WindowClose(mainWindow);
    });
    EXPECT_EQ(ProgramMain(nullptr, nullptr, "", 1), 1);
    EXPECT_EQ(inputText, "Using Wave In As Input");
    EXPECT_EQ(outputText, "No File Selected");
    EXPECT_GT(measured, 0); // the Null Device's block steps were measured
    EXPECT_EQ(meterShown, 1);
    EXPECT_EQ(inputTimer, QRect(410, 45, 377, 25));
    EXPECT_EQ(outputTimer, QRect(410, 74, 377, 25));
    EXPECT_TRUE(RecordedBoxes().empty());
}
