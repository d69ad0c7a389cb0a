// Automatic gain control: the gain's division, the envelope's three branches, the gate, the
// applied gain with its wrap, and the bypass.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dsp/agc.h"
#include "dsp/fixedpoint.h"

namespace {

constexpr int32_t kTarget = 0x03FFFFFF;

// One channel pair whose only nonzero value is the Bass band: at agcLevel 2147483647 the level
// is then bass - 2 for a positive even bass.
void BassOnly(BandValues v[2], int32_t left, int32_t right = 0) {
    std::memset(v, 0, 2 * sizeof(BandValues));
    v[0].band[3] = left;
    v[1].band[3] = right;
}

TEST(Agc, GainOfTheEnvelope) {
    EXPECT_EQ(AgcGain(1 << 29, kTarget), 268435448);            // unity applied gain
    EXPECT_EQ(AgcGain(kAgcEnvelopeStart, kTarget), 1073741799); // 4
    EXPECT_EQ(AgcGain(kTarget, kTarget), 2147483615);           // 8, the most
    EXPECT_EQ(AgcGain(1000, kTarget), 2147483615);
    EXPECT_EQ(AgcGain(-5, kTarget), 2147483615);
    EXPECT_EQ(AgcGain(INT32_MAX, kTarget), 67108862);
}

// Silence: the gate is closed from the first frame and the envelope drifts from 0x07FFFFFF
// toward restingLevel by 2^-gatedDecay of the difference per frame.
TEST(Agc, SilenceClosesTheGateAndDrifts) {
    ProcessingParameters p = kParametersAtStart;
    AgcState s = {0, 0, kAgcEnvelopeStart};
    BandValues v[2];
    BassOnly(v, 0);
    EXPECT_EQ(AgcFrame(&s, p, v), AgcGain(134217803, kTarget));
    EXPECT_EQ(s.gateClosed, 1);
    EXPECT_EQ(s.gateEnvelope, 0);
    EXPECT_EQ(s.agcEnvelope, 134217727 + ((214748364 - 134217727) >> 20));
    for (int n = 0; n < 1000; n++)
        AgcFrame(&s, p, v);
    EXPECT_EQ(s.gateClosed, 1);
    EXPECT_GT(s.agcEnvelope, 134217803);
    for (const BandValues &u : v)
        EXPECT_EQ(u.band[3], 0);
}

struct EnvelopeCase {
    const char *what;
    int32_t envelope, gateEnvelope, bass;
    int32_t ProcessingParameters::*field;
    int32_t value;
    int32_t expected;
    int32_t gateClosed;
};

TEST(Agc, EnvelopeBranches) {
    constexpr int32_t kE = 1 << 28;
    constexpr int32_t kOpen = 1 << 30; // gate envelope well above the threshold
    const EnvelopeCase cases[] = {
        {"level equal: zero attack step", kE - 2, kOpen, kE, nullptr, 0, kE - 2, 0},
        {"rise, attack 5", kE, kOpen, kE + 66, &ProcessingParameters::agcAttack, 5, kE + 2, 0},
        {"rise while gated", kE, 0, 3 * kE + 2, nullptr, 0, kE + ((2 * kE) >> 16), 1},
        {"fall, gate open: release", kE, kOpen, 0, nullptr, 0, kE - (kE >> 20), 0},
        {"fall, gate closed: drift", kE, 0, 0, nullptr, 0, kE + ((214748364 - kE) >> 20), 1},
        {"gatedDecay 30 freezes", 1 << 26, 0, 0, &ProcessingParameters::gatedDecay, 30, 1 << 26, 1},
        // The arithmetic shift of a negative difference is -1, not 0.
        {"gatedDecay 30 above rest", kE, 0, 0, &ProcessingParameters::gatedDecay, 30, kE - 1, 1},
    };
    for (const EnvelopeCase &c : cases) {
        ProcessingParameters p = kParametersAtStart;
        if (c.field) p.*c.field = c.value;
        p.gateDecay = 31; // keep the gate where the case puts it
        AgcState s = {c.gateEnvelope, 0, c.envelope};
        BandValues v[2];
        BassOnly(v, c.bass);
        AgcFrame(&s, p, v);
        EXPECT_EQ(s.agcEnvelope, c.expected) << c.what;
        EXPECT_EQ(s.gateClosed, c.gateClosed) << c.what;
    }
}

// The gate compares its envelope with the threshold (closed while the threshold is larger),
// follows the louder channel and, at gateAttack 0, opens in the frame the level passes it.
TEST(Agc, GateFollowsTheLouderChannel) {
    ProcessingParameters p = kParametersAtStart;
    p.gateAttack = 0;
    AgcState s = {0, 0, kAgcEnvelopeStart};
    BandValues v[2];
    BassOnly(v, 0, 21474836 + 2); // level 21474836, equal to the threshold
    AgcFrame(&s, p, v);
    EXPECT_EQ(s.gateEnvelope, 21474836);
    EXPECT_EQ(s.gateClosed, 0);
    BassOnly(v, 0, 21474836); // a little lower: the envelope decays by 2^-13 below it
    AgcFrame(&s, p, v);
    EXPECT_EQ(s.gateEnvelope, 21474836 - 2621);
    EXPECT_EQ(s.gateClosed, 1);
    BassOnly(v, 1 << 28, 0);
    AgcFrame(&s, p, v);
    EXPECT_EQ(s.gateClosed, 0);
    p.gateDecay = 0;
    BassOnly(v, 0, 0);
    AgcFrame(&s, p, v);
    EXPECT_EQ(s.gateEnvelope, 0);
    EXPECT_EQ(s.gateClosed, 1);
}

// The applied gain: agcLevel, then MulHi by the gain and x16. At an envelope of 2^29 that is
// unity; at the target it is 8 and large values wrap.
TEST(Agc, AppliedGainAndWrap) {
    ProcessingParameters p = kParametersAtStart;
    p.agcDecay = 31;  // keep the envelope where it is put
    p.agcAttack = 31; // likewise on the rising side
    AgcState s = {1 << 30, 0, 1 << 29};
    BandValues v[2];
    BassOnly(v, 1 << 24, -(1 << 24));
    v[0].hfPeak = 1 << 24;
    EXPECT_EQ(AgcFrame(&s, p, v), 268435448);
    EXPECT_EQ(v[0].band[3], (1 << 24) - 16); // MulHi(2^24 - 2, 268435448) = 2^20 - 1, x16
    EXPECT_EQ(v[0].hfPeak, (1 << 24) - 16);
    EXPECT_EQ(v[1].band[3], -(1 << 24));

    s = {1 << 30, 0, kTarget};
    BassOnly(v, 3 << 27); // 3/8 of full scale times 8 wraps
    EXPECT_EQ(AgcFrame(&s, p, v), 2147483615);
    EXPECT_LT(v[0].band[3], 0);
}

// agcBypass leaves the values bit for bit while the envelopes, the gate and the gain go on.
TEST(Agc, BypassKeepsValuesAndDetection) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> noise(-(1 << 30), 1 << 30);
    ProcessingParameters on = kParametersAtStart, off = kParametersAtStart;
    off.agcBypass = 1;
    AgcState a = {0, 0, kAgcEnvelopeStart}, b = a;
    for (int n = 0; n < 2000; n++) {
        BandValues v[2], w[2];
        for (BandValues &u : v) {
            u.hfPeak = noise(rng);
            for (int32_t &x : u.band)
                x = n < 1000 ? noise(rng) >> 8 : 0;
        }
        std::memcpy(w, v, sizeof v);
        BandValues orig[2];
        std::memcpy(orig, v, sizeof v);
        ASSERT_EQ(AgcFrame(&b, off, w), AgcFrame(&a, on, v)) << n;
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << n;
        ASSERT_EQ(std::memcmp(w, orig, sizeof w), 0) << n;
    }
    EXPECT_EQ(a.gateClosed, 0); // the HF peaks keep the level up
    EXPECT_NE(a.agcEnvelope, kAgcEnvelopeStart);
}

} // namespace
