// The block FIRs of the split and the recombination one at a time, per 1024 outputs: each chain
// shape, and the five inter-sample filters with their pick, on seeded noise of the given peak.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "dsp/blockfir.h"
#include "dsp/output_stage.h"
#include "dsp/processor.h"
#include "dsp/split.h"

namespace {

constexpr int kReach = 256;

// The outputs sit 1600 bytes past a multiple of 4 KB from the input: a store 4 KB from a later
// load makes that load wait as if they overlapped, which would time the layout, not the filter.
struct FirInput {
    alignas(64) int16_t x[kReach + kBlockFrames];
    int16_t other[kBlockFrames];
    int16_t pad[800];
    int16_t out[kBlockFrames], diff[kBlockFrames];
};

FirInput *Input(int peak) {
    static FirInput in;
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> any(-peak, peak);
    for (int16_t &v : in.x)
        v = static_cast<int16_t>(any(rng));
    for (int16_t &v : in.other)
        v = static_cast<int16_t>(any(rng));
    return &in;
}

// Arguments: taps, stride, mode (0 plain, 1 sum, 2 difference).
void BM_BlockFir(benchmark::State &state) {
    const int taps = static_cast<int>(state.range(0)), stride = static_cast<int>(state.range(1));
    const int mode = static_cast<int>(state.range(2));
    const int16_t *h = taps == kSplitTaps
                           ? kSplitKernel
                           : (taps == kRecombineTaps ? kRecombineKernel : kHfRecombineKernel);
    FirInput *in = Input(32767);
    const BlockFirJob job{h,
                          taps,
                          stride,
                          in->x + kReach,
                          kBlockFrames,
                          in->out,
                          mode == 1 ? in->other : nullptr,
                          mode == 2 ? in->other : nullptr,
                          mode == 2 ? in->diff : nullptr};
    for (auto _ : state) {
        BlockFir(job);
        benchmark::DoNotOptimize(in->out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlockFir)
    ->ArgNames({"taps", "stride", "mode"})
    ->Args({13, 1, 2})
    ->Args({13, 4, 0})
    ->Args({13, 16, 2})
    ->Args({15, 16, 1})
    ->Args({15, 4, 1})
    ->Args({15, 1, 0})
    ->Args({33, 1, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_PeakFir(benchmark::State &state) {
    FirInput *in = Input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PeakFir(kPeakFilter, in->x + kReach, kBlockFrames, in->out, in->diff);
        benchmark::DoNotOptimize(in->out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeakFir)->ArgName("peak")->Arg(8000)->Arg(32767)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
