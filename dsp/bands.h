#pragma once
// What the back-end stages hand each other per channel and frame, and the 16-bit history rings
// and fixed-length dot product that the band split and the recombination filter run on.
#include <algorithm>
#include <cstdint>

#include "dsp/fixedpoint.h"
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

// A FIR over a stride-S stream keeps one ring per phase (sample n in ring n mod S), so that the
// samples n, n - S, n - 2S, ... one output needs lie contiguous, oldest first.
template <int S, int R> struct PhaseHistory {
    static_assert((R & (R - 1)) == 0, "ring length must be a power of two");
    int16_t slot[S][2 * R];
    int pos[S];
    int phase;
};

// Stores x(n) and returns the pointer to x(n - (N - 1) S): then p[j] = x(n - (N - 1 - j) S).
template <int N, int S, int R> inline const int16_t *PhasePush(PhaseHistory<S, R> *h, int16_t x) {
    static_assert(N <= R, "ring shorter than the filter");
    h->phase = h->phase + 1 == S ? 0 : h->phase + 1;
    int16_t *ring = h->slot[h->phase];
    const int pos = h->pos[h->phase] = (h->pos[h->phase] + 1) & (R - 1);
    ring[pos] = x;
    ring[pos + R] = x;
    return &ring[pos + R - (N - 1)];
}

// FirQ15's arithmetic on N contiguous samples, oldest first, with the taps in reverse order
// (hRev[j] = h[N - 1 - j]): the fixed trip count and forward reads let the compiler use
// packed 16-bit multiply-adds. Wrapping sums are order-free, so the result is bit-identical.
template <int N> inline int16_t FirDot(const int16_t *hRev, const int16_t *oldest) {
    uint32_t acc = 0;
    for (int j = 0; j < N; j++)
        acc += static_cast<uint32_t>(static_cast<int32_t>(hRev[j]) * oldest[j]);
    return static_cast<int16_t>(Sat16(2 * (static_cast<int32_t>(acc) >> 16)));
}

// A shift count from the parameter record, kept to 0..31 so that no shift is ever undefined.
inline int ShiftCount(const int32_t &word) {
    return std::clamp(ParamLoad(word), int32_t{0}, int32_t{31});
}
