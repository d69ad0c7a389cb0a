#pragma once
// FirQ15 over a whole run of outputs at once, for the band split and the recombination: the
// block is filtered stage by stage, so each filter sees its input for all frames of the block
// and computes eight (SSE2) or sixteen (AVX2) outputs per step with packed 16-bit multiply-adds.
// The results are FirQ15's, bit for bit, at every SimdLevel.
#include <cstdint>

#include "dsp/processor.h"

// A straight sample16 history for block filtering: x[H + i] is the block's sample i, and the H
// samples before it are the stream's last H samples (0 before the stream's first). After a
// block, BlockLineAdvance keeps the newest H for the next one.
template <int H> struct BlockLine {
    int16_t x[H + kBlockFrames];
    int16_t *Now() { return x + H; }
};

// Moves the newest H samples, after a block of count, to the front.
template <int H> inline void BlockLineAdvance(BlockLine<H> *line, int count) {
    for (int i = 0; i < H; i++) // forward copy: the source lies after the destination
        line->x[i] = line->x[i + count];
}

// out[i] = FirQ15(h, taps, x + i, stride) for 0 <= i < count; x[i - k * stride] must be
// readable for k < taps.
void BlockFir(const int16_t *h, int taps, int stride, const int16_t *x, int count, int16_t *out);

constexpr int kBlockFirMultiple = 5; // the inter-sample filters share one input

// Five filters of the same length on the same input: out[f][i] = FirQ15(h[f], ...).
void BlockFir5(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
               int16_t out[kBlockFirMultiple][kBlockFrames]);
