#pragma once
// Loops that only work element by element over arrays are written once, as a body that every
// caller inlines (ZRV_LOOP_BODY), and compiled twice: plain, for the x86-64 baseline, and in
// a wrapper for AVX2 (ZRV_LOOP_AVX2) that SimdLevel picks; both are the same C++, so they give
// the same results, and the tests run both. The vectoriser's full cost model is asked for,
// since at -O2 it only takes loops of a fixed trip count.
#if defined(__GNUC__) && !defined(__clang__)
#define ZRV_LOOP_BODY __attribute__((always_inline, optimize("vect-cost-model=dynamic"))) inline
#else
#define ZRV_LOOP_BODY inline
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZRV_LOOP_AVX2 __attribute__((target("avx2"), optimize("vect-cost-model=dynamic")))
#elif defined(__x86_64__)
#define ZRV_LOOP_AVX2 __attribute__((target("avx2")))
#endif
// The same for SSE4.1 (level 1 where SimdHasSse41): its 32-bit minima, maxima and multiplies.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZRV_LOOP_SSE41 __attribute__((target("sse4.1"), optimize("vect-cost-model=dynamic")))
#elif defined(__x86_64__)
#define ZRV_LOOP_SSE41 __attribute__((target("sse4.1")))
#endif
