#pragma once
// Fixed-point arithmetic shared by every stage. sample16: signed 16-bit; sample32: a sample16 in
// the upper half of a 32-bit word; Q31 gain: g / 2^31. Wrapping sums go through uint32_t, so
// overflow is defined two's-complement wrap and never signed overflow.
#include <cstdint>

// Upper 32 bits of the 64-bit product: floor(a * b / 2^32).
inline int32_t MulHi(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// x << n keeping the low 32 bits (no saturation), for any sign of x.
inline int32_t WrapShl(int32_t x, int n) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) << n);
}

// x scaled by a Q31 gain: MulHi shifted left one bit.
inline int32_t ScaleQ31(int32_t x, int32_t g) { return WrapShl(MulHi(x, g), 1); }

// |x| with -2^31 staying -2^31 (the smallest value, so it never wins a maximum).
inline int32_t Abs32(int32_t x) { return x < 0 ? WrapSub(0, x) : x; }

// Upper half of a sample32, rounded down and saturated.
inline int16_t ToSample16(int32_t v) { return static_cast<int16_t>(Sat16(v >> 16)); }

// Envelope step: attack moves toward the level, decay falls toward zero.
inline int32_t Follow(int32_t e, int32_t level, int attack, int decay) {
    int32_t d = WrapSub(level, e);
    if (d >= 0) return WrapAdd(e, d >> attack);
    return WrapSub(e, e >> decay);
}

// FIR over sample16 history: newest points at x[n]; taps reach back k * stride samples. The sum
// wraps in 32 bits; the result is Sat16(2 * (acc >> 16)), unity gain for taps summing to 32768.
inline int16_t FirQ15(const int16_t *h, int taps, const int16_t *newest, int stride) {
    uint32_t acc = 0;
    for (int k = 0; k < taps; k++)
        acc += static_cast<uint32_t>(static_cast<int32_t>(h[k]) * newest[-k * stride]);
    return static_cast<int16_t>(Sat16(2 * (static_cast<int32_t>(acc) >> 16)));
}
