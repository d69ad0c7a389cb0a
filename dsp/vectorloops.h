#pragma once
// Loops that only work element by element over arrays are compiled twice, for AVX2 and for the
// x86-64 baseline, and the processor's features pick one at load time; both are the same C++,
// so they give the same results. The vectoriser's full cost model is asked for, since at -O2
// it only takes loops of a fixed trip count.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZRV_VECTOR_LOOPS                                                                           \
    __attribute__((target_clones("avx2", "default"), optimize("vect-cost-model=dynamic")))
#else
#define ZRV_VECTOR_LOOPS
#endif
