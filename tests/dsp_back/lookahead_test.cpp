// Look-ahead rings and zero-crossing gain application: plain delay x64 at rest, every cycle
// scaled by the smallest gain seen while it entered, a gain step mid-cycle, and a band that
// stops crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/fixedpoint.h"
#include "dsp/lookahead.h"

namespace {

struct Sequences {
    std::vector<int32_t> in[kBands][2], gain[kBands][2], out[kBands][2];
};

// Feeds the sequences through a fresh state, all four bands and both channels at once.
void Feed(Sequences *r, int frames) {
    auto s = std::make_unique<LookAheadState>();
    LookAheadStart(s.get());
    for (auto &band : r->out)
        for (auto &ch : band)
            ch.assign(frames, 0);
    for (int n = 0; n < frames; n++) {
        BandValues v[2] = {};
        int32_t g[2][kBands], out[2][kBands];
        for (int b = 0; b < kBands; b++)
            for (int ch = 0; ch < 2; ch++) {
                v[ch].band[b] = r->in[b][ch][n];
                g[ch][b] = r->gain[b][ch][n];
            }
        LookAheadFrame(s.get(), v, g, out);
        for (int b = 0; b < kBands; b++)
            for (int ch = 0; ch < 2; ch++)
                r->out[b][ch][n] = out[ch][b];
    }
}

// The rule as stated for the listener: the record that a rising crossing at frame c marks
// collects the smallest gain from c until the next crossing or until it leaves the ring L
// frames later; it takes effect with the delayed crossing sample and holds until the next
// marked record leaves. Before any, the gain is 2147483647.
std::vector<int32_t> AppliedGains(const std::vector<int32_t> &in, const std::vector<int32_t> &g,
                                  int length) {
    const int n = static_cast<int>(in.size());
    std::vector<int32_t> applied(n, kAppliedGainStart);
    int32_t current = kAppliedGainStart;
    int32_t prev = 0;
    std::vector<int> crossings;
    for (int i = 0; i < n; i++) {
        if (in[i] >= 0 && prev < 0) crossings.push_back(i);
        prev = in[i];
    }
    size_t next = 0;
    for (int j = 0; j < n; j++) {
        if (next < crossings.size() && crossings[next] == j) {
            const int end =
                std::min(next + 1 < crossings.size() ? crossings[next + 1] : n, j + length);
            int32_t m = INT32_MAX;
            for (int i = j; i < end; i++)
                m = std::min(m, g[i]);
            if (m > 0) current = m;
            next++;
        }
        applied[j] = current;
    }
    return applied;
}

int32_t Tone(int n, double period, int amplitude) {
    return static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * n / period))) * 65536;
}

// At a fixed 2147483647 every band is its input delayed by the ring's length times 64, less
// MulHi's rounding down (128 for positive samples of whole sample16 values).
TEST(LookAhead, DelayTimes64AtRest) {
    constexpr int kFrames = 2500;
    Sequences r;
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++) {
            for (int n = 0; n < kFrames; n++)
                r.in[b][ch].push_back(Tone(n, 23.7 + 5 * b + ch, 200));
            r.gain[b][ch].assign(kFrames, INT32_MAX);
        }
    Feed(&r, kFrames);
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++)
            for (int n = 0; n < kFrames; n++) {
                const int L = kLookAheadLength[b];
                const int32_t d = n >= L ? r.in[b][ch][n - L] : 0;
                ASSERT_EQ(r.out[b][ch][n], d * 64 - (d > 0 ? 128 : 0)) << b << " " << n;
            }
}

// Random gains every frame: each delayed cycle carries the smallest gain of its own cycle, in
// every band and channel independently.
TEST(LookAhead, EachCycleTakesItsSmallestGain) {
    constexpr int kFrames = 4000;
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> gains(1 << 28, INT32_MAX);
    Sequences r;
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++)
            for (int n = 0; n < kFrames; n++) {
                r.in[b][ch].push_back(Tone(n, 31.3 + 17 * b + 3 * ch, 12000));
                r.gain[b][ch].push_back(gains(rng));
            }
    Feed(&r, kFrames);
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++) {
            const int L = kLookAheadLength[b];
            const std::vector<int32_t> applied = AppliedGains(r.in[b][ch], r.gain[b][ch], L);
            for (int n = L; n < kFrames; n++)
                ASSERT_EQ(r.out[b][ch][n], WrapShl(MulHi(r.in[b][ch][n - L], applied[n - L]), 7))
                    << b << " " << ch << " " << n;
        }
}

// A gain step in the middle of a cycle is heard from the crossing that begins that cycle, and
// the gain changes nowhere else.
TEST(LookAhead, StepMidCycleStartsAtItsCrossing) {
    constexpr int kFrames = 3000, kStep = 1510; // period 40: cycles begin at 1480, 1520
    constexpr int32_t kHigh = 2000000000, kLow = 500000000;
    Sequences r;
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++)
            for (int n = 0; n < kFrames; n++) {
                r.in[b][ch].push_back(Tone(n, 40, 10000));
                r.gain[b][ch].push_back(n < kStep ? kHigh : kLow);
            }
    Feed(&r, kFrames);
    const int L = kLookAheadLength[3];
    const std::vector<int32_t> &in = r.in[3][0], &out = r.out[3][0];
    for (int j = 1000; j < kFrames - L; j++) {
        const int32_t g = j < 1480 ? kHigh : kLow;
        ASSERT_EQ(out[j + L], WrapShl(MulHi(in[j], g), 7)) << j;
    }
}

// A band that stops crossing (a steady offset) keeps the gain its last marked record brought,
// whatever the band gains do once that record has left the ring.
TEST(LookAhead, NoCrossingKeepsTheLastAppliedGain) {
    constexpr int kFrames = 6000, kDc = 2000;
    constexpr int32_t kG1 = 1500000000, kG2 = 1000000000, kG3 = 300000000;
    Sequences r;
    for (int b = 0; b < kBands; b++)
        for (int ch = 0; ch < 2; ch++)
            for (int n = 0; n < kFrames; n++) {
                r.in[b][ch].push_back(n < kDc ? Tone(n, 40, 8000) : -4000 * 65536);
                r.gain[b][ch].push_back(n < kDc ? kG1 : (n < kDc + 1500 ? kG2 : kG3));
            }
    Feed(&r, kFrames);
    for (int b = 0; b < kBands; b++) {
        const int L = kLookAheadLength[b];
        // The last crossing is at 1960; the negative offset continues that cycle, so its record
        // collects kG2 before it leaves, and kG3 never takes effect.
        for (int j = 1960; j < kFrames - L; j++)
            ASSERT_EQ(r.out[b][1][j + L], WrapShl(MulHi(r.in[b][1][j], kG2), 7)) << b << " " << j;
        const std::vector<int32_t> applied = AppliedGains(r.in[b][1], r.gain[b][1], L);
        EXPECT_EQ(applied[kFrames - 1], kG2);
    }
}

} // namespace
