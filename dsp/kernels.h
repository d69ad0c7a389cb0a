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

    // FirQ15 over runs of outputs with the step after it (blockfir.cpp), for i below the
    // returned count.
    int (*blockFir)(const BlockFirJob &job);
    // PeakFir's filters and pick.
    int (*blockFir5)(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
                     int16_t *peak, int16_t *centre);

    // The split's input, count interleaved frames into left and right (frames done), and its
    // delayed Mid1, out[i] = Sat16(a[i] - b[i]) (backend.cpp).
    int (*splitInput)(const int16_t *frames, int count, int16_t *left, int16_t *right);
    void (*satDiff)(const int16_t *a, const int16_t *b, int count, int16_t *out);
    // Stage 14 on both channels' y: the output words into the interleaved frames, each
    // channel's largest |w| into peak; returns the frames done.
    int (*outputLevel)(const int16_t *y0, const int16_t *y1, int count, int32_t outputGain,
                       int32_t peak[2], int16_t *frames);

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
    // With signals set, w->laneValue takes each frame's signals after the band drives instead
    // of its values (state->prev still the last value), for compressorGains to finish; the
    // caller sets it only where every make-up gain and the limiter drive are positive, so that
    // a value has its signal's sign (the crossing test may read either).
    void (*compressorLanes)(const BlockParams &p, const LaneParams &lp, LaneState *state,
                            LaneArrays *w, int count, bool signals);
    // The signals of compressorLanes into values (make-up gain, limiter drive; the positive
    // words of its signals form) and the band gains from M in w->laneGain (QuotientLanes with
    // add 1, a[l] the thresholds' halves), in place: one pass, the scalings riding along with
    // the divisions.
    void (*compressorGains)(const int32_t a[kLanes], const LaneParams &lp, int32_t limiterDrive,
                            LaneArrays *w, int count);
    void (*bandSumLanes)(LaneArrays *w, int count);
    // The band gains' minima into min, then each band gain scaled by its channel's limiter gain:
    // for a >= 0 the gain is the division of a * 2^32 by the M in w->limiterLevel (as
    // QuotientLoop gives it), taken on the way; for a < 0 w->limiterLevel holds the gains.
    // w->limiterLevel is left as scratch.
    void (*combineLanes)(LaneArrays *w, int count, int32_t a, int32_t min[kLanes]);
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
    int BlockFir##L(const BlockFirJob &job);                                                       \
    int BlockFir5##L(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x,           \
                     int count, int16_t *peak, int16_t *centre);                                   \
    int SplitInput##L(const int16_t *frames, int count, int16_t *left, int16_t *right);            \
    void SatDiff##L(const int16_t *a, const int16_t *b, int count, int16_t *out);                  \
    int OutputLevel##L(const int16_t *y0, const int16_t *y1, int count, int32_t outputGain,        \
                       int32_t peak[2], int16_t *frames);                                          \
    void QuotientRows##L(const int32_t a[kQuotientLanes], const int32_t *m, int32_t add, int rows, \
                         int32_t *q);                                                              \
    int32_t MinLoop##L(int32_t start, const int32_t *v, int count);                                \
    int Agc##L(AgcState *s, const BlockParams &p, const int16_t in[2][kSplitValues][kBlockFrames], \
               int count, LaneArrays *w);                                                          \
    int ToLanes##L(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w, int count);     \
    int PeakChain##L(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count);        \
    void CompressorLanes##L(const BlockParams &p, const LaneParams &lp, LaneState *state,          \
                            LaneArrays *w, int count, bool signals);                               \
    void CompressorGains##L(const int32_t a[kLanes], const LaneParams &lp, int32_t limiterDrive,   \
                            LaneArrays *w, int count);                                             \
    void BandSumLanes##L(LaneArrays *w, int count);                                                \
    void CombineLanes##L(LaneArrays *w, int count, int32_t a, int32_t min[kLanes]);                \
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
