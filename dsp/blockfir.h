#pragma once
// FirQ15 over a whole run of outputs at once, for the band split and the recombination: the
// block is filtered stage by stage, so each filter sees its input for all frames of the block
// and computes eight (SSE2) or sixteen (AVX2) outputs per step with packed 16-bit multiply-adds.
// The element-wise step that follows a filter in the chain (a saturating sum or difference)
// runs in the same pass. The results are FirQ15's, bit for bit, at every SimdLevel.
#include <cstdint>

#include "dsp/processor.h"

// A straight sample16 history for block filtering: x[H + i] is the block's sample i, and the H
// samples before it are the stream's last H samples (0 before the stream's first). After a
// block, BlockLineAdvance keeps the newest H for the next one.
// The block starts on a 64-byte line, so that the filters' 32-byte stores into it and their
// loads at multiples of 16 samples from it never straddle two lines (each such access costs
// about two).
template <int H> struct BlockLine {
    static constexpr int kPad = (32 - H % 32) % 32;
    alignas(64) int16_t x[kPad + H + kBlockFrames];
    int16_t *Now() { return x + kPad + H; }
};

// Moves the newest H samples, after a block of count, to the front.
template <int H> inline void BlockLineAdvance(BlockLine<H> *line, int count) {
    int16_t *x = line->x + BlockLine<H>::kPad;
    for (int i = 0; i < H; i++) // forward copy: the source lies after the destination
        x[i] = x[i + count];
}

// One filter over a run: f(i) = FirQ15(h, taps, x + i, stride) for 0 <= i < count, where
// x[i - k * stride] must be readable for k < taps. out[i] = f(i), or Sat16(add[i] + f(i))
// where add is set; where from is set, diff[i] = Sat16(from[i] - f(i)) too.
struct BlockFirJob {
    const int16_t *h;
    int taps, stride;
    const int16_t *x;
    int count;
    int16_t *out;
    const int16_t *add;  // or null
    const int16_t *from; // or null
    int16_t *diff;       // with from
};

void BlockFir(const BlockFirJob &job);

inline void BlockFir(const int16_t *h, int taps, int stride, const int16_t *x, int count,
                     int16_t *out) {
    BlockFir({h, taps, stride, x, count, out, nullptr, nullptr, nullptr});
}

constexpr int kBlockFirMultiple = 5; // the inter-sample filters share one input
constexpr int kPeakFirTaps = 19;

// The five inter-sample filters (19 taps, stride 1) on one input and the pick of their extreme:
// with e[f] = FirQ15(h[f], 19, x + i, 1), peak[i] is the largest of the five where e[2] >= 0,
// else the smallest, and centre[i] = e[2].
void PeakFir(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
             int16_t *peak, int16_t *centre);
