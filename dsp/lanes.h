#pragma once
// What the dynamics stages (dynamics.cpp) share with their kernels (kernels.h):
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

// The gate and gain envelope frame by frame on the levels in divisor, each replaced by its
// frame's divisor (the plain form; the SSE4.1 form of the agc kernel runs it after its levels).
void AgcSteps(AgcState *s, const BlockParams &p, int count, int32_t *divisor);

// The limiter's detectors on the band sums in w->limiterLevel (the plain and SSE4.1 forms of
// the limiterDetect kernel after their band sums).
void LimiterDetectors(LimiterState *s, const BlockParams &p, int count, LaneArrays *w,
                      int32_t *maxM);

// Stages 7 to 12 as four groups that may run on different threads for consecutive blocks
// (the pipeline of processor.h): the gain control puts the split's values into w's lanes,
// the front (compressors' control levels) and the back (compressors' gains, limiter) fill in
// the rest, and the look-ahead turns it into the band outputs. All but the look-ahead read the
// parameter words p of the block, taken once.
BlockParams DynamicsReadParams();
void DynamicsAgc(DynamicsState *s, const BlockParams &p,
                 const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays *w,
                 MeterFeeds *feeds);
// DynamicsAgc in two parts for the pipeline: the levels and divisors, then the gains.
void DynamicsAgcLevels(DynamicsState *s, const BlockParams &p,
                       const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays *w,
                       MeterFeeds *feeds);
void DynamicsAgcGains(const BlockParams &p, int count, LaneArrays *w, MeterFeeds *feeds);
void DynamicsFront(DynamicsState *s, const BlockParams &p, int count, LaneArrays *w);
void DynamicsBack(DynamicsState *s, const BlockParams &p, int count, LaneArrays *w,
                  MeterFeeds *feeds);
void DynamicsLookAhead(DynamicsState *s, const LaneArrays *w, int count,
                       int16_t out[2][kBands][kBlockFrames]);
