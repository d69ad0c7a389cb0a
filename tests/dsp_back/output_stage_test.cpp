// Recombination and output stage: the output gain's clamp and words, the delays of each band
// through the recombination filters, and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "dsp/output_stage.h"

namespace {

struct LevelCase {
    int16_t y;
    int32_t gain;
    int32_t w;
    int16_t word;
};

TEST(OutputStage, GainClampAndWord) {
    constexpr int32_t k0Db = 2147483647, kMinus20Db = 214748364;
    const LevelCase cases[] = {
        {16384, k0Db, 2147483644, 32767},
        {16385, k0Db, 2147483644, 32767},
        {32767, k0Db, 2147483644, 32767},
        {8192, k0Db, 1073741820, 16383},
        {0, k0Db, 0, 0},
        {-1, k0Db, -131072, -2},
        {-16384, k0Db, -2147483644, -32768},
        {-32768, k0Db, -2147483644, -32768},
        {-8192, k0Db, -1073741824, -16384},
        {32767, kMinus20Db, 429483620, 6553},
        {-32768, kMinus20Db, -429496728, -6554},
    };
    for (const LevelCase &c : cases) {
        const int32_t w = OutputLevel(c.y, c.gain);
        EXPECT_EQ(w, c.w) << c.y << " at " << c.gain;
        EXPECT_EQ(w >> 16, c.word) << c.y << " at " << c.gain;
    }
}

struct DelayCase {
    int band;
    int delay; // centre of the filters the band passes
};

// Bass passes all three low-passes (16 x 7 + 4 x 7 + 7), Mid2 two, Mid1 one, HF the high-pass.
TEST(OutputStage, BandDelays) {
    const DelayCase cases[] = {{3, 147}, {2, 35}, {1, 7}, {0, 16}};
    for (const DelayCase &c : cases) {
        auto s = std::make_unique<RecombineChannelState>();
        int peakAt = -1, peak = 0, last = -1;
        for (int n = 0; n < 400; n++) {
            int32_t band[kBands] = {};
            if (n == 0) band[c.band] = 8000 * 65536;
            const int16_t y = RecombineFrame(s.get(), band);
            if (std::abs(y) > peak) {
                peak = std::abs(y);
                peakAt = n;
            }
            if (y != 0) last = n;
        }
        EXPECT_EQ(peakAt, c.delay) << c.band;
        EXPECT_EQ(last, 2 * c.delay) << c.band; // symmetric kernels end as far beyond
        EXPECT_GT(peak, 100) << c.band;
    }
}

TEST(OutputStage, SilenceInSilenceOut) {
    auto s = std::make_unique<RecombineChannelState>();
    for (int n = 0; n < 600; n++) {
        const int32_t band[kBands] = {};
        ASSERT_EQ(OutputLevel(RecombineFrame(s.get(), band), INT32_MAX), 0);
    }
}

} // namespace
