// ProcessBlock on seeded noise at the parameters' values at start, and the input stages (DC
// removal to the equalised sample16) on their own. "realtime_factor" is the block period at
// 44100 Hz (1024 / 44100 s) divided by the time per block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "dsp/input_stage.h"
#include "dsp/params.h"
#include "dsp/processor.h"
#include "dsp/simd.h"

namespace {

constexpr int kNoiseBlocks = 16; // enough different blocks that no branch learns one pattern

struct NoiseBlocks {
    AudioBlock blocks[kNoiseBlocks];
    NoiseBlocks() {
        std::mt19937 rng(1024);
        std::uniform_int_distribution<int> noise(-16384, 16383);
        for (AudioBlock &b : blocks)
            for (int16_t &s : b.samples)
                s = static_cast<int16_t>(noise(rng));
    }
};

const NoiseBlocks &Noise() {
    static const NoiseBlocks noise;
    return noise;
}

void SetRealtimeFactor(benchmark::State &state) {
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}

void StartParameters(bool eqActive) {
    processingParameters = kParametersAtStart;
    if (eqActive) // the equaliser design's 1 kHz, Q 5, +6 dB words in every section
        for (EqCoefficients &c : processingParameters.eq)
            c = {-15084334, 1043573155, 2095861227, 534327386};
}

void BM_ProcessBlock(benchmark::State &state) {
    StartParameters(state.range(0) != 0);
    AudioBlock block;
    int next = 0;
    // The 4 KB copy per block costs far less than pausing the timer would.
    for (auto _ : state) {
        std::memcpy(&block, &Noise().blocks[next], sizeof block);
        next = (next + 1) % kNoiseBlocks;
        ProcessBlock(&block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    SetRealtimeFactor(state);
}
BENCHMARK(BM_ProcessBlock)->ArgName("eq_active")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same at an instruction-set level capped as the tests cap it (0 plain, 1 SSE2, 2 AVX2),
// since users' processors vary; the equaliser on.
void BM_ProcessBlockAtLevel(benchmark::State &state) {
    SimdSetLevelForTest(static_cast<int>(state.range(0)));
    StartParameters(true);
    AudioBlock block;
    int next = 0;
    for (auto _ : state) {
        std::memcpy(&block, &Noise().blocks[next], sizeof block);
        next = (next + 1) % kNoiseBlocks;
        ProcessBlock(&block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    SimdSetLevelForTest(-1);
    SetRealtimeFactor(state);
}
BENCHMARK(BM_ProcessBlockAtLevel)
    ->ArgName("simd_level")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

void BM_InputStages(benchmark::State &state) {
    StartParameters(true);
    AudioBlock block;
    int next = 0;
    for (auto _ : state) {
        std::memcpy(&block, &Noise().blocks[next], sizeof block);
        next = (next + 1) % kNoiseBlocks;
        InputStageBlock(block.samples, kBlockFrames);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    SetRealtimeFactor(state);
}
BENCHMARK(BM_InputStages)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
