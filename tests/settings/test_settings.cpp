// Settings files loaded without windows: the slider row clamp, empty and out-of-range values,
// the switch rule, the EQ sections, and the start-up state they build on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dsp/catalogue.h"
#include "eq/eq.h"
#include "settings/offline.h"
#include "settings/settingsfile.h"
#include "settings/sliderrule.h"

namespace {

CriticalSection lock;
int rate = 44100;
ProcessingParameters p;

std::string Scratch(const char *name) {
    return std::string(ZRV_SCRATCH) + "/" + name;
}

std::string WriteFile(const char *name, const std::string &text) {
    const std::string path = Scratch(name);
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
}

int Row(const char *key) {
    for (int i = 0; i < kCatalogueRows; i++)
        if (!strcmp(kCatalogue[i].key, key)) return i;
    ADD_FAILURE() << "no row " << key;
    return 0;
}

int32_t Word(int row) {
    return *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(&p) +
                                              kCatalogue[row].fieldOffset);
}

void Start(int section = 0) {
    p = kParametersAtStart;
    SettingsOfflineStart(&p, &lock, &rate, section);
}

void ExpectEq(const EqCoefficients &w, int32_t c0, int32_t c1, int32_t c2, int32_t gain) {
    EXPECT_EQ(w.c0, c0);
    EXPECT_EQ(w.c1, c1);
    EXPECT_EQ(w.c2, c2);
    EXPECT_EQ(w.gain, gain);
}

TEST(SliderRule, RowsAndValues) {
    // 0..10: every value its own row, 15 pixels apart.
    for (int v = 0; v <= 10; v++) {
        EXPECT_EQ(SliderRowOfValue(v, 0, 10), 190 - 15 * v);
        EXPECT_EQ(SliderValueAtRow(190 - 15 * v, 0, 10), v);
    }
    const struct {
        int32_t value, minimum, maximum, want;
    } cases[] = {
        {11, -30, 10, 10},
        {-31, -30, 10, -30},
        {INT32_MAX, -30, 10, 10},
        {INT32_MIN, -30, 10, -30},
        {INT32_MAX, 0, 20, 20},
        {INT32_MIN + 1, 5, 20, 5},
        {2000000000, -60, -20, -20},
        {-2000000000, -60, -20, -60},
        {-7, -10, 10, -7},
        {123, 7, 7, 7}, // minimum = maximum: the minimum after the first move
    };
    for (const auto &c : cases) {
        SliderKnob k =
            SliderKnobCreate(c.minimum == c.maximum ? 7 : c.minimum + 1, c.minimum, c.maximum);
        SliderKnobSetValue(&k, c.value, c.minimum, c.maximum);
        EXPECT_EQ(k.value, c.want) << c.value << " in " << c.minimum << ".." << c.maximum;
        if (c.minimum < c.maximum) {
            EXPECT_GE(k.knobY, kSliderTopRow);
            EXPECT_LE(k.knobY, kSliderBottomRow);
        }
    }
}

TEST(SliderRule, CallbackOnlyWhenTheValueChanges) {
    SliderKnob k = SliderKnobCreate(16, 5, 20);
    EXPECT_EQ(SliderKnobSetValue(&k, 16, 5, 20), 0); // same row
    EXPECT_EQ(SliderKnobSetValue(&k, 99, 5, 20), 1); // to the top end
    EXPECT_EQ(k.value, 20);
    EXPECT_EQ(k.knobY, kSliderTopRow);
    EXPECT_EQ(SliderKnobSetValue(&k, 50, 5, 20), 0); // still the top end
    EXPECT_EQ(SliderKnobMove(&k, 35, 5, 20), 0);     // a press above the track: the maximum
    EXPECT_EQ(SliderKnobSetValue(&k, 5, 5, 20), 1);
    EXPECT_EQ(k.value, 5);
}

// Start-up replaces the record's initial EQ words: registering designs each section once from
// its sliders' creation values (Freq 15 in range 0, Q 5.0), and selecting the remembered section
// redesigns it from the range 0 Freq slider (80 Hz).
TEST(OfflineStart, StateRightAfterStartUp) {
    ExpectEq(kParametersAtStart.eq[0], -561915, 1072617992, 2146242130, 0);
    ExpectEq(kParametersAtStart.eq[1], -6982026, 1059776737, 2115266883, 0);
    ExpectEq(kParametersAtStart.eq[2], -6982026, 1059776737, 2115266883, 0);

    Start(1);
    for (int s = 0; s < kEqSections; s++)
        ExpectEq(p.eq[s], -229424, 1073282974, 2147019895, 0);
    SettingsOfflineSelectSection(-1);
    ExpectEq(p.eq[0], -229424, 1073282974, 2147019895, 0);
    ExpectEq(p.eq[1], -1222465, 1071296892, 2144899380, 0);
    ExpectEq(p.eq[2], -229424, 1073282974, 2147019895, 0);

    // Every other word is its catalogue row converted from the initial value.
    ProcessingParameters rest = p, start = kParametersAtStart;
    memset(rest.eq, 0, sizeof rest.eq);
    memset(start.eq, 0, sizeof start.eq);
    EXPECT_EQ(memcmp(&rest, &start, sizeof rest), 0);
    EXPECT_EQ(p.inputGain[0], 679093956);
    EXPECT_EQ(p.compDrive, 1207618799);
    EXPECT_EQ(p.restingLevel, 214748364);

    rate = 48000;
    Start(0);
    SettingsOfflineSelectSection(-1);
    ExpectEq(p.eq[0], -1123243, 1071495335, 2145119534, 0);
    ExpectEq(p.eq[2], -210787, 1073320248, 2147057933, 0);
    rate = 44100;
}

TEST(OfflineLoad, ControlsEmptyAndOutOfRange) {
    const struct {
        const char *key, *text;
        int32_t slider, word;
    } cases[] = {
        {"Input Level Control Left", "-1000", -30, 21474836}, // below: -40 dB
        {"Input Level Control Right", "2147483647", 10, 2147483647},
        {"AGC Level Control", "", 0, 2147483647}, // empty: initial value
        {"AGC Attack Control", "", 16, 16},
        {"AGC Decay Control", "26", 25, 25},
        {"AGC Gate Thresh Control", "-60", -60, 2147483},
        {"AGC Gate Attack Control", "level 7 dB", 7, 7}, // the last run of digits
        {"AGC Gate Decay Control", "x- 12", 12, 12},     // "-" must stand right before it
        {"AGC Resting Gain", "0", 0, 67909395},
        {"AGC Gated Decay Control", "abc", 10, 10}, // no digit: 0, then the slider's end
        {"Compressor Drive Control", "-2147483648", 0, 214748364},
        {"Comp Primary Attack Mid2", "3", 3, 3},
        {"Comp Drive1", "-10", -10, 214748364},
        {"Limiter Secondary Attack Control", "21", 20, 20},
        {"Output Level Control", "-30", -20, 214748364},
    };
    std::string text = "[CONTROLS]\n";
    for (const auto &c : cases)
        text += std::string(c.key) + "=" + c.text + "\n";
    const std::string path = WriteFile("controls.set", text);

    Start();
    SettingsOfflineLoad(path.c_str());
    for (const auto &c : cases) {
        const int row = Row(c.key);
        EXPECT_EQ(SettingsOfflineControlValue(row), c.slider) << c.key;
        EXPECT_EQ(Word(row), c.word) << c.key;
    }
    EXPECT_EQ(p.bandPrimaryAttack[3], 4); // "...Mid2" touches only Mid2
    EXPECT_EQ(p.agcTarget, 67108863);     // constants are never written

    // Loading an empty file afterwards returns every control to its initial value.
    SettingsOfflineLoad(WriteFile("empty.set", "").c_str());
    for (int i = 0; i < kCatalogueRows; i++)
        EXPECT_EQ(SettingsOfflineControlValue(i), kCatalogue[i].initial) << kCatalogue[i].key;
    EXPECT_EQ(p.inputGain[0], 679093956);
    EXPECT_EQ(p.compDrive, 1207618799);
}

TEST(OfflineLoad, Switches) {
    const std::string path = WriteFile("switches.set", "[SWITCHES]\n"
                                                       "EQ Bypass=FALSE\n"
                                                       "AGC Bypass=false\n"
                                                       "Comp Bypass=TRUE\n"
                                                       "Limit Bypass=\n");
    Start();
    SettingsOfflineLoad(path.c_str());
    EXPECT_EQ(p.eqBypass, 0);
    EXPECT_EQ(p.agcBypass, 1); // only "FALSE" exactly keeps the stage in
    EXPECT_EQ(p.compBypass, 1);
    EXPECT_EQ(p.limitBypass, 1); // present but empty is not "FALSE"

    SettingsOfflineLoad(WriteFile("noswitches.set", "[SWITCHES]\n").c_str());
    EXPECT_EQ(p.agcBypass, 0); // a missing key reads as "FALSE"
    EXPECT_EQ(p.limitBypass, 0);
    EXPECT_STREQ(SettingsOfflineSwitchName(3), "Limit Bypass");
}

TEST(OfflineLoad, EqSections) {
    const std::string path = WriteFile("eq.set", "[Parametric EQ Section 1]\n"
                                                 "Range=9\nAmp=-12\nQ=150\nFreq=80\n"
                                                 "[Parametric EQ Section 2]\n"
                                                 "Range=3\nAmp=6\nQ=50\nFreq=70\n");
    Start();
    SettingsOfflineLoad(path.c_str());
    const EqSection *s1 = EqSectionAt(0), *s2 = EqSectionAt(1), *s3 = EqSectionAt(2);
    EXPECT_EQ(s1->range, 7);
    EXPECT_EQ(s1->amp, -10);
    EXPECT_EQ(s1->qValue, 100);
    EXPECT_EQ(s1->freqValue, 20);
    EXPECT_EQ(p.eq[0].gain, -367097422);
    EXPECT_EQ(p.eq[0].c1, 804335719); // 20 kHz, Q 10.0
    // Section 2 ends at 700 Hz although its range 3 slider already stood at 70.
    ExpectEq(p.eq[1], -10603361, 1052535101, 2115710977, 534327386);
    // Section 3 is absent: range 0, 0 dB, Q "5" clamped to 1.0, 80 Hz.
    EXPECT_EQ(s3->qValue, 10);
    ExpectEq(p.eq[2], -6084680, 1061572462, 2135175581, 0);
    (void)s2;

    // Range=0 with Freq=15, as a save right after start-up writes it, loads as 50 Hz.
    SettingsOfflineLoad(WriteFile("eq15.set", "[Parametric EQ Section 1]\n"
                                              "Range=0\nAmp=0\nQ=50\nFreq=15\n")
                            .c_str());
    EXPECT_EQ(s1->freqValue, 50);
    ExpectEq(p.eq[0], -764367, 1072213089, 2145900461, 0);
}

// Untrusted files: binary noise, a missing file, a huge value, broken lines. Each loads without
// a fault and leaves every slider inside its range.
TEST(OfflineLoad, MalformedFiles) {
    std::mt19937 random(20261222);
    std::string noise(1 << 16, '\0');
    for (char &c : noise)
        c = static_cast<char>(random());
    std::string huge = "[CONTROLS]\nAGC Attack Control=" + std::string(100000, '9') +
                       "\n[Parametric EQ Section 1\nRange\n=7\nQ==30\n";
    const std::string paths[] = {WriteFile("noise.set", noise), WriteFile("huge.set", huge),
                                 Scratch("missing.set")};
    for (const std::string &path : paths) {
        Start();
        SettingsOfflineLoad(path.c_str());
        for (int i = 0; i < kCatalogueRows; i++) {
            EXPECT_GE(SettingsOfflineControlValue(i), kCatalogue[i].minimum) << path;
            EXPECT_LE(SettingsOfflineControlValue(i), kCatalogue[i].maximum) << path;
        }
        for (int s = 0; s < kEqSections; s++) {
            const EqSection *e = EqSectionAt(s);
            EXPECT_GE(e->qValue, kEqQMinimum);
            EXPECT_LE(e->freqValue, kEqRange[e->range].maximum);
            EXPECT_GE(e->freqValue, kEqRange[e->range].minimum);
        }
    }
    // A missing file reads as all defaults.
    EXPECT_EQ(p.agcAttack, 16);
    ExpectEq(p.eq[0], -6084680, 1061572462, 2135175581, 0);
}

} // namespace
