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
inline int32_t EqSectionStep(const EqCoefficients &c, EqSectionState *s, int32_t v) {
    int32_t acc = MulHi(s->x2, c.c0);
    s->x2 = s->x1;
    s->x1 = v;
    int32_t bp1 = s->y1, bp2 = s->y2;
    // Once a step overflows the rest of the sample is discarded, so later steps may wrap freely.
    bool over = __builtin_sub_overflow(acc, MulHi(v, c.c0), &acc);
    over |= __builtin_sub_overflow(acc, MulHi(bp2, c.c1), &acc);
    over |= __builtin_add_overflow(acc, MulHi(bp1, c.c2), &acc);
    over |= __builtin_add_overflow(acc, acc, &acc);
    over |= __builtin_add_overflow(acc, acc, &acc);
    int32_t out = MulHi(acc, c.gain);
    over |= __builtin_add_overflow(out, out, &out);
    over |= __builtin_add_overflow(out, out, &out);
    over |= __builtin_add_overflow(out, out, &out);
    over |= __builtin_add_overflow(out, v, &out);
    s->y2 = over ? 0 : bp1;
    s->y1 = over ? 0 : acc;
    return over ? 0 : out;
}

// Audio thread. Stages 1 to 5 for one stereo frame in place: frame[ch] in is the captured
// sample16, out the equalised sample16 for the band split. Updates meterFeeds.inputPeak and
// meterFeeds.eqPeak.
void InputStageFrame(int16_t frame[2]);

// The stage state of one channel (0 left, 1 right), for tests.
InputChannelState *InputStageState(int channel);

// Zeroes the stage state. Tests only: the program never resets it.
void InputStageResetForTest();
