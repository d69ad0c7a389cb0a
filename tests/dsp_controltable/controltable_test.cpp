// The control table: rows bound to sliders, converted into their words by the catalogue's rule,
// and the same words as the windowless renderer for the same settings files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/controltable.h"
#include "settings/settingsfile.h"
#include "tests/platform_ui/ui_test.h"

// Checks that a row of the control table carries its slider's position into the parameter word it
// is bound to. The fixture starts the slider and control tables and owns one parent window and one
// parameter record; a test creates rows, moves sliders with SliderSetValue and reads the words
// back. Further tests cover a full table, a row without a slider and unknown kinds or sizes. With
// ZRV_RENDER defined, settings files are also loaded into the sliders and the record is compared
// with what the renderer prints as a separate process.
static const WindowHandlers kPlainProc = {};

static int32_t Word(const ProcessingParameters &p, const CatalogueRow &row) {
    int32_t w;
    memcpy(&w, reinterpret_cast<const char *>(&p) + row.fieldOffset, sizeof w);
    return w;
}

static const CatalogueRow *RowByKey(const char *key) {
    for (const CatalogueRow &row : kCatalogue)
        if (!strcmp(row.key, key)) return &row;
    return nullptr;
}

class ControlTable : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart();
        ASSERT_EQ(SliderInit(nullptr, nullptr, "ZRV1.INI"), 1);
        ASSERT_EQ(ControlTableInit(nullptr, nullptr, "ZRV1.INI"), 1);
        ASSERT_TRUE(WindowClassRegister("PARENT", &kPlainProc, 1, Rgb(192, 192, 192)));
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        ASSERT_TRUE(parent);
        // Every word becomes 0x55555555, so one that a slider should have written but did not
        // shows up instead of passing as a plausible 0.
        memset(&params, 0x55, sizeof params);
    }
    void TearDown() override {
        WindowDestroy(parent);
        UiProcessEvents();
    }
    // Adds the rows in catalogue order, so tests can pair controlTable[i] with kCatalogue[i]. A
    // failed ASSERT_TRUE leaves just this helper; the calling test goes on.
    void CreateCatalogue() {
        for (const CatalogueRow &row : kCatalogue)
            ASSERT_TRUE(ControlCreateFromCatalogue(parent, &row, &params)) << row.key;
    }
    ControlEntry *Row(const char *key) {
        for (int i = 0; i < ControlTableCount(); i++)
            if (!strcmp(controlTable[i].keyName, key)) return &controlTable[i];
        return nullptr;
    }
    WindowHandle parent = nullptr;
    // The rows point into this record, so it has to outlive the sliders; TearDown destroys their
    // window first.
    ProcessingParameters params;
};

TEST_F(ControlTable, TheCatalogueRowsHoldTheirWordsAtStartOnceCreated) {
    CreateCatalogue();
    EXPECT_EQ(ControlTableCount(), kCatalogueRows);
    for (int i = 0; i < kCatalogueRows; i++) {
        const CatalogueRow &row = kCatalogue[i];
        const ControlEntry &e = controlTable[i];
        EXPECT_STREQ(e.keyName, row.key);
        EXPECT_STREQ(e.label, row.label);
        EXPECT_EQ(strncmp(e.slider->name, row.key, 31), 0); // the slider's name is not drawn
        EXPECT_STREQ(e.slider->title, row.label);
        EXPECT_EQ(e.slider->decimals, 0);
        EXPECT_STREQ(e.slider->units, "");
        EXPECT_EQ(SliderGetValue(e.slider), row.initial);
        EXPECT_EQ(Word(params, row), Word(kParametersAtStart, row)) << row.key;
    }
}

// Gains are stored as 10^(dB / 20) x 2147483647 with the fraction dropped: -40 dB gives 0.01 x
// 2147483647 = 21474836. The dB figure is scale x value + offset, so the resting gain (scale -1,
// offset -30) turns 0 into -30 dB and -30 into 0 dB. The attack row is raw and keeps its 5.
TEST_F(ControlTable, ConversionsMatchTheWorkedValues) {
    CreateCatalogue();
    static const struct {
        const char *key;
        int32_t value, word;
    } kCases[] = {
        {"AGC Level Control", 0, 2147483647},      {"AGC Level Control", -40, 21474836},
        {"AGC Gate Thresh Control", -60, 2147483}, {"AGC Resting Gain", 0, 67909395},
        {"AGC Resting Gain", -30, 2147483647},     {"AGC Attack Control", 5, 5},
        {"Output Level Control", -20, 214748364},  {"Input Level Control Left", 10, 2147483647},
    };
    for (const auto &c : kCases) {
        ControlEntry *e = Row(c.key);
        ASSERT_TRUE(e);
        SliderSetValue(e->slider, c.value);
        EXPECT_EQ(*static_cast<int32_t *>(e->target), c.word) << c.key << " " << c.value;
    }
}

// Copies the record before each move and compares it word by word afterwards. The row's own word
// has to equal the slider's minimum as it stands, because these rows are raw.
TEST_F(ControlTable, ABandRowChangesOnlyItsBand) {
    CreateCatalogue();
    for (const char *key : {"Comp Primary Attack Mid2", "Comp Primary Attack Bass",
                            "Comp Secondary Attack HF", "Comp Secondary Attack Mid1"}) {
        const ProcessingParameters before = params;
        ControlEntry *e = Row(key);
        ASSERT_TRUE(e);
        SliderSetValue(e->slider, e->minimum);
        for (size_t at = 0; at < sizeof params; at += 4) {
            const bool mine = reinterpret_cast<char *>(&params) + at == e->target;
            int32_t now, was;
            memcpy(&now, reinterpret_cast<char *>(&params) + at, 4);
            memcpy(&was, reinterpret_cast<const char *>(&before) + at, 4);
            if (mine)
                EXPECT_EQ(now, e->minimum) << key;
            else
                EXPECT_EQ(now, was) << key << " touched word " << at / 4;
        }
    }
}

// The arguments after the key are initial value, minimum, maximum, scale, offset, element size and
// count. Had the refused row been converted, its word would hold the initial 1 instead of 0.
TEST_F(ControlTable, The71stRowIsRefusedAndTheTableStaysAsItWas) {
    int32_t words[kControlTableCapacity + 1] = {};
    for (int i = 0; i < kControlTableCapacity; i++)
        ASSERT_TRUE(
            ControlCreate(parent, 0, 0, &words[i], RawValue, "L", "K", 1, 0, 2, 1, 0, 4, 1));
    std::vector<char> before(sizeof controlTable);
    memcpy(before.data(), controlTable, sizeof controlTable);
    EXPECT_EQ(ControlCreate(parent, 0, 0, &words[kControlTableCapacity], RawValue, "L", "K", 1, 0,
                            2, 1, 0, 4, 1),
              nullptr);
    EXPECT_EQ(memcmp(before.data(), controlTable, sizeof controlTable), 0);
    EXPECT_EQ(words[kControlTableCapacity], 0);
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(ControlTable, ARowWhoseSliderFailedIsLeftFreeForTheNext) {
    // Fill the slider table so that the row's slider cannot be made.
    std::vector<Slider *> others;
    // This test has made no slider yet, so kSliderCapacity calls use up the slots while the
    // control table stays empty.
    for (int i = 0; i < kSliderCapacity; i++)
        others.push_back(SliderCreate(parent, 0, 0, "S", "S", 0, 0, 1, 0, nullptr, 0, ""));
    // 7 differs from the row's initial 3 and lies outside its range of 0 to 5, so a write by the
    // failed creation would show.
    int32_t word = 7;
    EXPECT_EQ(ControlCreate(parent, 0, 0, &word, RawValue, "L", "First", 3, 0, 5, 1, 0, 4, 1),
              nullptr);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(controlTable[0].slider, nullptr);
    EXPECT_STREQ(controlTable[0].keyName, "");
    EXPECT_EQ(ControlTableCount(), 0);
    // Destroying one slider's window gives its slot back. The next row must then land in entry 0,
    // as the failed attempt may not use up a row.
    WindowDestroy(others.back()->window);
    ControlEntry *e =
        ControlCreate(parent, 0, 0, &word, RawValue, "L", "Again", 3, 0, 5, 1, 0, 4, 1);
    EXPECT_EQ(e, &controlTable[0]);
    EXPECT_EQ(word, 3);
}

// A kind or size the conversion does not know still yields a row, hence ASSERT_TRUE, but the bound
// word keeps its old value.
TEST_F(ControlTable, UnknownKindsAndSizesStoreNothingAndCountsAreWritten) {
    int32_t words[3] = {11, 12, 13};
    ASSERT_TRUE(ControlCreate(parent, 0, 0, &words[0], 4, "L", "K", 0, -10, 0, 1, 0, 4, 1));
    ASSERT_TRUE(ControlCreate(parent, 0, 0, &words[1], DbGain, "L", "K", 0, -10, 0, 1, 0, 3, 1));
    EXPECT_EQ(words[0], 11);
    EXPECT_EQ(words[1], 12);
    int16_t halves[3] = {1, 2, 3};
    ASSERT_TRUE(ControlCreate(parent, 0, 0, halves, DbGain, "L", "K", 0, -10, 0, 1, 0, 2, 2));
    EXPECT_EQ(halves[0], 32767);
    EXPECT_EQ(halves[1], 32767);
    EXPECT_EQ(halves[2], 3);
}

#ifdef ZRV_RENDER
// Runs the renderer through the shell and collects its name=value lines. The scratch file is
// overwritten by each call, and the quoting requires paths without a single quote. A failed run is
// reported with EXPECT because ASSERT cannot be used in a function that returns a value; the
// caller checks for an empty map.
static std::map<std::string, int32_t> RenderWords(const std::string &settings) {
    const std::string out = std::string(ZRV_SCRATCH) + "/render-words.txt";
    const std::string cmd = "'" ZRV_RENDER "' --quiet --settings '" + settings +
                            "' --print-parameters >'" + out + "' 2>&1 </dev/null";
    const int rc = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << settings;
    std::map<std::string, int32_t> w;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) w[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    return w;
}

// The renderer's name of the word at a byte offset of the record (as it prints it).
static std::string WordName(size_t at) {
    // An offset inside an array becomes name and index: 8 bytes past the start of bandGain gives
    // bandGain[2], as each element takes 4 bytes.
    static const struct {
        const char *name;
        size_t offset;
        int count;
    } kArrays[] = {
        {"inputGain", offsetof(ProcessingParameters, inputGain), 2},
        {"bandDrive", offsetof(ProcessingParameters, bandDrive), kBands},
        {"bandThreshold", offsetof(ProcessingParameters, bandThreshold), kBands},
        {"bandPrimaryAttack", offsetof(ProcessingParameters, bandPrimaryAttack), kBands},
        {"bandPrimaryDecay", offsetof(ProcessingParameters, bandPrimaryDecay), kBands},
        {"bandSecondaryAttack", offsetof(ProcessingParameters, bandSecondaryAttack), kBands},
        {"bandSecondaryDecay", offsetof(ProcessingParameters, bandSecondaryDecay), kBands},
        {"bandGain", offsetof(ProcessingParameters, bandGain), kBands},
    };
    for (const auto &a : kArrays)
        if (at >= a.offset && at < a.offset + 4 * a.count)
            return std::string(a.name) + "[" + std::to_string((at - a.offset) / 4) + "]";
#define ZRV_SCALAR(f)                                                                              \
    if (at == offsetof(ProcessingParameters, f)) return #f;
    ZRV_SCALAR(eqBypass) ZRV_SCALAR(agcBypass) ZRV_SCALAR(compBypass) ZRV_SCALAR(limitBypass);
    ZRV_SCALAR(agcLevel) ZRV_SCALAR(agcAttack) ZRV_SCALAR(agcDecay) ZRV_SCALAR(gateThreshold);
    ZRV_SCALAR(gateAttack) ZRV_SCALAR(gateDecay) ZRV_SCALAR(restingLevel);
    ZRV_SCALAR(gatedDecay) ZRV_SCALAR(agcTarget) ZRV_SCALAR(compDrive);
    ZRV_SCALAR(limiterDrive) ZRV_SCALAR(limiterPrimaryAttack) ZRV_SCALAR(limiterPrimaryDecay);
    ZRV_SCALAR(limiterSecondaryAttack) ZRV_SCALAR(limiterSecondaryDecay);
    ZRV_SCALAR(limiterThreshold) ZRV_SCALAR(outputGain);
#undef ZRV_SCALAR
    // Neither list covers the offset. The caller asserts against the empty name, so a field added
    // to the record has to be added here too.
    return "";
}

// For each settings file of the test data: the sliders set through SliderSetValue from the
// file's values give every word the renderer prints (the equaliser's words are its editor's).
TEST_F(ControlTable, TheSlidersGiveTheRenderersWordsForEachSettingsFile) {
    // Words without a slider, such as agcTarget and limiterThreshold, would otherwise keep the
    // fixture's fill pattern and differ from the renderer's.
    memcpy(&params, &kParametersAtStart, sizeof params);
    CreateCatalogue();
    static const char *const kSwitchWords[][2] = {{"EQ Bypass", "eqBypass"},
                                                  {"AGC Bypass", "agcBypass"},
                                                  {"Comp Bypass", "compBypass"},
                                                  {"Limit Bypass", "limitBypass"}};
    for (const char *name : {"defaults.set", "everyday.set", "ends.set", "extremes.set"}) {
        const std::string path = std::string(ZRV_TESTDATA) + "/settings/" + name;
        for (int i = 0; i < kCatalogueRows; i++)
            SliderSetValue(controlTable[i].slider,
                           SettingsControlValue(path.c_str(), RowByKey(controlTable[i].keyName)));
        std::map<std::string, int32_t> words = RenderWords(path);
        ASSERT_FALSE(words.empty()) << name;
        int compared = 0;
        for (size_t at = 0; at < sizeof params; at += 4) {
            if (at >= offsetof(ProcessingParameters, eq) &&
                at < offsetof(ProcessingParameters, eq) + sizeof params.eq)
                continue;
            const std::string word = WordName(at);
            ASSERT_NE(word, "") << at;
            ASSERT_TRUE(words.count(word)) << word;
            int32_t mine;
            memcpy(&mine, reinterpret_cast<const char *>(&params) + at, 4);
            // No slider writes the bypass flags, so for them the switch read from the file stands
            // in for the word in params.
            for (const auto &sw : kSwitchWords)
                if (word == sw[1]) mine = SettingsSwitchFlag(path.c_str(), sw[0]);
            EXPECT_EQ(mine, words[word]) << name << ": " << word;
            compared++;
        }
        // Confirms that the loop left out nothing but the equaliser's words.
        EXPECT_EQ(compared, static_cast<int>(sizeof params - sizeof params.eq) / 4);
    }
}
#endif
