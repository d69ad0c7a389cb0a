#pragma once
// The kernel table: one record per instruction-set level (simd.h), each holding that level's
// form of every loop of the block processor that has vector forms. The stages call the loops
// through Kernels(), the record of the level in use, so the choice is made in one place and a
// new kernel cannot miss a level. Every record's kernels give the plain record's bits.
// Kernels that return a frame count do the frames up to it; the caller's plain tail does the
// rest (plain forms do them all).
#include <cstdint>

#include "dsp/blockfir.h"
#include "dsp/lanes.h"
#include "dsp/simd.h"

struct SimdKernels {
    const char *name; // as ZRV_SIMD spells it

    // Stages 1 to 5 over count interleaved stereo frames in place (input_stage.cpp).
    void (*inputStage)(int16_t *frames, int count);

    // FirQ15 over runs of outputs (blockfir.cpp): out[i] for i below the returned count.
    int (*blockFir)(const int16_t *h, int taps, int stride, const int16_t *x, int count,
                    int16_t *out);
    int (*blockFir5)(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
                     int16_t out[kBlockFirMultiple][kBlockFrames]);

    // The split's and the recombination's element-wise steps (backend.cpp).
    void (*satDiff)(const int16_t *a, const int16_t *b, int count, int16_t *out);
    void (*satSum)(const int16_t *a, const int16_t *b, int count, int16_t *out);
    int (*peakPick)(const int16_t est[kBlockFirMultiple][kBlockFrames], const int16_t *mid1,
                    int count, int16_t out[kSplitValues][kBlockFrames]);
    int32_t (*outputLevel)(const int16_t *a, const int16_t *b, int count, int32_t outputGain,
                           int32_t peak, int32_t *w);

    // rows x 8 gain divisions, lane l dividing a[l] * 2^32 by m + add (quotient.cpp).
    void (*quotientRows)(const int32_t a[kQuotientLanes], const int32_t *m, int32_t add, int rows,
                         int32_t *q);

    // The dynamics stages' loops (dynamics.cpp and its per-level files).
    int32_t (*minLoop)(int32_t start, const int32_t *v, int count);
    // The gain control's levels, gate and envelope over the block: the divisors into
    // w->agcEnvelopes; and the split's values into lanes (w->laneIn, w->peakIn) for the frames
    // below the returned count.
    int (*agc)(AgcState *s, const BlockParams &p, const int16_t in[2][kSplitValues][kBlockFrames],
               int count, LaneArrays *w);
    int (*peakChain)(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count);
    void (*compressorLanes)(const BlockParams &p, const LaneParams &lp, LaneState *state,
                            LaneArrays *w, int count);
    void (*minLanes)(const LaneArrays *w, int count, int32_t min[kLanes]);
    void (*bandSumLanes)(LaneArrays *w, int count);
    void (*combineLanes)(LaneArrays *w, int count);
    // The limiter's band sums and detectors over the block: M into w->limiterLevel
    // (dynamics.cpp); *limiterMax takes the largest M.
    void (*limiterDetect)(LimiterState *s, const BlockParams &p, int count, LaneArrays *w,
                          int32_t *limiterMax);
    void (*lookAheadLanes)(LookAheadState *s, const LaneArrays *w, int count,
                           int16_t out[2][kBands][kBlockFrames]);
};

// The records, indexed by level; a level the processor lacks must not be run.
extern const SimdKernels kSimdKernels[kSimdLevels];

// The record of the level in use (SimdLevel).
inline const SimdKernels &Kernels() {
    return kSimdKernels[SimdLevel()];
}

// Each level's forms, named by level; the table (kernels.cpp) collects them.
#define ZRV_KERNEL_SET(L)                                                                          \
    void InputStage##L(int16_t *frames, int count);                                                \
    int BlockFir##L(const int16_t *h, int taps, int stride, const int16_t *x, int count,           \
                    int16_t *out);                                                                 \
    int BlockFir5##L(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,          \
                     int16_t out[kBlockFirMultiple][kBlockFrames]);                                \
    void SatDiff##L(const int16_t *a, const int16_t *b, int count, int16_t *out);                  \
    void SatSum##L(const int16_t *a, const int16_t *b, int count, int16_t *out);                   \
    int PeakPick##L(const int16_t est[kBlockFirMultiple][kBlockFrames], const int16_t *mid1,       \
                    int count, int16_t out[kSplitValues][kBlockFrames]);                           \
    int32_t OutputLevel##L(const int16_t *a, const int16_t *b, int count, int32_t outputGain,      \
                           int32_t peak, int32_t *w);                                              \
    void QuotientRows##L(const int32_t a[kQuotientLanes], const int32_t *m, int32_t add, int rows, \
                         int32_t *q);                                                              \
    int32_t MinLoop##L(int32_t start, const int32_t *v, int count);                                \
    int Agc##L(AgcState *s, const BlockParams &p, const int16_t in[2][kSplitValues][kBlockFrames], \
               int count, LaneArrays *w);                                                          \
    int ToLanes##L(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w, int count);     \
    int PeakChain##L(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count);        \
    void CompressorLanes##L(const BlockParams &p, const LaneParams &lp, LaneState *state,          \
                            LaneArrays *w, int count);                                             \
    void MinLanes##L(const LaneArrays *w, int count, int32_t min[kLanes]);                         \
    void BandSumLanes##L(LaneArrays *w, int count);                                                \
    void CombineLanes##L(LaneArrays *w, int count);                                                \
    void LimiterDetect##L(LimiterState *s, const BlockParams &p, int count, LaneArrays *w,         \
                          int32_t *limiterMax);                                                    \
    void LookAheadLanes##L(LookAheadState *s, const LaneArrays *w, int count,                      \
                           int16_t out[2][kBands][kBlockFrames]);

ZRV_KERNEL_SET(Plain)
#if defined(__x86_64__)
ZRV_KERNEL_SET(Sse41)
ZRV_KERNEL_SET(Avx2)
#endif
#undef ZRV_KERNEL_SET
