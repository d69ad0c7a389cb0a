// The device selection dialog on the test devices and the offscreen platform: a hook runs once
// the dialog is shown, inspects it and closes it the way an operator would.
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "audio/devicedialog.h"
#include "platform/ui/dialog.h"
#include "tests/audio_transport/transport_fixture.h"

class DeviceDialogTest : public TransportTest {
  public:
    std::function<void(QDialog *)> onShown;
    int shown = 0;

    void SetUp() override {
        TransportTest::SetUp();
        DeviceDialogSetShownHook(&DeviceDialogTest::Shown, this);
    }
    void TearDown() override {
        DeviceDialogSetShownHook(nullptr, nullptr);
        DeviceDialogSetListSource(nullptr);
        TransportTest::TearDown();
    }
    static void Shown(QWidget *dialog, void *user) {
        auto *t = static_cast<DeviceDialogTest *>(user);
        t->shown++;
        if (t->onShown) t->onShown(static_cast<QDialog *>(dialog));
        // A hook that leaves it open would block the test: close it as the close box does.
        if (dialog->isVisible()) dialog->close();
    }
    static QWidget *Control(QDialog *d, int id) {
        return d->findChild<QWidget *>(QString::number(id));
    }
    static QListWidget *List(QDialog *d, int id) {
        return d->findChild<QListWidget *>(QString::number(id));
    }
    static QString Text(QDialog *d, int id) {
        QLineEdit *e = d->findChild<QLineEdit *>(QString::number(id));
        return e ? e->text() : QString("<missing>");
    }
    static int Checked(QDialog *d, int id) {
        QRadioButton *r = d->findChild<QRadioButton *>(QString::number(id));
        return r && r->isChecked();
    }
    static void ClickControl(QDialog *d, int id) {
        QWidget *w = Control(d, id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    static std::vector<std::string> Entries(QListWidget *list) {
        std::vector<std::string> names;
        for (int i = 0; list && i < list->count(); i++)
            names.push_back(list->item(i)->text().toStdString());
        return names;
    }
    // The engine runs on the test capture device (it is the block step's clock here).
    static int Running() { return captureOpen && outputOpen && WaveTestIsStarted(1); }
};

static QRect Units(int x, int y, int w, int h) {
    return QRect(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(w), DialogUnitsY(h));
}

// Opening stops the engine and closes the files; closing without a change restarts it and
// reopens the remembered files from their beginnings, with the transport stopped.
TEST_F(DeviceDialogTest, OpenAndCloseWithoutChangesRestartsAndReopensTheFiles) {
    Remember(0, MakeWave("in.wav", 10, 1));
    Remember(1, MakeWave("out.wav", 3, 50));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(inputFile, nullptr);
    WaveFileSkipBlocks(inputFile, 4);
    WaveFileSkipBlocks(outputFile, 2);

    onShown = [&](QDialog *d) {
        EXPECT_FALSE(captureOpen || outputOpen);
        EXPECT_EQ(inputFile, nullptr);
        EXPECT_EQ(outputFile, nullptr);
        EXPECT_EQ(transportState, Stopped);
        EXPECT_EQ(d->windowTitle(), QString("Device Selection"));
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->size(), QSize(DialogUnitsX(285), DialogUnitsY(235)));
        const struct {
            int id, x, y, w, h;
        } layout[] = {
            {DeviceCloseButton, 50, 190, 50, 14},  {DeviceInputName, 5, 5, 130, 12},
            {DeviceInputList, 5, 20, 130, 160},    {DeviceOutputName, 150, 5, 130, 12},
            {DeviceOutputList, 150, 20, 130, 160}, {DeviceRate44100, 175, 200, 60, 8},
            {DeviceRate48000, 175, 215, 60, 8},
        };
        for (const auto &c : layout) {
            QWidget *w = Control(d, c.id);
            ASSERT_NE(w, nullptr) << c.id;
            EXPECT_EQ(w->geometry(), Units(c.x, c.y, c.w, c.h)) << c.id;
        }
        QGroupBox *group = d->findChild<QGroupBox *>();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QString("Sample Rate"));
        EXPECT_EQ(group->geometry(), Units(150, 185, 130, 45));
        QPushButton *close = d->findChild<QPushButton *>(QString::number(DeviceCloseButton));
        EXPECT_EQ(close->text(), QString("&Close"));
        EXPECT_TRUE(close->isDefault());

        EXPECT_TRUE(Checked(d, DeviceRate44100));
        EXPECT_FALSE(Checked(d, DeviceRate48000));
        EXPECT_EQ(Entries(List(d, DeviceInputList)),
                  (std::vector<std::string>{"Test Capture 1", "Null Device"}));
        EXPECT_EQ(Entries(List(d, DeviceOutputList)),
                  (std::vector<std::string>{"Test Output 1", "Null Device"}));
        EXPECT_EQ(List(d, DeviceInputList)->currentRow(), 0);
        EXPECT_EQ(List(d, DeviceOutputList)->currentRow(), 0);
        EXPECT_EQ(Text(d, DeviceInputName), QString("Test Capture 1"));
        EXPECT_EQ(Text(d, DeviceOutputName), QString("Test Output 1"));
        ClickControl(d, DeviceCloseButton);
        EXPECT_FALSE(d->isVisible());
    };
    EXPECT_EQ(DevicesCommand(main), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(Running());
    EXPECT_EQ(WaveTestCalls(1, WaveTestOpOpen), 2);
    EXPECT_EQ(sampleRate, 44100);
    EXPECT_EQ(inputDevice, 0);
    EXPECT_EQ(outputDevice, 0);
    ASSERT_NE(inputFile, nullptr);
    ASSERT_NE(outputFile, nullptr);
    EXPECT_EQ(Block(inputFile), 0);
    EXPECT_EQ(Block(outputFile), 0);
    EXPECT_EQ(transportState, Stopped);
    EXPECT_EQ(Lamp(TransportStopButton), Down);
    EXPECT_EQ(Step(), 0);
    Click(TransportPlayButton);
    EXPECT_EQ(Step(), 1);
    EXPECT_TRUE(boxes.empty());
}

// There is no cancel: the button, the close box and Esc all apply the choices and restart.
TEST_F(DeviceDialogTest, EveryWayOfClosingAppliesTheChoicesAndRestarts) {
    enum Way { CloseButton, CloseBox, Escape };
    for (int way : {CloseButton, CloseBox, Escape}) {
        SCOPED_TRACE(way);
        sampleRate = 44100;
        outputDevice = 0;
        ASSERT_EQ(Start(), 1);
        onShown = [&](QDialog *d) {
            List(d, DeviceOutputList)->setCurrentRow(1);
            EXPECT_EQ(Text(d, DeviceOutputName), QString("Null Device"));
            EXPECT_EQ(outputDevice, 0); // not before the dialog closes
            ClickControl(d, DeviceRate48000);
            EXPECT_TRUE(Checked(d, DeviceRate48000));
            EXPECT_FALSE(Checked(d, DeviceRate44100));
            EXPECT_EQ(sampleRate, 44100);
            if (way == CloseButton) ClickControl(d, DeviceCloseButton);
            if (way == CloseBox) d->close();
            if (way == Escape) QTest::keyClick(d, Qt::Key_Escape);
            EXPECT_FALSE(d->isVisible());
        };
        DevicesCommand(main);
        EXPECT_EQ(sampleRate, 48000);
        EXPECT_EQ(outputDevice, 1);
        EXPECT_EQ(inputDevice, 0);
        EXPECT_TRUE(captureOpen && outputOpen);
        EXPECT_FALSE(WaveTestIsOpen(0)); // the output went to the Null Device
        StreamStop(main);
    }
    EXPECT_TRUE(boxes.empty());
}

// Any configured rate but 44100 shows "48000" checked, and closing makes it 48000.
TEST_F(DeviceDialogTest, ConfiguredRateOtherThan44100Shows48000Checked) {
    for (int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        sampleRate = rate;
        onShown = [&](QDialog *d) {
            EXPECT_TRUE(Checked(d, DeviceRate48000));
            EXPECT_FALSE(Checked(d, DeviceRate44100));
        };
        DevicesCommand(main);
        EXPECT_EQ(sampleRate, 48000);
        EXPECT_TRUE(Running());
    }
}

// At the new rate the remembered 44100 files fail the WAV module's header check: live input and
// no output file.
TEST_F(DeviceDialogTest, SwitchingTo48000RefusesThe44100FilesAndFallsBackToLiveInput) {
    Remember(0, MakeWave("in.wav", 10, 1));
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(inputFile, nullptr);
    onShown = [&](QDialog *d) {
        ClickControl(d, DeviceRate48000);
        ClickControl(d, DeviceCloseButton);
    };
    DevicesCommand(main);
    EXPECT_EQ(sampleRate, 48000);
    EXPECT_TRUE(Running());
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_EQ(outputFile, nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    for (const Box &b : boxes) {
        EXPECT_EQ(b.caption, "Wave File Module");
        EXPECT_EQ(b.text.rfind("Wave Header Format Incorrect\r\n", 0), 0u) << b.text;
    }
    Click(TransportPlayButton);
    EXPECT_EQ(Step(42), 42); // the capture device's block
    // The files themselves are left as they were.
    EXPECT_EQ(FileStamps("in.wav").size(), 10u);
}

// A stored index beyond its list (a device removed) or negative becomes 0.
TEST_F(DeviceDialogTest, SavedIndexBeyondTheListSelectsTheFirstDevice) {
    inputDevice = 5;
    outputDevice = -1;
    EXPECT_EQ(Start(), 0); // the devices of the configuration are not there
    ASSERT_FALSE(boxes.empty());
    boxes.clear();
    onShown = [&](QDialog *d) {
        EXPECT_EQ(inputDevice, 0);
        EXPECT_EQ(outputDevice, 0);
        EXPECT_EQ(List(d, DeviceInputList)->count(), 2);
        EXPECT_EQ(List(d, DeviceInputList)->currentRow(), 0);
        EXPECT_EQ(List(d, DeviceOutputList)->currentRow(), 0);
        EXPECT_EQ(Text(d, DeviceInputName), QString("Test Capture 1"));
        EXPECT_EQ(Text(d, DeviceOutputName), QString("Test Output 1"));
    };
    DevicesCommand(main);
    EXPECT_EQ(inputDevice, 0);
    EXPECT_EQ(outputDevice, 0);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DeviceDialogTest, RefusedWhilePlayingOrRecording) {
    Remember(1, MakeWave("out.wav", 0, 0));
    for (int which : {TransportPlayButton, TransportRecordButton}) {
        SCOPED_TRACE(which);
        ASSERT_EQ(Start(), 1);
        Click(which);
        TransportState before = transportState;
        ASSERT_NE(before, Stopped);
        boxes.clear();
        EXPECT_EQ(DevicesCommand(main), 1);
        EXPECT_EQ(shown, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zorvane");
        EXPECT_EQ(boxes[0].text, "Enter 'STOP' Before Trying To Change Devices");
        EXPECT_EQ(transportState, before);
        EXPECT_TRUE(Running());
        EXPECT_NE(outputFile, nullptr);
        Click(TransportStopButton); // stopped, the engine's stop closes both files
        StreamStop(main);
    }
}

// With no device in either list the dialog ends at once and the engine stays stopped.
TEST_F(DeviceDialogTest, NoDevicesShowsTheMessageAndTheEngineStaysStopped) {
    Remember(0, MakeWave("in.wav", 10, 1));
    ASSERT_EQ(Start(), 1);
    static const DeviceListSource none = {
        [](int) { return 0; },
        [](int, int, char *, int) { return 0; },
    };
    DeviceDialogSetListSource(&none);
    EXPECT_EQ(DevicesCommand(main), 1);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zorvane");
    EXPECT_EQ(boxes[0].text, "No Audio Devices Present");
    EXPECT_FALSE(captureOpen || outputOpen);
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_EQ(Lamp(TransportStopButton), Down);
}
