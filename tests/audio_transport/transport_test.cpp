// The transport on the test devices: what each button does to the state, the files and the lamps.
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#include "platform/ui/qtwindow.h"
#include "platform/ui/window.h"
#include "tests/audio_transport/transport_fixture.h"
#include "tests/support/files.h"

enum {
    PLAY = TransportPlayButton,
    STOP = TransportStopButton,
    RECORD = TransportRecordButton,
    PAUSE = TransportPauseButton,
    REV = TransportRevButton,
    FWD = TransportFwdButton
};

TEST_F(TransportTest, CreatesTheRowWithStopDownAndTheFileButtonsSendCommands) {
    struct Row {
        const char *text;
        int x, y;
        Colour lamp;
        int kind, mode, repeat;
    };
    const Colour green = Rgb(0, 255, 0), red = Rgb(255, 0, 0);
    const Row rows[kTransportButtons] = {
        {"PLAY", 5, 5, green, Latching, OnPress, 0},
        {"STOP", 91, 6, green, Latching, OnPress, 0},
        {"RECORD", 176, 6, red, Latching, OnPress, 0},
        {"PAUSE", 261, 6, green, Toggle, OnPress, 0},
        {"REV", 346, 6, green, Momentary, OnPressAndRelease, 1},
        {"FWD", 431, 6, green, Momentary, OnPressAndRelease, 1},
    };
    for (int i = 0; i < kTransportButtons; i++) {
        SCOPED_TRACE(rows[i].text);
        const ButtonSettings &s = transportButtons[i]->settings;
        EXPECT_STREQ(s.text, rows[i].text);
        EXPECT_EQ(s.x, rows[i].x);
        EXPECT_EQ(s.y, rows[i].y);
        EXPECT_EQ(s.width, 80);
        EXPECT_EQ(s.height, 25);
        EXPECT_EQ(s.hasLamp, 1);
        EXPECT_EQ(s.lampColour, rows[i].lamp);
        EXPECT_EQ(s.kind, rows[i].kind);
        EXPECT_EQ(s.callbackMode, rows[i].mode);
        EXPECT_EQ(s.autoRepeat, rows[i].repeat);
        if (rows[i].repeat) {
            EXPECT_EQ(s.repeatMs, 5);
        }
        EXPECT_EQ(Lamp(i), i == STOP ? Down : Up);
    }

    // The standard push buttons beside the file boxes hand their commands to the main window.
    QList<QPushButton *> buttons = WindowClientWidget(main)->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    const struct {
        const char *text;
        int y, command;
    } files[] = {{"Input", 45, 1}, {"Output", 74, 2}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.text);
        QPushButton *b = buttons[0]->text() == f.text ? buttons[0] : buttons[1];
        EXPECT_EQ(b->text(), QString(f.text));
        EXPECT_EQ(b->geometry(), QRect(8, f.y, 80, 25));
        commands.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(commands, std::vector<int>{f.command});
    }
}

// STOP cuts the take at the last block written and rewinds: the next take overwrites the file
// from its start and the file keeps only that take.
TEST_F(TransportTest, StopAfterRecordingCutsAndRewindsSoOnlyTheLatestTakeRemains) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(outputFile, nullptr);

    Click(RECORD); // armed, paused: nothing is written yet
    EXPECT_EQ(transportState, Recording);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(Lamp(STOP), Up);
    EXPECT_EQ(Lamp(RECORD), Down);
    EXPECT_EQ(Lamp(PAUSE), Down);
    EXPECT_EQ(Step(99), 99); // live input is monitored
    EXPECT_EQ(Block(outputFile), 0);

    Click(PAUSE);
    EXPECT_EQ(paused, 0);
    for (int16_t s = 101; s <= 105; s++)
        Step(s);
    EXPECT_EQ(Block(outputFile), 5);
    Click(STOP);
    EXPECT_EQ(transportState, Stopped);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(Block(outputFile), 0);
    EXPECT_EQ(Blocks(outputFile), 5);
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(Lamp(STOP), Down);
    EXPECT_EQ(Lamp(RECORD), Up);
    EXPECT_EQ(Lamp(PAUSE), Up);
    Step(55); // stopped: nothing written

    Click(RECORD);
    Click(PAUSE);
    Step(201);
    Step(202);
    Click(STOP);
    EXPECT_EQ(Blocks(outputFile), 2);
    ASSERT_EQ(StreamStop(main), 1); // closes the file, writing its sizes
    EXPECT_EQ(FileStamps("out.wav"), (std::vector<int>{201, 202}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, PlayAfterStopStartsTheInputFileFromItsBeginning) {
    Remember(0, MakeWave("in.wav", 10, 1));
    ASSERT_EQ(Start(), 1);
    ASSERT_NE(inputFile, nullptr);
    Click(PLAY);
    EXPECT_EQ(transportState, Playing);
    EXPECT_EQ(Lamp(PLAY), Down);
    EXPECT_EQ(Lamp(STOP), Up);
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(Step(), 3);
    Click(PLAY); // pressed again while playing: stays down
    EXPECT_EQ(Lamp(PLAY), Down);
    EXPECT_EQ(transportState, Playing);
    Click(STOP);
    EXPECT_EQ(transportState, Stopped);
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(Lamp(STOP), Down);
    EXPECT_EQ(Block(inputFile), 0);
    EXPECT_EQ(Step(), 0); // stopped: silence
    Click(STOP);          // stopped already: nothing changes
    EXPECT_EQ(Lamp(STOP), Down);
    Click(PLAY);
    EXPECT_EQ(Step(), 1);
}

// RECORD without an output file, or while playing, changes nothing but its own lamp.
TEST_F(TransportTest, RecordWithoutOutputFileOrWhilePlayingIsRefused) {
    for (int withOutput = 0; withOutput < 2; withOutput++) {
        SCOPED_TRACE(withOutput ? "playing, with an output file" : "stopped, no output file");
        StreamStop(main);
        outputFileName[0] = 0;
        if (withOutput) Remember(1, MakeWave("out.wav", 0, 0));
        ASSERT_EQ(Start(), 1);
        if (withOutput) Click(PLAY);
        TransportState before = transportState;
        Click(RECORD);
        EXPECT_EQ(transportState, before);
        EXPECT_EQ(Lamp(RECORD), Up);
        EXPECT_EQ(paused, 0);
        EXPECT_EQ(Lamp(PLAY), withOutput ? Down : Up);
        EXPECT_EQ(Lamp(STOP), withOutput ? Up : Down);
        EXPECT_EQ(Lamp(PAUSE), Up);
        if (outputFile) {
            EXPECT_EQ(Block(outputFile), 0);
        }
    }
}

TEST_F(TransportTest, RecordWhileRecordingPutsItsLampOutAndRecordingGoesOn) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    Click(RECORD);
    Click(PAUSE);
    Step(1);
    Click(RECORD);
    EXPECT_EQ(Lamp(RECORD), Up);
    EXPECT_EQ(transportState, Recording);
    Click(PLAY); // playing cannot start while recording
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(transportState, Recording);
    Step(2);
    Step(3);
    EXPECT_EQ(Block(outputFile), 3);
    ASSERT_EQ(StreamStop(main), 1);
    EXPECT_EQ(FileStamps("out.wav"), (std::vector<int>{1, 2, 3}));
}

// REV and FWD wind only a file that is being played.
TEST_F(TransportTest, RevAndFwdDoNothingUnlessPlayingAFile) {
    enum Case { StoppedWithFile, RecordingWithFile, PlayingLive };
    for (int c : {StoppedWithFile, RecordingWithFile, PlayingLive}) {
        SCOPED_TRACE(c);
        StreamStop(main);
        inputFileName[0] = outputFileName[0] = 0;
        if (c != PlayingLive) Remember(0, MakeWave("in.wav", 400, 1));
        if (c == RecordingWithFile) Remember(1, MakeWave("out.wav", 0, 0));
        ASSERT_EQ(Start(), 1);
        if (inputFile) WaveFileSkipBlocks(inputFile, 200);
        if (c == RecordingWithFile) {
            Click(RECORD);
            Click(PAUSE);
        }
        if (c == PlayingLive) Click(PLAY);
        for (int which : {REV, FWD}) {
            Press(which);
            TransportRewind(transportButtons[REV], 0); // as a repeat would
            TransportForward(transportButtons[FWD], 0);
            Release(which);
        }
        if (inputFile) {
            EXPECT_EQ(Block(inputFile), 200);
        }
        EXPECT_EQ(revStepCount, 0u);
        EXPECT_EQ(fwdStepCount, 0u);
        EXPECT_EQ(Lamp(REV), Up);
        EXPECT_EQ(Lamp(FWD), Up);
    }
}

// A held REV or FWD: the press and the first 14 repeats move 50 blocks, every later repeat 150;
// winding stops at either end; a new press starts again at 50.
TEST_F(TransportTest, HeldWindingSteps50Then150AndStopsAtTheEnds) {
    const long total = 1200;
    Remember(0, MakeWave("in.wav", int(total), 1));
    ASSERT_EQ(Start(), 1);
    Click(PLAY);
    // Distance from the starting end after each call of a hold: 15 x 50, then 150 a repeat.
    std::vector<long> moved;
    for (long k = 1; k <= 15; k++)
        moved.push_back(50 * k);
    for (long m : {900, 1050, 1200, 1200})
        moved.push_back(m);

    for (int which : {REV, FWD}) {
        SCOPED_TRACE(which == REV ? "REV" : "FWD");
        const int dir = which == REV ? -1 : 1;
        const long from = which == REV ? total : 0;
        unsigned &count = which == REV ? revStepCount : fwdStepCount;
        ButtonCallback call = which == REV ? TransportRewind : TransportForward;
        WaveFileSeek(inputFile, which == REV ? 0xFFFFFFFFu : 0);
        Press(which); // the press is the first step; each direct call below is one repeat
        EXPECT_EQ(ButtonGetState(transportButtons[which]), Pressed);
        for (size_t k = 0; k < moved.size(); k++) {
            if (k) call(transportButtons[which], 0);
            EXPECT_EQ(Block(inputFile), from + dir * moved[k]) << "call " << k + 1;
        }
        EXPECT_EQ(count, 15u);
        Release(which);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(Block(inputFile), total - from); // the release itself does not move

        // At the far end: FWD has left the file at its end, which plays silence; REV at the
        // start, which plays the first block.
        EXPECT_EQ(Step(), which == REV ? 1 : 0);

        // A new press starts again with 50.
        WaveFileSeek(inputFile, which == REV ? 0xFFFFFFFFu : 0);
        Press(which);
        EXPECT_EQ(Block(inputFile), from + dir * 50);
        Release(which);
    }
}

// The real 5 ms auto-repeat of a held REV, through the event loop: whole 50-block steps, and
// nothing more after the release.
TEST_F(TransportTest, HeldRevRepeatsThroughTheTimerUntilReleased) {
    Remember(0, MakeWave("in.wav", 1200, 1));
    ASSERT_EQ(Start(), 1);
    Click(PLAY);
    WaveFileSeek(inputFile, 0xFFFFFFFFu);
    Press(REV);
    for (int i = 0; i < 3000 && Block(inputFile) > 1200 - 150; i++)
        QTest::qWait(1);
    Release(REV);
    long at = Block(inputFile);
    EXPECT_LE(at, 1200 - 150) << "at least three steps while held";
    EXPECT_EQ((1200 - at) % 50, 0);
    EXPECT_EQ(revStepCount, 0u);
    QTest::qWait(30);
    EXPECT_EQ(Block(inputFile), at);
}

TEST_F(TransportTest, PauseThenPlayGivesSilenceUntilPauseIsReleased) {
    Remember(0, MakeWave("in.wav", 10, 1));
    ASSERT_EQ(Start(), 1);
    Click(PAUSE);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(Lamp(PAUSE), Down);
    Click(PLAY);
    EXPECT_EQ(transportState, Playing);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Block(inputFile), 0);
    Click(PAUSE);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(Lamp(PAUSE), Up);
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 2);
}

// Status point E: whatever the transport showed, a stop of the engine shows the stopped state.
TEST_F(TransportTest, StreamStopShowsTheStoppedLamps) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    Click(RECORD);
    ASSERT_EQ(Lamp(PAUSE), Down);
    ASSERT_EQ(StreamStop(main), 1);
    EXPECT_EQ(Lamp(PLAY), Up);
    EXPECT_EQ(Lamp(STOP), Down);
    EXPECT_EQ(Lamp(RECORD), Up);
    EXPECT_EQ(Lamp(PAUSE), Up);
    EXPECT_EQ(transportState, Stopped);
    EXPECT_EQ(paused, 0);
}

// The main window's creation fails when a transport button cannot be made: TransportCreate
// stops at the first one and says so (the button module has shown its message).
TEST_F(TransportTest, CreateFailsAtTheFirstButtonThatCannotBeMade) {
    ButtonSettings s = {};
    s.width = s.height = 10;
    for (int i = 0; i < kButtonCapacity - kTransportButtons - 3; i++)
        ASSERT_NE(ButtonCreate(main, &s), nullptr);
    EXPECT_EQ(TransportCreate(main), 0);
    EXPECT_NE(transportButtons[RECORD], nullptr);
    EXPECT_EQ(transportButtons[PAUSE], nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Buttons Module");
    EXPECT_EQ(boxes[0].text, "Unable To Create A Button.Maximum Number Has Been Exceeded");
}

// RECORD arms paused: a STOP, or the exit, before PAUSE is released ends a take that wrote
// nothing, and the file keeps every byte of the audio it held.
TEST_F(TransportTest, RecordThenStopBeforePauseLeavesTheFileAsItWas) {
    Remember(1, MakeWave("out.wav", 10, 300));
    const std::string before = GetFile(Path("out.wav"));
    for (int exitInstead : {0, 1}) {
        SCOPED_TRACE(exitInstead);
        ASSERT_EQ(Start(), 1);
        ASSERT_NE(outputFile, nullptr);
        Click(RECORD);
        EXPECT_EQ(paused, 1);
        Step(11);
        Step(12);
        if (exitInstead) {
            ASSERT_EQ(StreamStop(main), 1);
        } else {
            Click(STOP);
            EXPECT_EQ(Blocks(outputFile), 10);
            EXPECT_EQ(GetFile(Path("out.wav")), before);
            ASSERT_EQ(StreamStop(main), 1);
        }
        EXPECT_EQ(GetFile(Path("out.wav")), before);
    }
    EXPECT_EQ(FileStamps("out.wav").size(), 10u);
    EXPECT_TRUE(boxes.empty());
}

// After STOP the take is a complete file at once, while the program keeps it open; the close at
// exit changes no byte of it.
TEST_F(TransportTest, AfterStopTheTakeReadsAtOnce) {
    Remember(1, MakeWave("out.wav", 8, 300));
    ASSERT_EQ(Start(), 1);
    Click(RECORD);
    Click(PAUSE);
    for (int16_t s = 41; s <= 43; s++)
        Step(s);
    Click(STOP);
    EXPECT_EQ(FileStamps("out.wav"), (std::vector<int>{41, 42, 43}));
    const std::string stopped = GetFile(Path("out.wav"));
    ASSERT_EQ(StreamStop(main), 1);
    EXPECT_EQ(GetFile(Path("out.wav")), stopped);
    EXPECT_TRUE(boxes.empty());
}

// A write that fails (here a file-size limit standing in for a full disk) is told to the
// operator once, from the user-interface thread; the recording state and its lamps stay.
TEST_F(TransportTest, AFailedRecordingWriteIsToldOnceAndTheStateStays) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    Click(RECORD);
    Click(PAUSE);
    Step(1);
    Step(2);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit capped = saved;
    capped.rlim_cur = 58 + 3 * kBlockBytes;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    for (int16_t s = 3; s <= 8; s++)
        Step(s);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    Step(9); // room again, but this take writes no more
    EXPECT_TRUE(boxes.empty()) << "not from the block step";
    QTest::qWait(500);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Wave File Module");
    EXPECT_EQ(boxes[0].text, kWaveFileWriteFailedText);
    EXPECT_EQ(transportState, Recording);
    EXPECT_EQ(Lamp(RECORD), Down);
    EXPECT_EQ(Blocks(outputFile), 3);
    Click(STOP);
    EXPECT_EQ(FileStamps("out.wav"), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(StreamStop(main), 1);
    EXPECT_EQ(boxes.size(), 1u);
}
