#pragma once
// Band recombination from the bottom up (Bass smoothed at stride 16 into Mid2, that at stride 4
// into Mid1, that at full rate), the HF band through a high-pass that removes the low products
// of its gain changes, then the output gain with its clamp.
#include <cstdint>

#include "dsp/bands.h"
#include "dsp/fixedpoint.h"

constexpr int kRecombineTaps = 15;
constexpr int kHfRecombineTaps = 33;
constexpr int32_t kOutputClamp = 536870911; // 2^29 - 1: 0 dB doubles, so +-2147483644 after x4

extern const int16_t kRecombineKernel[kRecombineTaps];
extern const int16_t kHfRecombineKernel[kHfRecombineTaps];

struct RecombineChannelState {
    PhaseHistory<16, 16> bass; // stride-16 filter
    PhaseHistory<4, 16> low;   // stride-4 filter
    History16<16> mid;         // reach 14
    History16<64> hf;          // reach 32
};

// Stage 13 for one channel: the four band outputs (sample32) to one sample16.
int16_t RecombineFrame(RecombineChannelState *s, const int32_t band[kBands]);

// Stage 14 for one sample: output gain with the clamp, as sample32 (its upper half is the word).
inline int32_t OutputLevel(int16_t y, int32_t outputGain) {
    const int32_t w = std::clamp(MulHi(y * 65536, outputGain), -kOutputClamp, kOutputClamp);
    return WrapShl(w, 2);
}
