// The WAV file selector and the file commands on the offscreen platform: a hook runs once the
// dialog is shown and works it as an operator would (typing, picking entries, pressing buttons).
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "controls/timedisplay.h"
#include "platform/ui/dialog.h"
#include "settings/ui/folderbrowser.h"
#include "tests/audio_transport/transport_fixture.h"
#include "wavefile/fileboxes.h"
#include "wavefile/ui/selector.h"

// Runs the selector without an operator. The call to WaveFileSelect returns only once the dialog
// has closed, so a test stores its actions in onShown first and then calls Select; checks on the
// live dialog belong in that function, checks on the result after the call. The message hook
// answers questions meanwhile, from the answer field.
class SelectorTest : public TransportTest {
  public:
    std::function<void(QDialog *)> onShown;
    // Works the extension filter dialog, which opens while onShown is still running, so the two
    // functions nest.
    std::function<void(QDialog *)> onExtension;
    int shown = 0;
    int answer = IdYes;        // to Yes/No questions
    std::vector<int> released; // the release hook's calls

    void SetUp() override {
        TransportTest::SetUp();
        // This follows the base set-up, so a message hook installed there gives way to this one.
        MessageBoxSetHook(&SelectorTest::Answer, this);
        WaveFileSelectSetShownHook(&SelectorTest::Shown, this);
        ExtensionDialogSetShownHook(&SelectorTest::ExtensionShown, this);
        // The remembered folder belongs to the module and outlives a test; left alone, it would
        // become the starting folder of the next one.
        WaveFileDefaultPath()[0] = 0;
    }
    void TearDown() override {
        // The hooks carry a pointer to this fixture, so they are removed before it goes away.
        WaveFileSelectSetShownHook(nullptr, nullptr);
        ExtensionDialogSetShownHook(nullptr, nullptr);
        TransportTest::TearDown();
        // The main window took its children with it.
        inputTimeDisplay = outputTimeDisplay = nullptr;
        // These are globals, and would otherwise still point at destroyed boxes when the next test
        // starts.
        for (TextBoxHandle &b : fileBoxes)
            b = nullptr;
    }
    static int Answer(void *user, WindowHandle, const char *text, const char *caption,
                      int buttons) {
        auto *t = static_cast<SelectorTest *>(user);
        t->boxes.push_back(Box{caption, text});
        return buttons == MbYesNo ? t->answer : IdOk;
    }
    static void Shown(QWidget *dialog, void *user) {
        auto *t = static_cast<SelectorTest *>(user);
        t->shown++;
        // The test's function may already have closed the dialog, which is why visibility is
        // checked again before closing it.
        if (t->onShown) t->onShown(static_cast<QDialog *>(dialog));
        // A hook that leaves it open would block the test: close it as the close box does.
        if (dialog->isVisible()) dialog->close();
    }
    static void ExtensionShown(QWidget *dialog, void *user) {
        auto *t = static_cast<SelectorTest *>(user);
        if (t->onExtension) t->onExtension(static_cast<QDialog *>(dialog));
        if (dialog->isVisible()) dialog->close();
    }

    // Controls are looked up by object name, which is the control id in decimal. A missing edit
    // yields a marker text, so that a comparison with an empty string fails instead of passing by
    // accident.
    static QString Text(QDialog *d, int id) {
        QLineEdit *e = d->findChild<QLineEdit *>(QString::number(id));
        return e ? e->text() : QString("<missing>");
    }
    static void Type(QDialog *d, int id, const char *text) {
        // The edit must exist, as its pointer is used directly; the same holds for the button in
        // Press.
        d->findChild<QLineEdit *>(QString::number(id))->setText(text);
    }
    static void Press(QDialog *d, int id) {
        d->findChild<QPushButton *>(QString::number(id))->click();
    }
    static QStringList Entries(QDialog *d, int id) {
        QStringList all;
        QListWidget *list = d->findChild<QListWidget *>(QString::number(id));
        // A list that is not found counts as empty.
        for (int i = 0; list && i < list->count(); i++)
            all << list->item(i)->text();
        return all;
    }
    static void Pick(QDialog *d, int id, const QString &entry) {
        QListWidget *list = d->findChild<QListWidget *>(QString::number(id));
        QList<QListWidgetItem *> found = list->findItems(entry, Qt::MatchExactly);
        // A failed ASSERT leaves only this helper, so the calling test function carries on with
        // the old selection.
        ASSERT_EQ(found.size(), 1) << entry.toStdString();
        // Making the entry current is enough to work the dialog: a folder is entered and a file
        // name is copied to the edit, with no click or double click.
        list->setCurrentItem(found[0]);
    }

    // Passes the engine's own name and folder buffers, which the selector both reads and rewrites.
    // Tests therefore fill them before the call and inspect them after it.
    WaveFile *Select(WaveFile *current, int forOutput = 0) {
        char *name = forOutput ? outputFileName : inputFileName;
        char *folder = forOutput ? outputPath : inputPath;
        return WaveFileSelect(current, name, folder, forOutput, main,
                              forOutput ? "Output File Selection" : "Input File Selection");
    }
    // Joins caption and text so that one comparison covers the number, order and wording of all
    // boxes.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const Box &b : boxes)
            t.push_back(b.caption + ": " + b.text);
        return t;
    }
};

TEST_F(SelectorTest, FirstUseShowsTheDriveListInTheDialogsGeometry) {
    onShown = [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QString("Input File Selection"));
        // Sizes are given in dialog units and converted, so the expectation follows the font
        // instead of fixed pixels.
        EXPECT_EQ(d->size(), QSize(DialogUnitsX(402), DialogUnitsY(241)));
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(Text(d, WaveSelectPath), "");
        // The expected list is built from the machine's own state: the root, plus the home folder
        // when it exists and is not the root itself. Sorting matches the order in which the dialog
        // lists them.
        QStringList roots{"/"};
        const char *home = std::getenv("HOME");
        if (home && std::string(home) != "/" && std::filesystem::is_directory(home)) roots << home;
        roots.sort();
        EXPECT_EQ(Entries(d, WaveSelectFolders), roots);
        EXPECT_TRUE(Entries(d, WaveSelectFiles).isEmpty());
        QListWidget *files = d->findChild<QListWidget *>(QString::number(WaveSelectFiles));
        EXPECT_FALSE(files->isSortingEnabled());
        EXPECT_EQ(files->frameShape(), QFrame::NoFrame);
        QPushButton *quit = d->findChild<QPushButton *>(QString::number(WaveSelectQuit));
        // As the default button, Quit is what the Enter key presses.
        EXPECT_TRUE(quit->isDefault());
        EXPECT_EQ(quit->geometry(),
                  QRect(DialogUnitsX(205), DialogUnitsY(115), DialogUnitsX(50), DialogUnitsY(14)));
        Press(d, WaveSelectQuit);
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    EXPECT_EQ(shown, 1);
    // Quitting from the drive list remembers an empty folder, the same value that stands for the
    // drive list.
    EXPECT_STREQ(WaveFileDefaultPath(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SelectorTest, AVanishedRememberedFolderIsClearedEvenAfterQuit) {
    // This folder is never created, so the selector has to fall back to the drive list.
    std::strcpy(inputPath, (dir + "/gone").c_str());
    std::strcpy(inputFileName, "take.wav");
    onShown = [](QDialog *d) {
        EXPECT_EQ(Text(d, WaveSelectPath), "");
        EXPECT_EQ(Text(d, WaveSelectName), "take.wav");
        Press(d, WaveSelectQuit);
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    // The folder is cleared in the caller's buffer although Quit was pressed, while the file name
    // beside it stays.
    EXPECT_STREQ(inputPath, "");
    EXPECT_STREQ(inputFileName, "take.wav");
}

// The typed extension is replaced by the current filter's, so take1.aif opens take1.wav. The name
// that was really opened goes to the caller's buffer; the edit is left as typed.
TEST_F(SelectorTest, TypedAifOpensTheWavWhileTheEditKeepsWhatWasTyped) {
    MakeWave("take1.wav", 3, 10);
    std::strcpy(inputPath, dir.c_str());
    onShown = [](QDialog *d) {
        EXPECT_EQ(Entries(d, WaveSelectFiles), QStringList{"take1.wav"});
        Type(d, WaveSelectName, "take1.aif");
        Press(d, WaveSelectOpen);
        EXPECT_EQ(Text(d, WaveSelectName), "take1.aif");
        // A successful open ends the dialog by itself, with no further button.
        EXPECT_FALSE(d->isVisible());
    };
    WaveFile *f = Select(nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->fileName), Path("take1.wav"));
    EXPECT_EQ(f->writable, 0);
    EXPECT_STREQ(inputFileName, "take1.wav");
    EXPECT_STREQ(inputPath, dir.c_str());
    EXPECT_TRUE(boxes.empty());
    WaveFileClose(f, nullptr);
}

TEST_F(SelectorTest, CloseWithNoFileEndsTheDialogAndReturnsNull) {
    std::strcpy(inputPath, dir.c_str());
    std::strcpy(inputFileName, "kept.wav");
    onShown = [](QDialog *d) {
        Press(d, WaveSelectClose);
        EXPECT_FALSE(d->isVisible());
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    EXPECT_STREQ(inputFileName, "kept.wav"); // nothing was closed, so nothing is forgotten
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SelectorTest, CloseClosesTheCurrentFileAfterTheReleaseHook) {
    MakeWave("a.wav", 2, 1);
    WaveFile *a = WaveFileOpenInput(Path("a.wav").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    std::strcpy(inputPath, dir.c_str());
    std::strcpy(inputFileName, "a.wav");
    // The release hook takes a plain function without a user pointer, so the lambda cannot
    // capture; what it shares with the test has to be static. Both values are set again below
    // because statics keep their contents if the test is repeated.
    static WaveFile *seen;
    static int openWhenReleased;
    seen = a;
    openWhenReleased = 0;
    WaveFileSelectSetReleaseHook([](int forOutput) {
        EXPECT_EQ(forOutput, 0);
        // A nonzero handle means the file is still open. The result is stored here and checked
        // after the dialog has ended.
        openWhenReleased = seen->handle != 0;
    });
    onShown = [](QDialog *d) {
        Press(d, WaveSelectClose);
        EXPECT_EQ(Text(d, WaveSelectName), "");
    };
    EXPECT_EQ(Select(a), nullptr);
    // The hook is global and would also run in later tests, where seen points at a file of this
    // one.
    WaveFileSelectSetReleaseHook(nullptr);
    EXPECT_EQ(openWhenReleased, 1) << "the hook runs while the file is still open";
    // Closing sets the handle to 0 but leaves the object readable, which this check relies on.
    EXPECT_EQ(a->handle, 0);
    EXPECT_STREQ(inputFileName, "");
}

TEST_F(SelectorTest, OpenOfAMissingFileAnsweredNoKeepsTheDialogAndThePreviousFile) {
    MakeWave("a.wav", 2, 1);
    WaveFile *a = WaveFileOpenOutput(Path("a.wav").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    std::strcpy(outputPath, dir.c_str());
    std::strcpy(outputFileName, "a.wav");
    // The fixture answers Yes unless told otherwise, and Yes would create the file.
    answer = IdNo;
    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "missing");
        Press(d, WaveSelectOpen);
        EXPECT_TRUE(d->isVisible());
        Press(d, WaveSelectQuit);
    };
    // With the question declined and the dialog quit, the selector hands back the file it was
    // given, still open.
    EXPECT_EQ(Select(a, 1), a);
    EXPECT_NE(a->handle, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("missing.wav")));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Wave File Module: File Does Not Exist.\r\nDo You Want To Create It?"});
    EXPECT_STREQ(outputFileName, "a.wav");
    WaveFileClose(a, nullptr);
}

TEST_F(SelectorTest, OpenAnsweredYesCreatesTheNewOutputFileAndClosesTheOldOne) {
    MakeWave("a.wav", 2, 1);
    WaveFile *a = WaveFileOpenOutput(Path("a.wav").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    std::strcpy(outputPath, dir.c_str());
    // The answer stays at its default, Yes, so the question about the missing file leads to its
    // creation.
    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "new");
        Press(d, WaveSelectOpen);
    };
    WaveFile *f = Select(a, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, a);
    EXPECT_EQ(a->handle, 0) << "the old file is closed";
    EXPECT_EQ(std::string(f->fileName), Path("new.wav"));
    EXPECT_EQ(f->writable, 1);
    // An empty recording holds 58 bytes up to the audio and the 12-byte list chunk behind it: 58 +
    // 12 = 70.
    EXPECT_EQ(std::filesystem::file_size(Path("new.wav")), 70u);
    EXPECT_STREQ(outputFileName, "new.wav");
    WaveFileClose(f, nullptr);
}

// Each press leaves out just one thing, so each message can be told apart: first a folder without
// a name, then a name without a folder.
TEST_F(SelectorTest, ErrorsWithoutPathOrNameKeepTheDialog) {
    std::strcpy(inputPath, dir.c_str());
    onShown = [](QDialog *d) {
        Press(d, WaveSelectOpen); // empty name
        EXPECT_TRUE(d->isVisible());
        Press(d, WaveSelectUp);
        Press(d, WaveSelectUp);
        // The depth of the scratch folder varies, so Up is pressed until the path is empty. Up
        // from the root leads to the drive list, which ends the loop.
        while (!Text(d, WaveSelectPath).isEmpty())
            Press(d, WaveSelectUp);
        Type(d, WaveSelectName, "x");
        Press(d, WaveSelectOpen); // the drive list: no folder shown
        EXPECT_TRUE(d->isVisible());
        Press(d, WaveSelectQuit);
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Wave File Module: Error.No File Specified",
                                                 "Wave File Module: Error: No Path"}));
}

TEST_F(SelectorTest, QuitRemembersTheShownFolderForTheNextCall) {
    std::filesystem::create_directories(dir + "/sub/deeper");
    std::strcpy(inputPath, dir.c_str());
    onShown = [this](QDialog *d) {
        // Only direct subfolders are listed; deeper appears once sub has been entered.
        EXPECT_EQ(Entries(d, WaveSelectFolders), QStringList{"sub"});
        Pick(d, WaveSelectFolders, "sub");
        EXPECT_EQ(Text(d, WaveSelectPath).toStdString(), dir + "/sub");
        EXPECT_EQ(Entries(d, WaveSelectFolders), QStringList{"deeper"});
        Press(d, WaveSelectQuit);
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    // Quit stores the shown folder in the module's default path, not in the caller's buffer.
    EXPECT_EQ(std::string(WaveFileDefaultPath()), dir + "/sub");
    EXPECT_STREQ(inputPath, dir.c_str()) << "Quit leaves the caller's folder";

    // With the caller's folder empty, the next dialog starts from the remembered one.
    inputPath[0] = 0;
    onShown = [this](QDialog *d) {
        EXPECT_EQ(Text(d, WaveSelectPath).toStdString(), dir + "/sub");
        Press(d, WaveSelectUp);
        EXPECT_EQ(Text(d, WaveSelectPath).toStdString(), dir);
        d->close(); // the close box remembers it too
    };
    EXPECT_EQ(Select(nullptr), nullptr);
    EXPECT_EQ(std::string(WaveFileDefaultPath()), dir);
}

// Walks down and up across the root, where joining needs care: tmp below / must give /tmp with a
// single slash, and Up must pass /tmp, then /, then the empty path of the drive list.
TEST_F(SelectorTest, FromTheDriveListTheRootItselfBecomesThePath) {
    onShown = [](QDialog *d) {
        Pick(d, WaveSelectFolders, "/");
        EXPECT_EQ(Text(d, WaveSelectPath), "/");
        EXPECT_TRUE(Entries(d, WaveSelectFolders).contains("tmp"));
        Pick(d, WaveSelectFolders, "tmp");
        EXPECT_EQ(Text(d, WaveSelectPath), "/tmp");
        Press(d, WaveSelectUp);
        EXPECT_EQ(Text(d, WaveSelectPath), "/");
        Press(d, WaveSelectUp);
        EXPECT_EQ(Text(d, WaveSelectPath), "");
        EXPECT_TRUE(Entries(d, WaveSelectFolders).contains("/"));
        Press(d, WaveSelectQuit);
    };
    Select(nullptr);
}

// The file being chosen is the one already open for output. The selector reports the clash, stays
// open and does not close the current file, so Quit still returns it.
TEST_F(SelectorTest, ChoosingTheOpenFileAgainIsAShareErrorAndKeepsIt) {
    MakeWave("out.wav", 2, 1);
    WaveFile *out = WaveFileOpenOutput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(out, nullptr);
    std::strcpy(outputPath, dir.c_str());
    onShown = [](QDialog *d) {
        Pick(d, WaveSelectFiles, "out.wav");
        EXPECT_EQ(Text(d, WaveSelectName), "out.wav");
        Press(d, WaveSelectOpen);
        EXPECT_TRUE(d->isVisible());
        Press(d, WaveSelectQuit);
    };
    EXPECT_EQ(Select(out, 1), out);
    EXPECT_NE(out->handle, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Wave File Module: File Share Error"});
    WaveFileClose(out, nullptr);
}

TEST_F(SelectorTest, TheFilterListsOtherFilesAndRefusesUnusableExtensions) {
    MakeWave("a.wav", 1, 1);
    // The upper-case extension shows that the filter ignores case: aif has to list b.AIF.
    std::filesystem::copy_file(Path("a.wav"), Path("b.AIF"));
    std::strcpy(inputPath, dir.c_str());
    onExtension = [](QDialog *e) {
        EXPECT_EQ(e->windowTitle(), QString("Change Extension Filter"));
        EXPECT_FALSE(e->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(e->size(), QSize(DialogUnitsX(187), DialogUnitsY(46)));
        EXPECT_EQ(Text(e, 1001), "wav");
        // The refused entries match the expected messages in order: four letters are too long, an
        // empty text is no extension, and a slash or a star is not usable in one.
        for (const char *refused : {"aiff", "", "a/b", "*"}) {
            Type(e, 1001, refused);
            Press(e, 103);
            EXPECT_TRUE(e->isVisible()) << refused;
        }
        Type(e, 1001, "aif");
        Press(e, 103);
    };
    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "typed");
        Press(d, WaveSelectFilter);
        EXPECT_EQ(Entries(d, WaveSelectFiles), QStringList{"b.AIF"});
        // Changing the filter also empties the name typed before it.
        EXPECT_EQ(Text(d, WaveSelectName), "");
        Press(d, WaveSelectQuit);
    };
    Select(nullptr);
    EXPECT_STREQ(WaveFileExtension(), "aif");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Wave File Module: Extension Too Long",
                                                 "Wave File Module: No Extension",
                                                 "Wave File Module: Extension Not Usable",
                                                 "Wave File Module: Extension Not Usable"}));
    // The extension is shared by the whole program, so it is put back for the tests that follow.
    std::strcpy(WaveFileExtension(), "wav");
}

// The commands test the transport state before they open anything: the message appears, shown
// stays 0, and the return value is still 1.
TEST_F(SelectorTest, TheCommandWhilePlayingOrRecordingOnlyShowsItsMessage) {
    Remember(1, MakeWave("out.wav", 0, 0));
    ASSERT_EQ(Start(), 1);
    Click(0); // PLAY
    ASSERT_EQ(transportState, Playing);
    EXPECT_EQ(SelectInputFile(main), 1);
    // Playback is stopped first so that the second command is tried in the recording state alone.
    Click(1); // STOP
    Click(2); // RECORD
    ASSERT_EQ(transportState, Recording);
    EXPECT_EQ(SelectOutputFile(main), 1);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Zorvane: Can Not Do This While Playing Or Recording",
                                        "Zorvane: Can Not Do This While Playing Or Recording"}));
}

TEST_F(SelectorTest, TheInputCommandReplacesTheEnginesInputFile) {
    MakeWave("a.wav", 2, 1);
    MakeWave("b.wav", 2, 1);
    Remember(0, "a.wav");
    ASSERT_EQ(Start(), 1);
    // Kept to prove below that quitting leaves the very same object in place, not a reopened one.
    WaveFile *a = inputFile;
    ASSERT_NE(a, nullptr);
    onShown = [](QDialog *d) { Press(d, WaveSelectQuit); };
    SelectInputFile(main);
    EXPECT_EQ(inputFile, a) << "leaving the selector keeps the file";
    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "b");
        Press(d, WaveSelectOpen);
    };
    SelectInputFile(main);
    ASSERT_NE(inputFile, nullptr);
    EXPECT_EQ(std::string(inputFile->fileName), Path("b.wav"));
    EXPECT_STREQ(inputFileName, "b.wav");
    onShown = [](QDialog *d) { Press(d, WaveSelectClose); };
    SelectInputFile(main);
    // Close in the selector returns null, and the command passes that on to the engine along with
    // an emptied name.
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_STREQ(inputFileName, "");
    EXPECT_TRUE(boxes.empty());
}

// With the main window's file boxes and time displays: the box shows the file chosen, or the
// side's text when none is open, and the display is bound to what the engine now uses.
TEST_F(SelectorTest, TheCommandsSetTheFileBoxesAndRebindTheTimeDisplays) {
    // The display module is initialised before any display is created.
    ASSERT_EQ(TimeDisplayInit(nullptr, EngineLock(), "", &sampleRate), 1);
    ASSERT_EQ(FileBoxesCreate(main), 1);
    inputTimeDisplay = TimeDisplayCreate(410, 45, 377, 25, "Input Timer", main, InputDisplay);
    outputTimeDisplay = TimeDisplayCreate(410, 74, 377, 25, "Output Timer", main, OutputDisplay);
    ASSERT_NE(outputTimeDisplay, nullptr);
    // Reads the text back from the control itself, so the whole way from the command to the screen
    // is covered.
    auto box = [](int side) {
        char text[kPathCapacity];
        FileBoxGetText(side, text, sizeof text);
        return std::string(text);
    };
    MakeWave("in.wav", 2, 1);
    ASSERT_EQ(Start(), 1);
    std::strcpy(inputPath, dir.c_str());
    std::strcpy(outputPath, dir.c_str());

    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "in");
        Press(d, WaveSelectOpen);
    };
    SelectInputFile(main);
    ASSERT_NE(inputFile, nullptr);
    EXPECT_EQ(box(InputFileBox), Path("in.wav"));
    // The display holds the file's pointer, so it must follow each change of the engine's file.
    EXPECT_EQ(inputTimeDisplay->file, inputFile);

    onShown = [](QDialog *d) {
        Type(d, WaveSelectName, "take.aif");
        Press(d, WaveSelectOpen); // answered Yes: a new file
    };
    SelectOutputFile(main);
    ASSERT_NE(outputFile, nullptr);
    EXPECT_EQ(box(OutputFileBox), Path("take.wav"));
    EXPECT_EQ(outputTimeDisplay->file, outputFile);

    onShown = [](QDialog *d) {
        // Checked inside the dialog, because the moment matters: a display still bound after the
        // close would go on using a closed file.
        EXPECT_NE(outputTimeDisplay->file, nullptr);
        Press(d, WaveSelectClose);
        EXPECT_EQ(outputTimeDisplay->file, nullptr) << "unbound by the time the file is closed";
    };
    SelectOutputFile(main);
    EXPECT_EQ(outputFile, nullptr);
    // After the command the output box shows this text, not the one used after an engine start.
    EXPECT_EQ(box(OutputFileBox), kNoOutputFileText);
    onShown = [](QDialog *d) { Press(d, WaveSelectClose); };
    SelectInputFile(main);
    EXPECT_EQ(box(InputFileBox), kNoInputFileText);
    EXPECT_EQ(inputTimeDisplay->file, nullptr);

    onShown = [](QDialog *d) { Press(d, WaveSelectQuit); };
    SelectInputFile(main);
    EXPECT_EQ(box(InputFileBox), kNoInputFileText) << "leaving it changes nothing";
    // One question in the whole run: opening the existing input, closing and quitting show no box.
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Wave File Module: File Does Not Exist.\r\nDo You Want To Create It?"});
}
