// An hour of drift between the two device clocks, simulated block by block on the test devices:
// the headroom stays in its band apart from the corrections, and the only blocks lost or played
// twice are the ones the corrections account for.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/audio_engine/engine_fixture.h"

namespace {

struct DriftCase {
    const char *name;
    int capturePeriod; // in ticks; 1000 ticks = one block at the output's rate
    int outputPeriod;
};

struct DriftResult {
    long captured = 0, played = 0;
    long corrections = 0, correctedBlocks = 0; // blocks the corrections skipped or repeated
    long outOfBand = 0;                        // measured headroom outside 12..20
    unsigned minHeadroom = 32, maxHeadroom = 0;
    long longestRun = 0; // consecutive out-of-band blocks
    long lost = 0, repeated = 0, reordered = 0;
};

class Drift : public EngineTest, public ::testing::WithParamInterface<DriftCase> {};

// Every captured block carries its sequence number (low word in the left sample, high word in
// the right); the processor leaves it alone, so the played blocks say which capture they were.
AudioBlock Sequence(long n) {
    AudioBlock b = Stamped(0);
    b.samples[0] = int16_t(n & 0x7FFF);
    b.samples[1] = int16_t(n >> 15);
    return b;
}
long SequenceOf(const AudioBlock &b) {
    return long(b.samples[0]) | long(b.samples[1]) << 15;
}

TEST_P(Drift, AnHourKeepsTheHeadroomInBandAndAccountsForEveryBlock) {
    const DriftCase &c = GetParam();
    const long hourTicks = 3600L * 44100 / 1024 * 1000; // an hour of output blocks
    ASSERT_EQ(StreamStart(nullptr), 1);
    SetState(Playing);

    DriftResult r;
    std::vector<long> order; // sequence numbers as played, after the 16 primed blocks
    long nextCapture = c.capturePeriod, nextPlay = c.outputPeriod, run = 0;
    while (nextPlay <= hourTicks) {
        if (nextPlay <= nextCapture) {
            AudioBlock b;
            if (WaveTestPlay(&b, sizeof b, 1)) {
                if (++r.played > long(kHeadroomTarget)) order.push_back(SequenceOf(b));
            }
            nextPlay += c.outputPeriod;
            continue;
        }
        unsigned h = NextHeadroom(), w = writeIndex;
        AudioBlock b = Sequence(++r.captured);
        ASSERT_TRUE(WaveTestCapture(&b, sizeof b, 1));
        nextCapture += c.capturePeriod;
        r.minHeadroom = std::min(r.minHeadroom, h);
        r.maxHeadroom = std::max(r.maxHeadroom, h);
        run = h < kHeadroomLow || h > kHeadroomHigh ? run + 1 : run;
        r.outOfBand += h < kHeadroomLow || h > kHeadroomHigh;
        if (writeIndex != (w + 1) % kRingBlocks) {
            r.corrections++;
            r.correctedBlocks += h > kHeadroomTarget ? h - kHeadroomTarget : kHeadroomTarget - h;
            r.longestRun = std::max(r.longestRun, run);
            run = 0;
        }
    }
    // Each played block is new (past the newest so far: the gap was lost), a repeat of one
    // played before, or one played late (out of order), which must never happen.
    std::vector<char> seen(size_t(r.captured) + 1);
    long newest = 0;
    for (long n : order) {
        if (n > newest) {
            r.lost += n - newest - 1;
            newest = n;
        } else if (seen[size_t(n)]) {
            r.repeated++;
        } else {
            r.reordered++;
        }
        seen[size_t(n)] = 1;
    }
    // Blocks never played by the end are still queued (at most the ring).
    long queuedAtEnd = r.captured - newest;
    double drift = double(r.captured - (r.played - long(kHeadroomTarget)));
    std::printf("%s: %ld captured, %ld played (drift %+.0f blocks), %ld corrections of %ld "
                "blocks, headroom %u..%u, %ld blocks out of 12..20 (longest run %ld), "
                "%ld lost, %ld repeated\n",
                c.name, r.captured, r.played, drift, r.corrections, r.correctedBlocks,
                r.minHeadroom, r.maxHeadroom, r.outOfBand, r.longestRun, r.lost, r.repeated);

    // In band apart from the corrections: out of band only while the count runs up to 44.
    EXPECT_GE(r.minHeadroom, kHeadroomLow - 1);
    EXPECT_LE(r.maxHeadroom, kHeadroomHigh + 1);
    EXPECT_LE(r.longestRun, long(kDriftLimit) + 1);
    EXPECT_LE(r.outOfBand, (r.corrections + 1) * long(kDriftLimit + 1)); // + the run at the end
    // The corrections account for every block lost or repeated, and for the drift itself.
    EXPECT_EQ(r.reordered, 0);
    EXPECT_GT(r.corrections, 0);
    if (c.capturePeriod < c.outputPeriod) {
        EXPECT_EQ(r.lost, r.correctedBlocks);
        EXPECT_EQ(r.repeated, 0);
    } else {
        EXPECT_EQ(r.lost, 0);
        EXPECT_EQ(r.repeated, r.correctedBlocks);
    }
    EXPECT_LE(std::abs(drift - double(c.capturePeriod < c.outputPeriod ? r.correctedBlocks
                                                                       : -r.correctedBlocks)),
              double(kRingBlocks));
    EXPECT_LE(queuedAtEnd, long(kRingBlocks));
}

INSTANTIATE_TEST_SUITE_P(HalfAPercent, Drift,
                         ::testing::Values(DriftCase{"capture 0.5% fast", 995, 1000},
                                           DriftCase{"capture 0.5% slow", 1005, 1000}),
                         [](const auto &info) {
                             return info.index ? "CaptureSlow" : "CaptureFast";
                         });

} // namespace
