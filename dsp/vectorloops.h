#pragma once
// Loops that only work element by element over arrays are written once, as a body that every
// caller inlines (ZRV_LOOP_BODY), and compiled once per level of the kernel table (kernels.h):
// plain, and in wrappers for SSE4.1 (ZRV_LOOP_SSE41) and AVX2 (ZRV_LOOP_AVX2). All are the same
// C++, so they give the same results, and the tests run each. The vectoriser's full cost model
// is asked for, since at -O2 it only takes loops of a fixed trip count.
#include "dsp/simd.h"

#if defined(__GNUC__) && !defined(__clang__)
#define ZRV_LOOP_BODY __attribute__((always_inline, optimize("vect-cost-model=dynamic"))) inline
#define ZRV_LOOP_COST __attribute__((optimize("vect-cost-model=dynamic")))
#else
#define ZRV_LOOP_BODY inline
#define ZRV_LOOP_COST
#endif
#if defined(__x86_64__)
#define ZRV_LOOP_AVX2 ZRV_TARGET_AVX2 ZRV_LOOP_COST
#define ZRV_LOOP_SSE41 ZRV_TARGET_SSE41 ZRV_LOOP_COST
#endif
