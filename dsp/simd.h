#pragma once
// The instruction-set levels of the block processor's kernels. Each level is one record of the
// kernel table (kernels.h); the record in use is chosen once, from the processor's features
// and the ZRV_SIMD environment variable ("plain", "sse41" or "avx2", which can only lower the
// level). Every level gives the same bits; the tests run each one the machine has.
constexpr int kSimdPlain = 0; // plain C++ (the compiler's baseline code)
constexpr int kSimdSse41 = 1; // SSE4.1 lanes, with SSE4.2's 64-bit compares for the divisions
constexpr int kSimdAvx2 = 2;
constexpr int kSimdLevels = 3;

// The one spelling of the target attributes of the vector kernels.
#if defined(__x86_64__)
#define ZRV_TARGET_SSE41 __attribute__((target("sse4.2")))
#define ZRV_TARGET_AVX2 __attribute__((target("avx2")))
// AVX2 with BMI1 (tzcnt, blsr): a kernel using it checks the feature itself.
#define ZRV_TARGET_AVX2_BMI __attribute__((target("avx2,bmi")))
#endif

// The level in use.
int SimdLevel();

// The level's name as ZRV_SIMD spells it.
const char *SimdLevelName(int level);

// Whether this processor (and this build) can run the level.
bool SimdLevelAvailable(int level);

// The level a ZRV_SIMD value names, or -1 for any other text.
int SimdLevelFromName(const char *name);

// The level chosen for a ZRV_SIMD value (null: unset): the highest the processor has, lowered to
// the named one if that is lower; an unknown name changes nothing.
int SimdLevelFor(const char *asked);

// Tests and benchmarks only: caps the level (-1 lifts the cap), so that every path can be
// checked here.
void SimdSetLevelForTest(int level);
