// The gain divisions over arrays; see quotient.h for why the result is exact.
#include "dsp/quotient.h"

#include "dsp/vectorloops.h"

ZRV_VECTOR_LOOPS void QuotientLoop(int32_t a, const int32_t *m, int32_t add, int count,
                                   int32_t *q) {
    const double n = static_cast<double>(a) * 4294967296.0;
    const int64_t n64 = int64_t{a} << 32;
    for (int i = 0; i < count; i++) {
        const double d = static_cast<double>(m[i]) + add;
        const uint32_t estimate = static_cast<uint32_t>(static_cast<int32_t>(n / d - 1.0)) + 1u;
        const int64_t d64 = int64_t{m[i]} + add;
        const int64_t r = n64 - static_cast<int64_t>(uint64_t{estimate} * uint64_t(d64));
        q[i] = static_cast<int32_t>(estimate + static_cast<uint32_t>((r >= d64) - (r < 0)));
    }
}
