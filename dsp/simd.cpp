// The processor feature check and the choice of the kernel level.
#include "dsp/simd.h"

#include <cstdlib>
#include <cstring>

// Finds the highest kernel level the processor can run and lets the ZRV_SIMD text lower it; a test
// cap can lower the result further, never raise it.
static const char *const kLevelNames[kSimdLevels] = {"plain", "sse41", "avx2"};

static int forcedLevel = -1; // tests only; -1: the chosen one

bool SimdLevelAvailable(int level) {
#if defined(__x86_64__)
    static const bool sse4 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2");
    }();
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (level == kSimdSse41) return sse4;
    if (level == kSimdAvx2) return avx2;
#endif
    return level == kSimdPlain;
}

const char *SimdLevelName(int level) {
    return level >= 0 && level < kSimdLevels ? kLevelNames[level] : "";
}

int SimdLevelFromName(const char *name) {
    for (int l = 0; name && l < kSimdLevels; l++)
        if (!strcmp(name, kLevelNames[l])) return l;
    return -1;
}

int SimdLevelFor(const char *asked) {
    int level = kSimdPlain;
    // Searches from the top, so the first level available is the highest; if neither vector level
    // is, plain stays.
    for (int l = kSimdLevels - 1; l > kSimdPlain; l--)
        if (SimdLevelAvailable(l)) {
            level = l;
            break;
        }
    const int named = SimdLevelFromName(asked);
    // With AVX2 present "sse41" gives 1; with only SSE4.1, "avx2" leaves 1.
    return named >= 0 && named < level ? named : level;
}

int SimdLevel() {
    // Worked out at the first call only, so later changes to the environment have no effect.
    static const int level = SimdLevelFor(getenv("ZRV_SIMD"));
    return forcedLevel >= 0 && forcedLevel < level ? forcedLevel : level;
}

void SimdSetLevelForTest(int level) {
    forcedLevel = level;
}
