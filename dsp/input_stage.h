#pragma once
// Input conditioning and the equaliser: DC removal, input peak, input gain, three peaking
// sections, post-equaliser peak and the conversion to sample16 (the first five stages of the
// chain). The step functions are pure and inline so the frame loop and the tests share them; the
// per-channel state lives in input_stage.cpp.
#include <cstdint>

#include "dsp/fixedpoint.h"
#include "dsp/params.h"

struct EqSectionState {
    int32_t x1, x2; // section input one and two samples back (sample32)
    int32_t y1, y2; // band-pass output one and two samples back
};

struct InputChannelState {
    int32_t dc; // running DC estimate in units of 2^-15 of a sample
    EqSectionState eq[kEqSections];
};

// DC removal of one sample16: the estimate moves 2^-16 of the way toward the input, and the
// output uses the estimate as just updated.
inline int16_t DcRemove(int32_t *dc, int16_t s) {
    int32_t x = s * 32768;
    *dc = WrapAdd(*dc, WrapSub(x, *dc) >> 16);
    return static_cast<int16_t>(Sat16(WrapSub(x, *dc) >> 15));
}

// Magnitude for the input meter: -32768 counts as 32767.
inline int32_t InputMagnitude(int16_t y) {
    return y < -32767 ? 32767 : (y < 0 ? -y : y);
}

// sample16 to sample32 times 4 x gainQ31. The final shift wraps: no saturation on purpose.
inline int32_t InputGain(int16_t y, int32_t gainQ31) {
    return WrapShl(MulHi(WrapShl(y, 16), gainQ31), 3);
}

// One peaking section: the input plus 4 x gain x band-pass. Any sum leaving the 32-bit range
// resets the band-pass feedback and lets the sample out as 0; x1 and x2 keep their update.
// The sums are formed exactly in 64 bits and range-checked: four times the feedback sum leaves
// the range exactly when that sum or one of its two doublings would, and eight times the gain
// product exactly when one of its three doublings would.
inline int32_t EqSectionStep(const EqCoefficients &c, EqSectionState *s, int32_t v) {
    const int64_t diff = int64_t{MulHi(s->x2, c.c0)} - MulHi(v, c.c0);
    const int64_t fb = diff - MulHi(s->y2, c.c1);
    const int64_t bp4 = (fb + MulHi(s->y1, c.c2)) * 4;
    const int32_t bp = static_cast<int32_t>(bp4); // exact unless the check below fails
    const int64_t boost = int64_t{MulHi(bp, c.gain)} * 8;
    const int64_t out = boost + v;
    constexpr int64_t kBias = int64_t{1} << 31; // maps the 32-bit range onto 0..2^32-1
    const bool over = ((static_cast<uint64_t>(diff + kBias) | static_cast<uint64_t>(fb + kBias) |
                        static_cast<uint64_t>(bp4 + kBias) | static_cast<uint64_t>(boost + kBias) |
                        static_cast<uint64_t>(out + kBias)) >>
                       32) != 0;
    s->x2 = s->x1;
    s->x1 = v;
    s->y2 = over ? 0 : s->y1;
    s->y1 = over ? 0 : bp;
    return over ? 0 : static_cast<int32_t>(out);
}

// Audio thread. Stages 1 to 5 for one stereo frame in place: frame[ch] in is the captured
// sample16, out the equalised sample16 for the band split. Updates meterFeeds.inputPeak and
// meterFeeds.eqPeak.
void InputStageFrame(int16_t frame[2]);

// Audio thread. Stages 1 to 5 for count interleaved stereo frames in place, in time order, as
// InputStageFrame on each would give.
void InputStageBlock(int16_t *frames, int count);

// The stage state of one channel (0 left, 1 right), for tests.
InputChannelState *InputStageState(int channel);

// Zeroes the stage state. Tests only: the program never resets it.
void InputStageResetForTest();
