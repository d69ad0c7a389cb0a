// Settings files through the program's own controls, on the offscreen platform: the words a
// file gives equal the windowless loader's (zorvane-render's), the Parts' clamps and switch
// rule, what a save writes and keeps, damaged files, and the selector's start-up, commands and
// folder browser.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

#include "app/core/config.h"
#include "app/ui/mainwindow.h"
#include "app/ui/panels.h"
#include "controls/button.h"
#include "controls/meter.h"
#include "controls/slider.h"
#include "controls/switch.h"
#include "dsp/catalogue.h"
#include "dsp/controltable.h"
#include "eq/editor/editor.h"
#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "settings/selector/selector.h"
#include "settings/selector/settings.h"
#include "settings/ui/folderbrowser.h"
#include "tests/platform_ui/ui_test.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace {

const int kScreen[2] = {1280, 1024};

// Returns the path so that a file can be written and loaded in one expression.
std::string Put(const std::string &path, const std::string &text) {
    PutFile(path, text);
    return path;
}

// An unknown key fails the test but still returns 0, a valid index, so the caller's table access
// stays in bounds.
int Row(const char *key) {
    for (int i = 0; i < ControlTableCount(); i++)
        if (!strcmp(controlTable[i].keyName, key)) return i;
    ADD_FAILURE() << "no row " << key;
    return 0;
}

std::string Read(const std::string &path, const char *section, const char *key) {
    char out[260];
    ProfileReadString(section, key, "<missing>", out, sizeof out, path.c_str());
    return out;
}

// The dialog's widgets carry their control id in decimal as object name. They are looked up afresh
// at each use because Restart destroys the dialog and makes another.
QLineEdit *Edit(int id) {
    return SettingsSelectorDialog()->findChild<QLineEdit *>(QString::number(id));
}
QListWidget *List(int id) {
    return SettingsSelectorDialog()->findChild<QListWidget *>(QString::number(id));
}
std::string Text(int id) {
    return Edit(id)->text().toStdString();
}
// Entries come in the order shown, so comparing the vectors checks the order as well as the names.
std::vector<std::string> Entries(int id) {
    std::vector<std::string> out;
    QListWidget *l = List(id);
    for (int i = 0; i < l->count(); i++)
        out.push_back(l->item(i)->text().toStdString());
    return out;
}

// The program's main window, made once: it holds every slider, switch and EQ section.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        ScreenSetProvider(FixedScreen, const_cast<int *>(kScreen));
        dir = FreshTestDir();
        // Cases run in one process share the window and also configPath, which is set only here.
        // State that a case changes in the window's controls therefore carries over to the next
        // one.
        if (!mainWindow) {
            // Each case's own configuration file: the cases may run side by side.
            snprintf(configPath, sizeof configPath, "%s/ZRV1.INI", dir.c_str());
            ASSERT_TRUE(MeterInit(nullptr, nullptr, configPath));
            ASSERT_TRUE(ButtonInit(nullptr));
            ASSERT_TRUE(SwitchInit(nullptr, nullptr, configPath));
            ASSERT_TRUE(SliderInit(nullptr, nullptr, configPath));
            ASSERT_TRUE(ControlTableInit(nullptr, nullptr, configPath));
            ASSERT_EQ(PanelClassesInit(4096, nullptr, nullptr, &sampleRate, configPath), 1);
            ASSERT_TRUE(MainWindowRegister());
            ASSERT_TRUE(MainWindowCreate(30, 40));
        }
        // A case that destroys the selector must create it again before it ends, or the next case
        // stops here.
        ASSERT_TRUE(SettingsSelectorDialog());
        // Message boxes are counted from zero in each case.
        RecordedBoxes().clear();
    }
    // Handles events still queued, so they do not run in the middle of the next case.
    void TearDown() override { UiProcessEvents(); }

    // The same file through zorvane-render: every word of the processing parameters it prints,
    // in the record's order.
    std::vector<int32_t> Rendered(const std::string &path) {
        // The section selected in the program is passed on because selecting a section can
        // redesign its EQ words; with another section the two sides could differ for the same
        // file.
        const std::string cmd = std::string(ZRV_RENDER) + " --settings '" + path + "' --section " +
                                std::to_string(EqCurrentSectionIndex()) +
                                " --print-parameters 2>/dev/null";
        std::vector<int32_t> words;
        FILE *out = popen(cmd.c_str(), "r");
        // An empty result then fails the size check in ExpectSameWords.
        if (!out) return words;
        char line[256];
        // The number after the first '=' is taken, so a line ending in "=-561915" adds -561915.
        // Lines without '=' are skipped.
        while (fgets(line, sizeof line, out))
            if (const char *eq = strchr(line, '=')) words.push_back(int32_t(atol(eq + 1)));
        pclose(out);
        return words;
    }
    // Compares the live parameters, so it must run after path is loaded and before any control is
    // moved. The record is read as a row of 32-bit words, and the size check comes first so that
    // the loop stays inside both.
    void ExpectSameWords(const std::string &path) {
        const std::vector<int32_t> rendered = Rendered(path);
        const int32_t *a = reinterpret_cast<const int32_t *>(&processingParameters);
        ASSERT_EQ(rendered.size(), sizeof processingParameters / 4) << path;
        for (size_t i = 0; i < rendered.size(); i++)
            EXPECT_EQ(a[i], rendered[i]) << path << ": word " << i;
    }
    // Runs the selector's start-up again with the configuration file holding these keys.
    void Restart(const char *folder, const char *file, const char *extension = nullptr) {
        // Destroying comes first because it writes the selector's own keys to configPath. Removing
        // the file afterwards leaves just the keys written below, and a null extension leaves that
        // key absent. A failed ASSERT here returns from the helper only, not from the calling
        // case.
        SettingsSelectorDestroy();
        remove(configPath);
        ProfileWriteString("GENERAL", "Settings Path", folder, configPath);
        ProfileWriteString("GENERAL", "Settings File", file, configPath);
        if (extension) ProfileWriteString("GENERAL", "Settings Extension", extension, configPath);
        ASSERT_TRUE(SettingsSelectorCreate(mainWindow));
    }
    std::string dir;
};

// Section 1 asks for values past the ends: range 9 becomes 7, amp -12 becomes -10, and Freq 80 is
// then cut to 20 because the limit is that of the clamped range 7. Section 3 is left out to show
// the defaults.
TEST_F(Settings, ClampsOfTheFormat) {
    const std::string path = Put(dir + "/clamps.set", "[CONTROLS]\n"
                                                      "AGC Attack Control=99\n"
                                                      "AGC Decay Control=\n"
                                                      "Comp Drive1=-2147483648\n"
                                                      "[SWITCHES]\n"
                                                      "EQ Bypass=true\n"
                                                      "AGC Bypass=FALSE\n"
                                                      "Comp Bypass=false\n"
                                                      "Limit Bypass=\n"
                                                      "[Parametric EQ Section 1]\n"
                                                      "Range=9\nAmp=-12\nQ=150\nFreq=80\n"
                                                      "[Parametric EQ Section 2]\n"
                                                      "Range=4\nAmp=3\nQ=5\nFreq=80\n");
    SettingsLoad(path.c_str());
    const EqSection *s1 = EqSectionAt(0), *s2 = EqSectionAt(1), *s3 = EqSectionAt(2);
    EXPECT_EQ(s1->range, 7);
    EXPECT_EQ(s1->amp, -10);
    EXPECT_EQ(s1->qValue, 100); // Q 150 loads as 100
    EXPECT_EQ(s1->freqValue, 20);
    EXPECT_EQ(s2->range, 4);
    EXPECT_EQ(s2->qValue, 10);    // Q 5 loads as 10
    EXPECT_EQ(s2->freqValue, 20); // Freq 80 in range 4 loads as 20 (2 kHz)
    EXPECT_EQ(s3->range, 0);      // absent: range 0, 0 dB, Q 1.0, 80 Hz
    EXPECT_EQ(s3->qValue, 10);
    EXPECT_EQ(s3->freqValue, 80);
    // The slider itself must have moved, not just the section's stored value.
    EXPECT_EQ(SliderGetValue(s1->freqSliders[7]), 20);
    EXPECT_EQ(SliderGetValue(s2->qSlider), 10);

    const int attack = Row("AGC Attack Control");
    // 99 is above the range and goes to the maximum; the empty decay value below gives the initial
    // value instead, and the most negative 32-bit number gives the drive's minimum.
    EXPECT_EQ(SliderGetValue(controlTable[attack].slider), controlTable[attack].maximum);
    const int decay = Row("AGC Decay Control");
    EXPECT_EQ(SliderGetValue(controlTable[decay].slider), controlTable[decay].initialValue);
    const int drive = Row("Comp Drive1");
    EXPECT_EQ(SliderGetValue(controlTable[drive].slider), controlTable[drive].minimum);

    // Only "FALSE" exactly keeps a stage in; the switch's face follows its flag.
    EXPECT_EQ(processingParameters.eqBypass, 1);
    EXPECT_EQ(processingParameters.agcBypass, 0);
    EXPECT_EQ(processingParameters.compBypass, 1);
    EXPECT_EQ(processingParameters.limitBypass, 1);
    // Row 0 belongs to the EQ switch, bypassed here, so its button is up; row 1 belongs to the AGC
    // switch, which is in, so its button is down.
    EXPECT_EQ(ButtonGetState(switchTable[0].button), Up);
    EXPECT_EQ(ButtonGetState(switchTable[1].button), Down);
    ExpectSameWords(path);

    // The selected section shows only the Freq slider of its loaded range.
    EqWindowShow();
    EqSection *cur = EqCurrentSection();
    ASSERT_TRUE(cur);
    // Exactly one slider may be visible, the one whose index equals the section's range.
    for (int r = 0; r < kEqRangeCount; r++)
        EXPECT_EQ(WindowIsVisible(cur->freqSliders[r]->window), r == cur->range) << r;
    // Hides the editor again, since later cases share the window.
    WindowShow(EqEditorWindow(), ShowHide);
}

// Every file of the test data, and damaged ones, give the program the renderer's words.
TEST_F(Settings, SameWordsAsTheRenderer) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20261223);
    std::string junk(1 << 16, '\0');
    for (char &c : junk)
        c = char(random());
    std::string crlf = "[CONTROLS]\r\nAGC Attack Control=7\r\nOutput Level Control=-3\r\n"
                       "[SWITCHES]\r\nComp Bypass=TRUE\r\n[Parametric EQ Section 3]\r\n"
                       "Range=5\r\nAmp=4\r\nQ=33\r\nFreq=41\r\n";
    // Numbers that do not fit in 32 bits: about a million nines, long negative ones, and
    // 2147483648, one more than the largest int32_t.
    const std::string huge = "[CONTROLS]\nAGC Attack Control=" + std::string(1 << 20, '9') +
                             "\nComp Gain2=-99999999999999999999\n[Parametric EQ Section 2]\n"
                             "Range=2147483648\nAmp=-99999999999\nQ=" +
                             std::string(300, '7') + "\nFreq=-5\n";
    // Besides the stored presets, the list holds random bytes, CRLF line ends, keys before any
    // section header, and a byte-order mark in front of the first header.
    const std::string files[] = {
        std::string(ZRV_TESTDATA) + "/settings/defaults.set",
        std::string(ZRV_TESTDATA) + "/settings/ends.set",
        std::string(ZRV_TESTDATA) + "/settings/everyday.set",
        std::string(ZRV_TESTDATA) + "/settings/extremes.set",
        Put(dir + "/junk.set", junk),
        Put(dir + "/crlf.set", crlf),
        Put(dir + "/huge.set", huge),
        Put(dir + "/nosections.set", "AGC Attack Control=5\nRange=3\n"),
        Put(dir + "/bom.set", "\xEF\xBB\xBF" + crlf),
    };
    // The files are loaded one after another without a reset, while the renderer is a new process
    // each time. A value left over from the previous file would show as a differing word.
    for (const std::string &f : files) {
        SettingsLoad(f.c_str());
        // The range is checked separately, because the program and the renderer could agree on a
        // value outside it.
        for (int i = 0; i < ControlTableCount(); i++) {
            const int32_t v = SliderGetValue(controlTable[i].slider);
            EXPECT_GE(v, controlTable[i].minimum) << f;
            EXPECT_LE(v, controlTable[i].maximum) << f;
        }
        ExpectSameWords(f);
    }
}

// A file saved by a Windows editor starts with a byte-order mark; its first section counts.
TEST_F(Settings, ByteOrderMarkDoesNotHideTheFirstSection) {
    const std::string path = Put(dir + "/bom.set", "\xEF\xBB\xBF[CONTROLS]\r\n"
                                                   "AGC Attack Control=7\r\n");
    // Loading an empty file first puts the attack back to its initial 16, so the 7 below can only
    // come from the marked file.
    SettingsLoad(Put(dir + "/reset.set", "").c_str());
    SettingsLoad(path.c_str());
    EXPECT_EQ(SliderGetValue(controlTable[Row("AGC Attack Control")].slider), 7);
    ExpectSameWords(path);
    // A save keeps the mark and the file's line ends.
    ASSERT_TRUE(SettingsSave(path.c_str()));
    const std::string text = GetFile(path);
    // The 15 characters are the 3 bytes of the mark, 10 of "[CONTROLS]" and the 2 of the line end.
    EXPECT_EQ(text.compare(0, 15, "\xEF\xBB\xBF[CONTROLS]\r\n"), 0);
    // The file had no such section, so the save added it, and with CRLF like the lines already
    // there.
    EXPECT_EQ(text.find("\n[SWITCHES]\r\n") != std::string::npos, true);
}

TEST_F(Settings, TheLongKeyIsWrittenWholeAndReadEitherWay) {
    // The whole key has 32 characters. The files below also use a form without the final "l", 31
    // characters long, which counts when the whole key is absent.
    const char *whole = "Limiter Secondary Attack Control";
    const int row = Row(whole);
    SettingsLoad(Put(dir + "/cut.set", "[CONTROLS]\nLimiter Secondary Attack Contro=7\n").c_str());
    EXPECT_EQ(SliderGetValue(controlTable[row].slider), 7);
    ExpectSameWords(dir + "/cut.set"); // the renderer reads it so too
    // The cut key stands first in the file, so the 9 shows that the choice goes by the name and
    // not by the order.
    SettingsLoad(Put(dir + "/both.set", "[CONTROLS]\nLimiter Secondary Attack Contro=7\n"
                                        "Limiter Secondary Attack Control=9\n")
                     .c_str());
    EXPECT_EQ(SliderGetValue(controlTable[row].slider), 9); // the whole key wins
    ExpectSameWords(dir + "/both.set");

    const std::string saved = dir + "/saved.set";
    ASSERT_TRUE(SettingsSave(saved.c_str()));
    EXPECT_EQ(Read(saved, "CONTROLS", whole), "9");
    // The saved file is new, so a cut key found in it could only have been written by the save.
    EXPECT_EQ(GetFile(saved).find("Contro=") == std::string::npos, true);
}

// A save writes the sections in order into a new file, replaces values in place in an old one
// and keeps whatever else it holds; nothing is left beside it.
TEST_F(Settings, SaveWritesTheFormatAndKeepsForeignLines) {
    // Puts the controls and switches at their defaults, which the literal texts below rely on: 0
    // for the left input level and FALSE for the switches.
    SettingsLoad(Put(dir + "/reset.set", "").c_str());
    const std::string fresh = dir + "/fresh.set";
    ASSERT_TRUE(SettingsSave(fresh.c_str()));
    const std::string text = GetFile(fresh);
    // 39 characters: 11 for the header line, 27 for the first key's line and the "I" that begins
    // the next key.
    EXPECT_EQ(text.compare(0, 39, "[CONTROLS]\nInput Level Control Left=0\nI"), 0) << text;
    // Each header but the first is searched with the newline before it, so it must start a line.
    const size_t controls = text.find("[CONTROLS]"), switches = text.find("\n[SWITCHES]\n"),
                 eq1 = text.find("\n[Parametric EQ Section 1]\nRange="),
                 eq3 = text.find("\n[Parametric EQ Section 3]\n");
    EXPECT_LT(controls, switches);
    EXPECT_LT(switches, eq1);
    EXPECT_LT(eq1, eq3);
    // find returns npos, the largest size_t, for a missing text. The comparisons above fail if one
    // of the first three sections is missing, but would pass without the last, so that one needs
    // its own check.
    EXPECT_NE(eq3, std::string::npos);
    EXPECT_NE(text.find("EQ Bypass=FALSE\nAGC Bypass=FALSE\n"), std::string::npos);
    int keys = 0;
    // Each comparison adds 1 when the key is in the file and 0 when it reads as "<missing>".
    for (int i = 0; i < kCatalogueRows; i++)
        keys += Read(fresh, "CONTROLS", kCatalogue[i].key) != "<missing>";
    EXPECT_EQ(keys, 41);

    // The file mixes lines the program does not know, among them a section numbered 9, with one
    // key it does know, whose 5 must become 12.
    const std::string old = Put(dir + "/old.set", "; my preset\n[Notes]\nby=me\n[CONTROLS]\n"
                                                  "Mystery Knob=3\nAGC Attack Control=5\n"
                                                  "[Parametric EQ Section 9]\nRange=1\n");
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 12);
    ASSERT_TRUE(SettingsSave(old.c_str()));
    const std::string after = GetFile(old);
    // The first 57 characters end just inside "AGC A", so the comment, the foreign section and the
    // unknown key still stand ahead of the replaced key, in their old order.
    EXPECT_EQ(
        after.compare(0, 57, "; my preset\n[Notes]\nby=me\n[CONTROLS]\nMystery Knob=3\nAGC A"), 0)
        << after;
    EXPECT_EQ(Read(old, "CONTROLS", "AGC Attack Control"), "12");
    EXPECT_EQ(Read(old, "CONTROLS", "Mystery Knob"), "3");
    EXPECT_EQ(Read(old, "Notes", "by"), "me");
    EXPECT_EQ(Read(old, "Parametric EQ Section 9", "Range"), "1");
    // A name with ".tmp" here would be a file left over from the saves.
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// Another INI reader (Python's configparser) reads the values a save wrote.
TEST_F(Settings, AnotherReaderReadsTheSameValues) {
    // Without Python or the module the case is skipped, not failed.
    if (system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with configparser is not installed";
    SettingsLoad((std::string(ZRV_TESTDATA) + "/settings/everyday.set").c_str());
    const std::string saved = dir + "/everyday.set";
    ASSERT_TRUE(SettingsSave(saved.c_str()));
    const std::string dump = dir + "/dump.txt";
    // Prints every entry as section|key|value. Interpolation is off so that a "%" is taken as it
    // stands, and optionxform=str keeps the case of the keys, which configparser otherwise lowers.
    const std::string cmd = "python3 -c \"import configparser,sys\n"
                            "c=configparser.ConfigParser(interpolation=None)\n"
                            "c.optionxform=str\nc.read(sys.argv[1])\n"
                            "for s in c.sections():\n"
                            " for k,v in c.items(s): print(s+'|'+k+'|'+v)\" " +
                            saved + " > " + dump;
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::string lines = GetFile(dump);
    int checked = 0;
    // print ends each line with a newline, so every line has an end to find and the loop finishes
    // exactly at the end of the text.
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        // The first and last bars enclose the key. A line with one bar or none gives equal
        // positions and stops the case.
        const size_t a = line.find('|'), b = line.rfind('|');
        ASSERT_NE(a, b) << line;
        EXPECT_EQ(Read(saved, line.substr(0, a).c_str(), line.substr(a + 1, b - a - 1).c_str()),
                  line.substr(b + 1))
            << line;
        checked++;
    }
    // 41 controls, 4 switches and 3 EQ sections of 4 keys (Range, Amp, Q, Freq): 57 entries. The
    // count also catches an empty dump, for which the loop would check nothing.
    EXPECT_EQ(checked, 41 + 4 + 3 * 4);
}

TEST_F(Settings, StartUpWithAMissingFolderHasNoCurrentFile) {
    // An unrelated file of the remembered name in the current folder is neither loaded nor
    // written at exit.
    Put("live.set", "[CONTROLS]\nAGC Attack Control=5\n");
    // Sets the attack to 16 beforehand, so a 5 found later would mean that live.set was loaded
    // after all.
    SettingsLoad(Put(dir + "/reset.set", "").c_str());
    Restart((dir + "/gone").c_str(), "live.set");
    EXPECT_STREQ(settingsPath, "");
    EXPECT_STREQ(settingsFile, "");
    EXPECT_EQ(SettingsSelectorDialog()->windowTitle().toStdString(), "Settings File <  >");
    EXPECT_EQ(SliderGetValue(controlTable[Row("AGC Attack Control")].slider), 16);
    EXPECT_TRUE(EqCurrentSection());                     // a section is selected all the same
    EXPECT_EQ(Entries(SettingsFolderList).front(), "/"); // the roots
    // The end of the selector normally saves into the current file; with none, live.set must keep
    // its exact text.
    SettingsSelectorDestroy();
    EXPECT_EQ(GetFile("live.set"), "[CONTROLS]\nAGC Attack Control=5\n");
    // The key is written but empty, as an absent one would read "<missing>".
    EXPECT_EQ(Read(configPath, "GENERAL", "Settings File"), "");
    // SetUp of the next case needs the dialog.
    ASSERT_TRUE(SettingsSelectorCreate(mainWindow));
}

TEST_F(Settings, StartUpLoadsTheRememberedFileAndTheEndSavesIt) {
    // The 9 differs from the initial 16, so it proves the load. The b.ini beside it must stay out
    // of the file list.
    const std::string path = Put(dir + "/a.set", "[CONTROLS]\nAGC Attack Control=9\n");
    Put(dir + "/b.ini", "");
    Restart(dir.c_str(), "a.set", "s*t"); // an extension the filter would refuse
    EXPECT_EQ(SliderGetValue(controlTable[Row("AGC Attack Control")].slider), 9);
    EXPECT_STREQ(settingsExtension, "set");
    EXPECT_EQ(SettingsSelectorDialog()->windowTitle().toStdString(),
              "Settings File < " + path + " >");
    EXPECT_EQ(Text(SettingsPathEdit), dir);
    EXPECT_EQ(Text(SettingsFileEdit), "a.set");
    EXPECT_EQ(Entries(SettingsFileList), std::vector<std::string>{"a.set"});
    // A value that is not yet in the file, so the 11 read below must have been saved when the
    // selector was destroyed.
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 11);
    SettingsSelectorDestroy();
    EXPECT_EQ(Read(path, "CONTROLS", "AGC Attack Control"), "11");
    EXPECT_EQ(Read(configPath, "GENERAL", "Settings Path"), dir);
    EXPECT_EQ(Read(configPath, "GENERAL", "Settings File"), "a.set");
    EXPECT_EQ(Read(configPath, "GENERAL", "Settings Extension"), "set");
    ASSERT_TRUE(SettingsSelectorCreate(mainWindow));
}

TEST_F(Settings, OpenNewSaveAsAndTheirMessages) {
    // The folder exists, but without a file name it is not taken up: the path edit stays empty.
    Restart(dir.c_str(), ""); // no current file: the drive list
    EXPECT_EQ(Text(SettingsPathEdit), "");
    SettingsSelectorChooseFolder(dir.c_str()); // a root's entry is the path itself
    EXPECT_EQ(Text(SettingsPathEdit), dir);
    // "&Open" of a missing name: the message, and the dialog stays.
    SettingsSelectorShow();
    // The name has no extension; the command adds the current one and leaves "nothing.set" in the
    // edit even though the open fails.
    Edit(SettingsFileEdit)->setText("nothing");
    SettingsSelectorCommand(SettingsOpenButton);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text,
              "File Does Not Exist.\r\nUse 'NEW' To Create A File Of This Name");
    EXPECT_EQ(RecordedBoxes()[0].caption, "Zorvane");
    EXPECT_EQ(Text(SettingsFileEdit), "nothing.set");
    EXPECT_TRUE(SettingsSelectorDialog()->isVisible());

    // "&New" with live.txt makes live.set holding the settings in use.
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 8);
    // The extension typed is replaced, not added to: the file made is live.set, and it becomes the
    // current one. Unlike the failed open above, success hides the dialog.
    Edit(SettingsFileEdit)->setText("live.txt");
    SettingsSelectorCommand(SettingsNewButton);
    EXPECT_EQ(Read(dir + "/live.set", "CONTROLS", "AGC Attack Control"), "8");
    EXPECT_STREQ(settingsFile, "live.set");
    EXPECT_FALSE(SettingsSelectorDialog()->isVisible());
    EXPECT_EQ(Entries(SettingsFileList), std::vector<std::string>{"live.set"});

    // "&Save As" onto the current file is refused.
    RecordedBoxes().clear();
    // Completed to live.set, the file made just before.
    Edit(SettingsFileEdit)->setText("live");
    SettingsSelectorCommand(SettingsSaveAsButton);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text, "File Already Exists");
    // ...and into a folder that is not there fails to be made.
    RecordedBoxes().clear();
    Edit(SettingsFileEdit)->setText("no/such/place");
    SettingsSelectorCommand(SettingsSaveAsButton);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].text, "File Creation Error");

    // "&Save As" other.set: the previous file stays as it was last saved.
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 14);
    Edit(SettingsFileEdit)->setText("other");
    SettingsSelectorCommand(SettingsSaveAsButton);
    EXPECT_EQ(Read(dir + "/other.set", "CONTROLS", "AGC Attack Control"), "14");
    EXPECT_EQ(Read(dir + "/live.set", "CONTROLS", "AGC Attack Control"), "8");
    EXPECT_STREQ(settingsFile, "other.set");

    // "&Open" live.txt saves other.set first, then opens live.set; the edit shows live.set.
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 6);
    Edit(SettingsFileEdit)->setText("live.txt");
    SettingsSelectorCommand(SettingsOpenButton);
    EXPECT_EQ(Text(SettingsFileEdit), "live.set");
    EXPECT_STREQ(settingsFile, "live.set");
    EXPECT_EQ(Read(dir + "/other.set", "CONTROLS", "AGC Attack Control"), "6");
    EXPECT_EQ(SliderGetValue(controlTable[Row("AGC Attack Control")].slider), 8);
    EXPECT_EQ(SettingsSelectorDialog()->windowTitle().toStdString(),
              "Settings File < " + dir + "/live.set >");

    // "&Save" into the current file; a current file that is gone is not made again.
    SliderSetValue(controlTable[Row("AGC Attack Control")].slider, 10);
    SettingsSelectorCommand(SettingsSaveButton);
    EXPECT_EQ(Read(dir + "/live.set", "CONTROLS", "AGC Attack Control"), "10");
    // Removing the current file behind the program's back; the save that follows must not bring it
    // back.
    remove((dir + "/live.set").c_str());
    SettingsSelectorCommand(SettingsSaveButton);
    EXPECT_FALSE(std::filesystem::exists(dir + "/live.set"));
}

TEST_F(Settings, FolderBrowserRootsUpAndFilter) {
    // The sub folder holds one folder and one file of each extension, so each list below has
    // exactly one expected entry.
    std::filesystem::create_directories(dir + "/sub/deeper");
    Put(dir + "/sub/x.set", "");
    Put(dir + "/sub/y.ini", "");
    Restart("", "");
    // The drive list is the roots; choosing "/" shows the folders of "/".
    std::vector<std::string> roots = Entries(SettingsFolderList);
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0], "/");
    SettingsSelectorChooseFolder("/");
    EXPECT_EQ(Text(SettingsPathEdit), "/");
    std::vector<std::string> top = Entries(SettingsFolderList);
    // Relies on the system having a /tmp folder.
    EXPECT_NE(std::find(top.begin(), top.end(), "tmp"), top.end());
    SettingsSelectorCommand(SettingsUpButton); // from "/" to the drive list
    EXPECT_EQ(Text(SettingsPathEdit), "");
    EXPECT_EQ(Entries(SettingsFolderList), roots);

    // Down into the scratch folder by its entries, then up again.
    SettingsSelectorChooseFolder("/");
    std::string shown = "/";
    // relative_path drops the leading "/", so a folder /tmp/a/sub would be entered as "tmp", "a"
    // and "sub", with the path edit checked after each step.
    for (const auto &part : std::filesystem::path(dir + "/sub").relative_path()) {
        SettingsSelectorChooseFolder(part.c_str());
        shown = (std::filesystem::path(shown) / part).string();
        EXPECT_EQ(Text(SettingsPathEdit), shown);
    }
    EXPECT_EQ(Entries(SettingsFolderList), std::vector<std::string>{"deeper"});
    EXPECT_EQ(Entries(SettingsFileList), std::vector<std::string>{"x.set"});
    SettingsSelectorChooseFile("x.set");
    EXPECT_EQ(Text(SettingsFileEdit), "x.set");
    SettingsSelectorCommand(SettingsUpButton);
    EXPECT_EQ(Text(SettingsPathEdit), dir);
    // Going up empties the file edit, since x.set belonged to the folder just left.
    EXPECT_EQ(Text(SettingsFileEdit), "");
    SettingsSelectorChooseFolder("sub");

    // A real click in the folder list goes down too.
    QListWidget *folders = List(SettingsFolderList);
    // Row 0 is "deeper", the only folder in sub. Changing the current row makes the list report
    // the choice itself, without a call to SettingsSelectorChooseFolder.
    folders->setCurrentRow(0);
    UiProcessEvents();
    EXPECT_EQ(Text(SettingsPathEdit), dir + "/sub/deeper");
    SettingsSelectorCommand(SettingsUpButton);

    // "&Filter": ini lists only .ini files; "set" again when it is "set" changes nothing.
    struct Answer {
        const char *text;
    } answer = {"ini"};
    // The hook runs when the extension dialog is shown and answers it from inside: it fills in the
    // edit and clicks the accepting button.
    ExtensionDialogSetShownHook(
        [](QWidget *d, void *user) {
            d->findChild<QLineEdit *>("1001")->setText(static_cast<Answer *>(user)->text);
            QMetaObject::invokeMethod(d->findChild<QWidget *>("103"), "click");
        },
        &answer);
    // Marks whether the filter was applied: a changed extension empties the edit, while the same
    // extension entered again below leaves "kept" standing.
    Edit(SettingsFileEdit)->setText("kept");
    SettingsSelectorCommand(SettingsFilterButton);
    EXPECT_STREQ(settingsExtension, "ini");
    EXPECT_EQ(Entries(SettingsFileList), std::vector<std::string>{"y.ini"});
    EXPECT_EQ(Text(SettingsFileEdit), "");
    answer.text = "ini";
    Edit(SettingsFileEdit)->setText("kept");
    SettingsSelectorCommand(SettingsFilterButton);
    EXPECT_EQ(Text(SettingsFileEdit), "kept");
    answer.text = "*";
    // "*" is not accepted and the dialog stays open, so this hook also clicks the cancel button;
    // without that click the command would wait for an answer.
    ExtensionDialogSetShownHook(
        [](QWidget *d, void *user) {
            d->findChild<QLineEdit *>("1001")->setText(static_cast<Answer *>(user)->text);
            QMetaObject::invokeMethod(d->findChild<QWidget *>("103"), "click");
            QMetaObject::invokeMethod(d->findChild<QWidget *>("1013"), "click");
        },
        &answer);
    SettingsSelectorCommand(SettingsFilterButton);
    EXPECT_STREQ(settingsExtension, "ini"); // refused, then cancelled
    // The hook points to the local answer, so it must be taken out before the case returns.
    ExtensionDialogSetShownHook(nullptr, nullptr);
    // The extension is a global and would otherwise stay "ini" for later cases.
    snprintf(settingsExtension, sizeof settingsExtension, "set");
}

// "&Settings" twice gives one window, pulled back onto the screen.
TEST_F(Settings, CommandShowsOneWindowOnTheScreen) {
    QWidget *d = SettingsSelectorDialog();
    EXPECT_FALSE(d->isVisible());
    WindowSendCommand(mainWindow, CmdSettings);
    EXPECT_TRUE(d->isVisible());
    // The left edge goes to 1230, so that a window wider than 50 pixels reaches past the right
    // edge at 1280.
    d->move(kScreen[0] - 50, 100);
    WindowSendCommand(mainWindow, CmdSettings);
    // QRect::right() is left + width - 1, so 1 is added to get the edge itself.
    EXPECT_EQ(d->frameGeometry().right() + 1, kScreen[0]);
    EXPECT_EQ(SettingsSelectorDialog(), d);
    // Close hides the dialog without destroying it, so d can still be asked below.
    SettingsSelectorCommand(SettingsCloseButton);
    EXPECT_FALSE(d->isVisible());
}

} // namespace
