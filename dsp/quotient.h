#pragma once
// The gain divisions of the gain control, the band compressors and the limiter, all of the form
// (threshold >> 1) in the upper word over a divisor no smaller than the threshold, without the
// 64-bit integer division (tens of cycles on many processors).
#include <cstdint>

// floor(a * 2^32 / d) for 0 <= a < d <= 2^31, exactly as the 64-bit division gives it.
// Why it is exact: a * 2^32 (31 significant bits) and d are exact doubles and the quotient Q is
// below 2^32, so the correctly rounded double quotient lies within 2^-21 of Q and its
// truncation q is floor(Q) or one off either way. The remainder a * 2^32 - q d, exact in 64
// bits (q d < 2^63 since q <= 2^32 - 2 when a < d), is negative when q is one too many and at
// least d when one too few; the correction step fixes q in either case.
inline int64_t QuotientQ32(int32_t a, int64_t d) {
    const int64_t n = int64_t{a} << 32;
    int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
    const int64_t r = n - q * d;
    q += (r >= d) - (r < 0);
    return q;
}

// The gain word of a division whose threshold and divisor the chain hands over: the double path
// where its bounds hold (a positive threshold, a divisor at least the threshold, at most
// 2^31), else the 64-bit division itself, so that any word of the parameter record divides as
// it always has.
inline int32_t GainQuotient(int32_t threshold, int64_t divisor) {
    const int32_t a = threshold >> 1;
    if (threshold > 0 && divisor >= threshold && divisor <= (int64_t{1} << 31))
        return static_cast<int32_t>(QuotientQ32(a, divisor));
    return static_cast<int32_t>((int64_t{a} << 32) / divisor);
}

// q[i] = floor(a * 2^32 / d) with d = m[i] + add, for 0 <= 2a <= d <= 2^31 and add 0 or 1 (so
// that the quotient Q is at most 2^31), cast to int32 as the 64-bit division's result is; the
// gain divisions of the chain all have this form. The same estimate and correction as
// QuotientQ32, in a form a vectoriser can run on whole registers (there is no double to int64
// conversion below AVX-512): the estimate is trunc(qd - 1) + 1 in int32, qd being the double
// quotient (at most 2^31, since rounding keeps order). For qd >= 1, qd - 1 is exact (a
// multiple of qd's last place, no larger than qd) and not negative, so the estimate is
// floor(qd); for qd < 1 it is 0 or 1. Either way it is within one of floor(Q), and the
// remainder, exact in 64 bits (estimate and d at most 2^31), corrects it. The vector forms
// (quotient.cpp) round to the nearest integer instead and correct by the remainder's low word.
void QuotientLoop(int32_t a, const int32_t *m, int32_t add, int count, int32_t *q);

constexpr int kQuotientLanes = 8; // the eight band gains of a frame

// QuotientLoop on a given level's row form (rows as the quotientRows kernel takes them), for the
// kernels of one level that divide on the way.
using QuotientRowsForm = void (*)(const int32_t a[kQuotientLanes], const int32_t *m, int32_t add,
                                  int rows, int32_t *q);
void QuotientLoopOn(QuotientRowsForm form, int32_t a, const int32_t *m, int32_t add, int count,
                    int32_t *q);

// The same for frames of eight divisions, lane l dividing by threshold word a[l]:
// q[i][l] = floor(a[l] * 2^32 / (m[i][l] + add)), under the same bounds in every lane.
void QuotientLanes(const int32_t a[kQuotientLanes], const int32_t (*m)[kQuotientLanes], int32_t add,
                   int count, int32_t (*q)[kQuotientLanes]);
