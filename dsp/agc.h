#pragma once
// Wide-band automatic gain control with a gate: one gain for both channels and all bands, riding
// the attenuated band sum toward a quarter of full scale; while the gate is closed the gain
// stops releasing and drifts toward the resting level instead.
#include <cstdint>

#include "dsp/bands.h"
#include "dsp/quotient.h"

constexpr int32_t kAgcEnvelopeStart = 0x07FFFFFF; // a gain of 4 until the programme moves it

struct AgcState {
    int32_t gateEnvelope;
    int32_t gateClosed; // 1 while the gate is closed
    int32_t agcEnvelope;
};

// Gain for an envelope: (agcTarget >> 1) in the upper word over max(envelope, agcTarget).
inline int32_t AgcGain(int32_t envelope, int32_t target) {
    return GainQuotient(target, std::max(envelope, target));
}

// Audio thread. Stage 7 for one frame: measures both channels, moves the gate and the envelope
// and, unless agcBypass is set, applies agcLevel and the gain to the five values of each
// channel in place. Returns the gain of this frame.
int32_t AgcFrame(AgcState *s, const ProcessingParameters &p, BandValues v[2]);
