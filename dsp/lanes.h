#pragma once
// What the dynamics stages (dynamics.cpp) share with their AVX2 kernels (dynamics_avx2.cpp):
// the parameter words of a block, the band signals in lanes, and the block's work arrays.
#include <cstdint>

#include "dsp/compressor.h"
#include "dsp/dynamics.h"
#include "dsp/quotient.h"

constexpr int32_t kGainUnity = 2147483647;

// The parameter words of one block, read once: a slider move shows in this block or the next.
struct BlockParams {
    int32_t agcLevel, gateThreshold, restingLevel, agcTarget;
    int gateAttack, gateDecay, agcAttack, agcDecay, gatedDecay;
    bool agcBypass, compBypass, limitBypass;
    int32_t compDrive, bandDrive[kBands], bandThreshold[kBands], bandGain[kBands];
    CompTimes times[kBands];
    int32_t limiterDrive, limiterThreshold;
    int limiterPrimaryAttack, limiterPrimaryDecay, limiterSecondaryAttack, limiterSecondaryDecay;
};

// The eight band signals of a frame side by side, lane ch * 4 + b, so that the compressors'
// eight independent chains advance together, one register step per frame.
constexpr int kLanes = 2 * kBands;
static_assert(kLanes == kQuotientLanes);

// Per-lane words of the band parameters.
struct LaneParams {
    int32_t drive[kLanes], makeUp[kLanes], threshold[kLanes];
    int32_t primaryAttack[kLanes], primaryDecay[kLanes], secondaryAttack[kLanes],
        secondaryDecay[kLanes];
};

// The compressors' state in lanes, for the block.
struct LaneState {
    int32_t running[kLanes], held[kLanes], primary[kLanes], secondary[kLanes], prev[kLanes];
};

// Work arrays of one block, frame index first where the frame's values go side by side.
struct LaneArrays {
    int32_t agcEnvelopes[kBlockFrames];      // the level, then the divisor
    int32_t agcGains[kBlockFrames];          // G per frame
    int16_t laneIn[kBlockFrames][kLanes];    // the split's band signals
    int16_t peakIn[kBlockFrames][2];         // the split's HF peaks
    int32_t laneValue[kBlockFrames][kLanes]; // after make-up and limiter drive
    int32_t peakValue[kBlockFrames][2];      // the HF peaks, likewise
    int32_t peakLevel[kBlockFrames][2];      // the HF peaks' levels after the drives
    int32_t laneGain[kBlockFrames][kLanes];  // M, then the band gains
    int32_t limiterLevel[2][kBlockFrames];   // the band sum S, then M, then the gain
};

#if defined(__x86_64__)
// The AVX2 forms of the lane loops of dynamics.cpp (SimdLevel 2); each gives its plain form's
// results bit for bit. Those that return a frame count leave the frames from there on.
void CompressorLanesAvx2(const BlockParams &p, const LaneParams &lp, LaneState *state,
                         LaneArrays *w, int count);
int PeakChainAvx2(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count);
void MinLanesAvx2(const LaneArrays *w, int count, int32_t min[kLanes]);
void BandSumLanesAvx2(LaneArrays *w, int count);
void CombineLanesAvx2(LaneArrays *w, int count);
int OutputLoopAvx2(const int32_t *delayed, const int32_t *applied, int count, int16_t *out);

// The SSE4.1 forms of the same loops (SimdLevel 1 where SimdHasSse41), four lanes per register.
void CompressorLanesSse41(const BlockParams &p, const LaneParams &lp, LaneState *state,
                          LaneArrays *w, int count);
int PeakChainSse41(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count);
void MinLanesSse41(const LaneArrays *w, int count, int32_t min[kLanes]);
void BandSumLanesSse41(LaneArrays *w, int count);
void CombineLanesSse41(LaneArrays *w, int count);
int OutputLoopSse41(const int32_t *delayed, const int32_t *applied, int count, int16_t *out);
// The split's values into lanes on SSE2, for every vector level.
int ToLanesSse2(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w, int count);
#endif
