// ProcessBlock against the plain frame-by-frame chain (reference_chain.cpp), sample for sample
// and meter reading for meter reading: varied signals (silence, seeded noise from quiet to
// clipping, sweeps, impulses, the real music of the test data), the four bypass flags switched
// between blocks, every control at the ends of its range, and unusual threshold words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/backend.h"
#include "dsp/catalogue.h"
#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"
#include "dsp/processor.h"
#include "dsp/simd.h"
#include "reference_chain.h"

namespace {

std::vector<MeterFeeds> handed;

void RecordingSink(void *, MeterFeeds *m) {
    handed.push_back(*m);
    m->eqPeak[0] = m->eqPeak[1] = m->outputPeak[0] = m->outputPeak[1] = 0;
    m->agcMinGain = INT32_MAX;
    for (int32_t &g : m->bandMinGain)
        g = INT32_MAX;
    m->limiterMax = 0;
}

// The equaliser design's words for 1 kHz, Q 5 at 44100 Hz with +10 dB: loud input overflows it.
constexpr EqCoefficients kLoudEq = {-15084334, 1043573155, 2095861227, 1160863978};

class ChainReference : public ::testing::Test {
  protected:
    void SetUp() override {
        InputStageResetForTest();
        BackEndResetForTest();
        ReferenceReset();
        processingParameters = kParametersAtStart;
        meterFeeds = MeterFeeds{};
        handed.clear();
        MeterFeedSetSink(RecordingSink, nullptr);
    }
    void TearDown() override {
        SimdSetLevelForTest(-1);
        MeterFeedSetSink(nullptr, nullptr);
        InputStageResetForTest();
        BackEndResetForTest();
        processingParameters = kParametersAtStart;
        meterFeeds = MeterFeeds{};
    }

    // Runs blocks through both chains; before block b, setup(b) may change the parameters.
    void Compare(const std::string &what, const std::vector<int16_t> &audio,
                 const std::function<void(int)> &setup) {
        const size_t blocks = audio.size() / (2 * kBlockFrames);
        for (size_t b = 0; b < blocks; b++) {
            if (setup) setup(static_cast<int>(b));
            AudioBlock fast, plain;
            std::memcpy(fast.samples, &audio[b * 2 * kBlockFrames], sizeof fast);
            plain = fast;
            ProcessBlock(&fast);
            const MeterFeeds expected = ReferenceBlock(&plain);
            for (int i = 0; i < 2 * kBlockFrames; i++)
                ASSERT_EQ(fast.samples[i], plain.samples[i])
                    << what << ": block " << b << " frame " << i / 2 << " channel " << i % 2;
            ASSERT_EQ(handed.size(), b + 1);
            ASSERT_EQ(std::memcmp(&handed[b], &expected, sizeof expected), 0)
                << what << ": meter feeds of block " << b;
        }
    }
};

int16_t Clip(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Frames of a test signal, both channels, changing character every 23 blocks.
std::vector<int16_t> MixedSignals(int blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<int16_t> x;
    const int frames = blocks * kBlockFrames;
    double phase = 0;
    for (int n = 0; n < frames; n++) {
        const int part = (n / (23 * kBlockFrames)) % 8;
        int16_t l = 0, r = 0;
        switch (part) {
        case 0: // silence
            break;
        case 1: // quiet noise, -60 and -40 dB
            l = Clip(33 * gauss(rng)), r = Clip(330 * gauss(rng));
            break;
        case 2: // full-scale noise, clipping
            l = static_cast<int16_t>(any(rng)), r = Clip(40000 * gauss(rng));
            break;
        case 3: { // exponential sweep 20 Hz to 20 kHz, -6 dB, and its inverse on the right
            const double t = double(n % (23 * kBlockFrames)) / (23 * kBlockFrames);
            phase += 2 * M_PI * 20 * std::pow(1000.0, t) / 44100;
            l = Clip(16384 * std::sin(phase)), r = Clip(-16384 * std::sin(phase));
            break;
        }
        case 4: // impulses of either sign, now and then
            l = n % 997 == 0 ? 32767 : 0, r = n % 1409 == 0 ? -32768 : 0;
            break;
        case 5: // square wave at the extremes, and a DC step
            l = (n / 37) % 2 ? -32768 : 32767, r = 12000;
            break;
        case 6: // -20 dB noise, correlated and not
            l = Clip(3300 * gauss(rng)), r = (n & 1) ? l : Clip(3300 * gauss(rng));
            break;
        default: // bursts of a 1 kHz tone
            l = r = (n / 3000) % 2 ? Clip(30000 * std::sin(2 * M_PI * 1000 * n / 44100)) : 0;
            break;
        }
        x.push_back(l);
        x.push_back(r);
    }
    return x;
}

// The samples of a test data file (plain "fmt " then "data" layout), at most maxBlocks blocks.
std::vector<int16_t> Music(const char *name, int maxBlocks) {
    std::vector<int16_t> x;
    const std::string path = std::string(ZRV_TESTDATA) + "/audio/" + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return x;
    unsigned char h[8];
    fseek(f, 12, SEEK_SET);
    while (fread(h, 1, 8, f) == 8) {
        const uint32_t size = h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24;
        if (!std::memcmp(h, "data", 4)) {
            x.resize(std::min<size_t>(size / 2, size_t(maxBlocks) * 2 * kBlockFrames));
            x.resize(fread(x.data(), 2, x.size(), f));
            break;
        }
        fseek(f, size, SEEK_CUR);
    }
    fclose(f);
    return x;
}

// Each flag on its own period, so that every combination of the four occurs.
void ToggleBypasses(int b) {
    ProcessingParameters &p = processingParameters;
    p.eqBypass = (b / 3) % 2;
    p.agcBypass = (b / 5) % 2;
    p.compBypass = (b / 7) % 2;
    p.limitBypass = (b / 11) % 2;
}

TEST_F(ChainReference, MixedSignalsWithBypassesSwitched) {
    for (EqCoefficients &c : processingParameters.eq)
        c = kLoudEq;
    Compare("mixed", MixedSignals(8 * 23, 17), ToggleBypasses);
}

TEST_F(ChainReference, MusicAtStartValues) {
    const char *files[] = {"music_electronic_drums_44k.wav", "music_orchestral_quiet_loud_44k.wav",
                           "solo_piano_44k.wav", "speech_en_48k.wav",
                           "synth_burst_1k_m3dbfs_44k.wav"};
    for (const char *name : files) {
        SetUp();
        const std::vector<int16_t> x = Music(name, 100);
        ASSERT_GE(x.size(), size_t(2 * kBlockFrames)) << name;
        Compare(name, x, [](int b) {
            // The equaliser joins in after a while, at +10 dB in one section.
            if (b == 40) processingParameters.eq[1] = kLoudEq;
        });
    }
}

// Every control at one end of its track or the other, a new mixture every 6 blocks, on loud
// music and test signals; the equaliser at +10 dB.
TEST_F(ChainReference, ControlsAtTheEndsOfTheirRanges) {
    std::vector<int16_t> x = Music("music_electronic_drums_44k.wav", 60);
    const std::vector<int16_t> mixed = MixedSignals(60, 23);
    x.insert(x.end(), mixed.begin(), mixed.end());
    std::mt19937 rng(31);
    Compare("extremes", x, [&rng](int b) {
        if (b % 6 != 0) return;
        const int pattern = (b / 6) % 4; // all low, all high, then random ends
        for (const CatalogueRow &row : kCatalogue) {
            const bool high = pattern == 0 ? false : pattern == 1 ? true : (rng() & 1) != 0;
            ControlConvert(&row, high ? row.maximum : row.minimum);
        }
        for (EqCoefficients &c : processingParameters.eq)
            c = kLoudEq;
        ToggleBypasses(b / 6);
    });
}

// The constant threshold words are read like any other parameter; odd values still divide
// exactly as the plain 64-bit division does.
TEST_F(ChainReference, UnusualThresholdWords) {
    const std::vector<int16_t> x = MixedSignals(48, 41);
    Compare("thresholds", x, [](int b) {
        ProcessingParameters &p = processingParameters;
        const int32_t values[] = {1, 2, 3, 0x7FFFFFFF, 0x03FFFFFF, 1 << 30};
        const int32_t t = values[(b / 8) % 6];
        p.agcTarget = t;
        p.limiterThreshold = t;
        for (int band = 0; band < kBands; band++)
            p.bandThreshold[band] =
                band == 3 ? (b % 2 ? 0 : -7) : t; // the compressor divides by M + 1
    });
}

// Every record of the kernel table the processor can run gives the reference chain's bits
// (the other cases run the highest level).
TEST_F(ChainReference, EveryInstructionSetLevel) {
    for (int level = 0; level < kSimdLevels; level++) {
        if (!SimdLevelAvailable(level)) {
            std::printf("level %s skipped: this processor lacks it\n", SimdLevelName(level));
            continue;
        }
        SetUp();
        SimdSetLevelForTest(level);
        for (EqCoefficients &c : processingParameters.eq)
            c = kLoudEq;
        Compare("level " + std::to_string(level), MixedSignals(8 * 6, 5 + level), ToggleBypasses);
    }
}

// The stage groups in a pipeline's order (group g on block t - g at step t, the later groups
// first, as the threads of a pipeline may take them) give whole blocks' output: no group reads
// state that another group of a different block writes.
TEST_F(ChainReference, StageGroupsInPipelineOrder) {
    for (EqCoefficients &c : processingParameters.eq)
        c = kLoudEq;
    const std::vector<int16_t> x = MixedSignals(8 * 6, 31);
    const int blocks = static_cast<int>(x.size() / (2 * kBlockFrames));
    std::vector<int16_t> whole(x), staged(x);
    for (int b = 0; b < blocks; b++)
        ProcessBlock(reinterpret_cast<AudioBlock *>(&whole[b * 2 * kBlockFrames]));
    const EqCoefficients loud[kEqSections] = {kLoudEq, kLoudEq, kLoudEq};
    SetUp();
    std::copy(loud, loud + kEqSections, processingParameters.eq);
    for (int t = 0; t < blocks + kStageGroups - 1; t++)
        for (int g = kStageGroups - 1; g >= 0; g--) {
            const int b = t - g;
            if (b < 0 || b >= blocks) continue;
            ProcessStageGroup(g, reinterpret_cast<AudioBlock *>(&staged[b * 2 * kBlockFrames]),
                              StageCarrySlot(b % kStageCarrySlots));
        }
    for (size_t i = 0; i < whole.size(); i++)
        ASSERT_EQ(staged[i], whole[i]) << "block " << i / (2 * kBlockFrames) << " frame "
                                       << i % (2 * kBlockFrames) / 2 << " channel " << i % 2;
}

// The back end worked in pieces of any size from 1 frame to a block gives what whole blocks
// give: every block boundary of the stages is invisible in the output.
TEST_F(ChainReference, PiecesOfAnySize) {
    const std::vector<int16_t> x = MixedSignals(8 * 5, 29);
    const size_t blocks = x.size() / (2 * kBlockFrames);
    std::vector<int16_t> whole(x), pieces(x);
    for (size_t b = 0; b < blocks; b++) {
        ToggleBypasses(static_cast<int>(b));
        ProcessBlock(reinterpret_cast<AudioBlock *>(&whole[b * 2 * kBlockFrames]));
    }
    const std::vector<MeterFeeds> wholeFeeds = handed;
    SetUp();
    std::mt19937 rng(3);
    for (size_t b = 0; b < blocks; b++) {
        ToggleBypasses(static_cast<int>(b));
        int16_t *block = &pieces[b * 2 * kBlockFrames];
        InputStageBlock(block, kBlockFrames);
        for (int done = 0; done < kBlockFrames;) {
            const int n = std::min(kBlockFrames - done,
                                   b % 4 == 0 ? 1 + int(rng() % 3) : 1 + int(rng() % 700));
            BackEndBlock(block + 2 * done, n);
            done += n;
        }
        MeterFeedBlock();
    }
    ASSERT_EQ(whole, pieces);
    ASSERT_EQ(handed.size(), wholeFeeds.size());
    for (size_t b = 0; b < blocks; b++)
        ASSERT_EQ(std::memcmp(&handed[b], &wholeFeeds[b], sizeof handed[b]), 0) << b;
}

} // namespace
