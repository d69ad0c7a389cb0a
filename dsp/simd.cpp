// The processor feature check for the vector kernels.
#include "dsp/simd.h"

static int forcedLevel = -1; // tests only; -1: the processor's own

static int DetectLevel() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 2 : 1;
#else
    return 0;
#endif
}

int SimdLevel() {
    static const int level = DetectLevel();
    return forcedLevel >= 0 && forcedLevel < level ? forcedLevel : level;
}

void SimdSetLevelForTest(int level) {
    forcedLevel = level;
}

bool SimdHasSse41() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return SimdLevel() >= 1 && has;
#else
    return false;
#endif
}

bool SimdHasSse42() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return SimdLevel() >= 1 && has;
#else
    return false;
#endif
}
