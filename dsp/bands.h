#pragma once
// What the back-end stages hand each other per channel and frame, and the 16-bit history ring
// that the band split and the recombination filter from.
#include <algorithm>
#include <cstdint>

#include "dsp/params.h"

// The five sample32 values of one channel: the HF band's inter-sample peak and the four band
// signals HF, Mid1, Mid2, Bass (band[0] is the HF signal, not its peak).
struct BandValues {
    int32_t hfPeak;
    int32_t band[kBands];
};

// sample16 history in a ring written twice, R apart, so the newest R samples always lie
// contiguous behind the newest one: newest[-k] is x(n - k) for 0 <= k < R.
template <int R> struct History16 {
    static_assert((R & (R - 1)) == 0, "ring length must be a power of two");
    int16_t slot[2 * R];
    int pos;
};

// Stores x(n) and returns the pointer to it, the newest sample.
template <int R> inline const int16_t *HistoryPush(History16<R> *h, int16_t x) {
    h->pos = (h->pos + 1) & (R - 1);
    h->slot[h->pos] = x;
    h->slot[h->pos + R] = x;
    return &h->slot[h->pos + R];
}

// A shift count from the parameter record, kept to 0..31 so that no shift is ever undefined.
inline int ShiftCount(const int32_t &word) {
    return std::clamp(ParamLoad(word), int32_t{0}, int32_t{31});
}
