// Band recombination: three spread low-passes from the bottom band up, and the HF high-pass.
#include "dsp/output_stage.h"

// The taps sum to 32746, so on a scale of 32768 = 1.0 a steady input passes at almost unity gain.
const int16_t kRecombineKernel[kRecombineTaps] = {-749, -874, -597, 557, 2555, 4904, 6807, 7540,
                                                  6807, 4904, 2555, 557, -597, -874, -749};

// The side taps sum to -30750 against the centre's 30860; the 110 left over means a steady level
// all but cancels.
const int16_t kHfRecombineKernel[kHfRecombineTaps] = {
    -109,  -133,  -206,  -298,  -410,  -540,  -686,  -845,  -1011, -1180, -1345,
    -1500, -1637, -1750, -1836, -1889, 30860, -1889, -1836, -1750, -1637, -1500,
    -1345, -1180, -1011, -845,  -686,  -540,  -410,  -298,  -206,  -133,  -109};

// Both kernels are symmetric, so they serve reversed as they stand.
int16_t RecombineFrame(RecombineChannelState *s, const int32_t band[kBands]) {
    constexpr int N = kRecombineTaps;
    const int16_t hf = ToSample16(band[0]);
    const int16_t m1 = ToSample16(band[1]);
    const int16_t m2 = ToSample16(band[2]);
    const int16_t bass = ToSample16(band[3]);
    // Taps 16 frames apart reach 14 * 16 = 224 frames back. This sum feeds the stride-4 filter
    // below, so the bands must join in this order.
    const int16_t low =
        static_cast<int16_t>(Sat16(m2 + FirDot<N>(kRecombineKernel, PhasePush<N>(&s->bass, bass))));
    const int16_t mid =
        static_cast<int16_t>(Sat16(m1 + FirDot<N>(kRecombineKernel, PhasePush<N>(&s->low, low))));
    const int16_t midOut = FirDot<N>(kRecombineKernel, HistoryPush(&s->mid, mid) - (N - 1));
    const int16_t hfOut = FirDot<kHfRecombineTaps>(kHfRecombineKernel, HistoryPush(&s->hf, hf) -
                                                                           (kHfRecombineTaps - 1));
    // Two 16-bit outputs can exceed the range: 20000 + 20000 = 40000 would wrap to -25536 in the
    // cast without saturation.
    return static_cast<int16_t>(Sat16(hfOut + midOut));
}
