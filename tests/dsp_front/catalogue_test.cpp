// The control catalogue and its conversion rule.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dsp/catalogue.h"

namespace {

const CatalogueRow *RowByKey(const char *key) {
    for (const CatalogueRow &row : kCatalogue)
        if (std::strcmp(row.key, key) == 0) return &row;
    return nullptr;
}

int32_t WordAt(const ProcessingParameters &p, size_t offset) {
    int32_t w;
    std::memcpy(&w, reinterpret_cast<const char *>(&p) + offset, sizeof w);
    return w;
}

ProcessingParameters Filled(unsigned char byte) {
    ProcessingParameters p;
    std::memset(&p, byte, sizeof p);
    return p;
}

// Converting every row's initial value reproduces the record's values at start.
TEST(Catalogue, InitialValuesGiveTheValuesAtStart) {
    ProcessingParameters p = Filled(0xA5);
    for (const CatalogueRow &row : kCatalogue)
        ControlConvert(&row, row.initial, &p);
    for (const CatalogueRow &row : kCatalogue)
        EXPECT_EQ(WordAt(p, row.fieldOffset), WordAt(kParametersAtStart, row.fieldOffset))
            << row.key;
}

// Each row writes exactly its own word; so a band row touches only its band.
TEST(Catalogue, EveryRowWritesOnlyItsOwnWord) {
    const ProcessingParameters before = Filled(0x5A);
    std::set<size_t> offsets;
    for (const CatalogueRow &row : kCatalogue) {
        ProcessingParameters p = before;
        ControlConvert(&row, row.initial, &p);
        for (size_t off = 0; off < sizeof p; off += 4) {
            if (off == row.fieldOffset) continue;
            EXPECT_EQ(WordAt(p, off), WordAt(before, off)) << row.key << " at " << off;
        }
        EXPECT_EQ(row.elementSize, 4);
        EXPECT_EQ(row.count, 1);
        EXPECT_TRUE(offsets.insert(row.fieldOffset).second) << row.key;
    }
    // No control writes the equaliser words, the four flags or the three constants.
    EXPECT_EQ(offsets.count(offsetof(ProcessingParameters, agcTarget)), 0u);
    EXPECT_EQ(offsets.count(offsetof(ProcessingParameters, bandThreshold[2])), 0u);
    EXPECT_EQ(offsets.count(offsetof(ProcessingParameters, limiterThreshold)), 0u);
    EXPECT_EQ(offsets.count(offsetof(ProcessingParameters, eqBypass)), 0u);
    EXPECT_EQ(sizeof(ProcessingParameters) / 4 - offsets.size(), 12u + 4u + 1u + 4u + 1u);
}

// Keys name the settings-file entries and the sliders; the control table keeps 31 characters of
// each ("Limiter Secondary Attack Control" has 32), so they must differ within those.
TEST(Catalogue, KeysAreUniqueWithinTheirFirst31Characters) {
    std::set<std::string> keys;
    for (const CatalogueRow &row : kCatalogue) {
        EXPECT_TRUE(keys.insert(std::string(row.key).substr(0, 31)).second) << row.key;
        EXPECT_LE(std::strlen(row.label), 31u);
        EXPECT_LE(row.minimum, row.initial);
        EXPECT_LE(row.initial, row.maximum);
        if (row.kind == RawValue) {
            EXPECT_EQ(row.scale, 1) << row.key;
            EXPECT_EQ(row.offset, 0) << row.key;
        }
    }
}

struct RowCase {
    const char *key;
    int32_t slider;
    int32_t stored;
};

TEST(Catalogue, StoredWords) {
    const RowCase cases[] = {
        {"AGC Level Control", 0, 2147483647},      // 0 dB
        {"AGC Level Control", -40, 21474836},      // -40 dB
        {"AGC Gate Thresh Control", -60, 2147483}, // -60 dB
        {"AGC Resting Gain", 0, 67909395},         // scale -1: -30 dB
        {"AGC Resting Gain", -30, 2147483647},     // 0 dB
        {"Input Level Control Left", 10, 2147483647},
        {"Input Level Control Right", -30, 21474836},
        {"Output Level Control", -20, 214748364},
        {"Comp Primary Attack Mid2", 5, 5},
        {"AGC Gated Decay Control", 30, 30},
    };
    for (const RowCase &c : cases) {
        const CatalogueRow *row = RowByKey(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        ProcessingParameters p = kParametersAtStart;
        ControlConvert(row, c.slider, &p);
        EXPECT_EQ(WordAt(p, row->fieldOffset), c.stored) << c.key << " at " << c.slider;
    }
}

// A raw row stores the slider value itself, with no scale or offset applied.
TEST(Catalogue, RawValueIgnoresScaleAndOffset) {
    int32_t w = 0;
    ConvertControlValue(RawValue, -7, 1000, 4, 1, &w, 4);
    EXPECT_EQ(w, 4);
    ConvertControlValue(RawValue, -7, 1000, 4, 1, &w, 5);
    EXPECT_EQ(w, 5);
    // One 32-bit word into the first element, whatever the count says.
    int32_t words[3] = {9, 9, 9};
    ConvertControlValue(RawValue, 1, 0, 4, 3, words, -123456789);
    EXPECT_EQ(words[0], -123456789);
    EXPECT_EQ(words[1], 9);
}

TEST(Catalogue, SixteenBitElementsAndCopies) {
    int16_t e[4] = {7, 7, 7, 7};
    ConvertControlValue(DbGain, 1, 0, 2, 3, e, -6); // 10^-0.3 x 32767 = 16422.4
    EXPECT_EQ(e[0], 16422);
    EXPECT_EQ(e[1], 16422);
    EXPECT_EQ(e[2], 16422);
    EXPECT_EQ(e[3], 7);
    ConvertControlValue(DbGain, 1, 0, 2, 1, e, 0);
    EXPECT_EQ(e[0], 32767);
    EXPECT_EQ(e[1], 16422);

    int32_t w[3] = {1, 1, 1};
    ConvertControlValue(TenthDbGain, 1, 0, 4, 2, w, -60); // -6.0 dB
    EXPECT_EQ(w[0], 1076291388);
    EXPECT_EQ(w[1], 1076291388);
    EXPECT_EQ(w[2], 1);
}

TEST(Catalogue, UnknownKindOrSizeStoresNothing) {
    int32_t w = 42;
    ConvertControlValue(static_cast<ControlKind>(0), 1, 0, 4, 1, &w, 0);
    ConvertControlValue(static_cast<ControlKind>(4), 1, 0, 4, 1, &w, 0);
    ConvertControlValue(DbGain, 1, 0, 3, 1, &w, 0);
    ConvertControlValue(DbGain, 1, 0, 8, 1, &w, 0);
    EXPECT_EQ(w, 42);
}

// A gain above 0 dB (only reachable past the end of a track) saturates rather than leaving the
// integer range.
TEST(Catalogue, GainAboveUnitySaturates) {
    int32_t w = 0;
    ConvertControlValue(DbGain, 1, 0, 4, 1, &w, 6);
    EXPECT_EQ(w, 2147483647);
    ConvertControlValue(DbGain, 1, 0, 4, 1, &w, 100000);
    EXPECT_EQ(w, 2147483647);
    int16_t h = 0;
    ConvertControlValue(DbGain, 1, 0, 2, 1, &h, 6);
    EXPECT_EQ(h, 32767);
    ConvertControlValue(DbGain, 1, 0, 4, 1, &w, -100000);
    EXPECT_EQ(w, 0);
}

TEST(Catalogue, ControlValueWraps) {
    EXPECT_EQ(ControlValue(-1, -30, -10), -20);
    EXPECT_EQ(ControlValue(1, -10, 4), -6);
    EXPECT_EQ(ControlValue(2, 1, 0x40000000), INT32_MIN + 1);
    EXPECT_EQ(ControlValue(-1, 0, INT32_MIN), INT32_MIN);
}

} // namespace
