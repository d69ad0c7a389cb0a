// The kernel table: each level's record lists that level's forms in the order of SimdKernels.
#include "dsp/kernels.h"

#define ZRV_KERNEL_RECORD(L, name)                                                                 \
    {                                                                                              \
        name, InputStage##L, BlockFir##L, BlockFir5##L, SplitInput##L, SatDiff##L, OutputLevel##L, \
            QuotientRows##L, MinLoop##L, Agc##L, PeakChain##L, CompressorLanes##L,                 \
            CompressorGains##L, BandSumLanes##L, CombineLanes##L, LimiterDetect##L,                \
            LookAheadLanes##L                                                                      \
    }

// A build for another processor has only the plain forms; its other records repeat them and
// SimdLevelAvailable keeps them from being chosen.
const SimdKernels kSimdKernels[kSimdLevels] = {
    ZRV_KERNEL_RECORD(Plain, "plain"),
#if defined(__x86_64__)
    ZRV_KERNEL_RECORD(Sse41, "sse41"),
    ZRV_KERNEL_RECORD(Avx2, "avx2"),
#else
    ZRV_KERNEL_RECORD(Plain, "sse41"),
    ZRV_KERNEL_RECORD(Plain, "avx2"),
#endif
};
