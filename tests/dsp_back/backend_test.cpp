// The back end as a whole, one frame at a time and through ProcessBlock: latency and shape of
// an impulse, flat response of split and recombination, silence and the meter readings, the
// gate flag of the block's last frame, the bypass flags, and the meter hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "dsp/backend.h"
#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"
#include "dsp/processor.h"

namespace {

// What the ten meter operations were handed, recorded the way the meters take them: each
// input read and then reset (peaks to 0, minima to 2147483647, the limiter maximum to 0).
struct Reading {
    int32_t input[2];
    uint32_t eq[2], output[2];
    int32_t agc, band[4], limiter, gate;
};

std::vector<Reading> readings;

void RecordingSink(void *, MeterFeeds *m) {
    Reading r = {{m->inputArgs[0], m->inputArgs[1]},
                 {m->eqPeak[0], m->eqPeak[1]},
                 {m->outputPeak[0], m->outputPeak[1]},
                 m->agcMinGain,
                 {m->bandMinGain[0], m->bandMinGain[1], m->bandMinGain[2], m->bandMinGain[3]},
                 m->limiterMax,
                 m->gateClosed};
    readings.push_back(r);
    m->eqPeak[0] = m->eqPeak[1] = m->outputPeak[0] = m->outputPeak[1] = 0;
    m->agcMinGain = INT32_MAX;
    for (int32_t &g : m->bandMinGain)
        g = INT32_MAX;
    m->limiterMax = 0;
}

class BackEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        BackEndResetForTest();
        InputStageResetForTest();
        processingParameters = kParametersAtStart;
        meterFeeds = MeterFeeds{};
        readings.clear();
        MeterFeedSetSink(RecordingSink, nullptr);
    }
    void TearDown() override {
        SetUp();
        MeterFeedSetSink(nullptr, nullptr);
    }
};

// A sine through the back end, returning its output amplitude (left) by a least-squares fit
// over whole frames after the filters and rings have filled.
double ToneGain(double hz, int amplitude, int settle, int measure) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + measure; n++) {
        const double w = 2 * M_PI * hz * n / 44100;
        const int16_t x = static_cast<int16_t>(std::lround(amplitude * std::sin(w)));
        int16_t frame[2] = {x, x};
        BackEndFrame(frame);
        if (n >= settle) {
            // The output is the input delayed; fit sin and cos at the same frequency.
            const double s = std::sin(w), c = std::cos(w);
            ss += s * s, sc += s * c, cc += c * c, ys += frame[0] * s, yc += frame[0] * c;
        }
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b) / amplitude;
}

// With the gain stages at rest (levels under every threshold, the AGC bypassed) an impulse
// comes out largest 1153 frames later, and nothing at all outside 876..1422.
TEST_F(BackEnd, ImpulseLatency) {
    processingParameters.agcBypass = 1;
    const int16_t impulse[2] = {2000, -1000};
    for (int ch = 0; ch < 2; ch++) {
        int peakAt = -1, peak = 0;
        for (int n = 0; n < 2000; n++) {
            int16_t frame[2] = {n == 0 ? impulse[0] : int16_t{0}, n == 0 ? impulse[1] : int16_t{0}};
            BackEndFrame(frame);
            const int y = std::abs(frame[ch]);
            if (n < 876 || n > 1422) {
                ASSERT_EQ(y, 0) << ch << " at " << n;
            }
            if (y > peak) peak = y, peakAt = n;
        }
        EXPECT_EQ(peakAt, 1153) << ch;
        EXPECT_GT(peak, std::abs(impulse[ch]) * 2) << ch; // the nominal gain is 3.6
        SetUp();
        processingParameters.agcBypass = 1;
    }
}

// The same through ProcessBlock, input stages included: they add no delay, and the DC removal
// leaves a small tail of its own, so only the significant samples are bounded.
TEST_F(BackEnd, ImpulseLatencyThroughProcessBlock) {
    processingParameters.agcBypass = 1;
    constexpr int kAt = 100;
    std::vector<int16_t> out;
    for (int b = 0; b < 3; b++) {
        AudioBlock block = {};
        if (b == 0) block.samples[2 * kAt] = 2000;
        ProcessBlock(&block);
        for (int n = 0; n < kBlockFrames; n++)
            out.push_back(block.samples[2 * n]);
    }
    const int peakAt = static_cast<int>(
        std::max_element(out.begin(), out.end(),
                         [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }) -
        out.begin());
    EXPECT_EQ(peakAt, kAt + 1153);
    const int peak = std::abs(out[peakAt]);
    for (int n = 0; n < static_cast<int>(out.size()); n++)
        if (std::abs(out[n]) * 50 > peak) {
            EXPECT_GE(n, kAt + 876);
            EXPECT_LE(n, kAt + 1422);
        }
}

// Split, alignment and recombination are flat within -0.9..+0.4 dB from 20 Hz to 18 kHz
// against the nominal gain: drives -5 and -6 dB, make-up and limiter drive -10 dB each, x64 in
// the rings and x2 at the output.
TEST_F(BackEnd, FlatFrom20HzTo18kHz) {
    processingParameters.agcBypass = 1;
    const double nominal = std::pow(10.0, -31.0 / 20) * 128;
    for (double hz : {20.0, 50.0, 176.0, 704.0, 1000.0, 2814.0, 5000.0, 10000.0, 18000.0}) {
        SetUp();
        processingParameters.agcBypass = 1;
        const int settle = 3000, measure = hz < 100 ? 8820 : 4410;
        const double db = 20 * std::log10(ToneGain(hz, 800, settle, measure) / nominal);
        EXPECT_GE(db, -0.9 - 0.05) << hz;
        EXPECT_LE(db, 0.4 + 0.05) << hz;
    }
}

// Silence after start-up: silence out; the first block's minima read 0 (the accumulators start
// there), from the second block on every band gain reads unity.
TEST_F(BackEnd, SilenceAndMeterReadings) {
    for (int b = 0; b < 3; b++) {
        AudioBlock block = {};
        ProcessBlock(&block);
        for (int16_t s : block.samples)
            ASSERT_EQ(s, 0) << "block " << b;
    }
    ASSERT_EQ(readings.size(), 3u);
    for (size_t b = 0; b < readings.size(); b++) {
        const Reading &r = readings[b];
        for (int ch = 0; ch < 2; ch++) {
            EXPECT_EQ(r.input[ch], 0);
            EXPECT_EQ(r.eq[ch], 0u);
            EXPECT_EQ(r.output[ch], 0u);
        }
        for (int32_t g : r.band)
            EXPECT_EQ(g, b == 0 ? 0 : 2147483584) << b;
        EXPECT_EQ(r.agc == 0, b == 0) << b;
        EXPECT_EQ(r.limiter, 0x00FFFFFF);
        EXPECT_EQ(r.gate, 1);
    }
    // The closed gate lets the envelope drift up toward restingLevel: the gain falls from 4.
    EXPECT_LT(readings[2].agc, readings[1].agc);
    EXPECT_LT(readings[1].agc, 1073741799);
}

// The gate lamp gets the flag of the block's last frame, not a summary of the block.
TEST_F(BackEnd, GateFlagOfTheLastFrame) {
    processingParameters.gateAttack = 0;
    processingParameters.gateDecay = 4;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-10000, 10000);
    struct Case {
        int loudFrom, loudTo; // frames of the block that carry noise
        int32_t lastFlag;
    };
    for (const Case &c : {Case{0, 512, 1}, Case{900, 1024, 0}}) {
        int flags[2] = {};
        for (int n = 0; n < kBlockFrames; n++) {
            const bool loud = n >= c.loudFrom && n < c.loudTo;
            int16_t frame[2] = {static_cast<int16_t>(loud ? noise(rng) : 0),
                                static_cast<int16_t>(loud ? noise(rng) : 0)};
            BackEndFrame(frame);
            flags[meterFeeds.gateClosed]++;
        }
        EXPECT_GT(flags[0], 0);
        EXPECT_GT(flags[1], 0);
        MeterFeedBlock();
        EXPECT_EQ(readings.back().gate, c.lastFlag);
    }
}

struct BypassCase {
    int32_t ProcessingParameters::*flag;
    int32_t value;
    double ratio; // output against the chain with only the AGC bypassed
    int32_t bandReading;
};

// Each flag changes only what its stage hands on: the AGC's gain of about 4 at start, the
// compressors' unity (2147483584 against 2147483647), the limiter's fixed quarter.
TEST_F(BackEnd, BypassFlags) {
    auto rms = [](int32_t ProcessingParameters::*flag, int32_t value) {
        BackEndResetForTest();
        meterFeeds = MeterFeeds{};
        processingParameters = kParametersAtStart;
        processingParameters.agcBypass = 1;
        processingParameters.*flag = value;
        double sum = 0;
        for (int n = 0; n < 5000; n++) {
            const int16_t x = static_cast<int16_t>(std::lround(500 * std::sin(n * 0.1425)));
            int16_t frame[2] = {x, x};
            BackEndFrame(frame);
            if (n >= 3000) sum += double(frame[0]) * frame[0];
            if (n % kBlockFrames == kBlockFrames - 1) MeterFeedBlock();
        }
        return std::sqrt(sum / 2000);
    };
    const double base = rms(&ProcessingParameters::agcBypass, 1);
    const int32_t baseLimiter = readings.back().limiter;
    const BypassCase cases[] = {
        {&ProcessingParameters::agcBypass, 0, 4.0, 2147483584},
        {&ProcessingParameters::compBypass, 1, 1.0, INT32_MAX},
        {&ProcessingParameters::limitBypass, 1, 0.25, 2147483584},
    };
    for (const BypassCase &c : cases) {
        readings.clear();
        const double ratio = rms(c.flag, c.value) / base;
        EXPECT_NEAR(ratio, c.ratio, c.ratio * 0.01) << c.value;
        EXPECT_EQ(readings.back().band[1], c.bandReading) << c.value;
        if (c.flag == &ProcessingParameters::limitBypass) {
            EXPECT_EQ(readings.back().limiter, baseLimiter); // the meter runs on
        }
    }
}

// The hand-off: input peaks moved out and cleared by the processor, the level peaks handed on
// as their upper halves (logical shift), and nothing else reset unless a meter takes it.
TEST_F(BackEnd, MeterHandOff) {
    MeterFeeds &m = meterFeeds;
    m.inputPeak[0] = 100, m.inputPeak[1] = 32767;
    m.eqPeak[0] = 0x12345678, m.eqPeak[1] = 0x80000000;
    m.outputPeak[0] = 0x7FFFFFFC, m.outputPeak[1] = 0xFFFF;
    m.agcMinGain = 5, m.limiterMax = 7;
    MeterFeedBlock();
    ASSERT_EQ(readings.size(), 1u);
    const Reading &r = readings[0];
    EXPECT_EQ(r.input[0], 100);
    EXPECT_EQ(r.input[1], 32767);
    EXPECT_EQ(r.eq[0], 0x1234u);
    EXPECT_EQ(r.eq[1], 0x8000u);
    EXPECT_EQ(r.output[0], 0x7FFFu);
    EXPECT_EQ(r.output[1], 0u);
    EXPECT_EQ(m.inputPeak[0], 0);

    // Without meters the accumulators go on accumulating untouched; the input peaks still move.
    MeterFeedSetSink(nullptr, nullptr);
    m.agcMinGain = 5, m.limiterMax = 7, m.eqPeak[0] = 0x10000, m.inputPeak[0] = 9;
    MeterFeedBlock();
    EXPECT_EQ(m.agcMinGain, 5);
    EXPECT_EQ(m.limiterMax, 7);
    EXPECT_EQ(m.eqPeak[0], 0x10000u);
    EXPECT_EQ(m.inputArgs[0], 9);
    EXPECT_EQ(m.inputPeak[0], 0);
}

} // namespace
