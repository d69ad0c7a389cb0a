// Stages 6 to 14 (BackEndBlock) over blocks of seeded noise at the parameters' values at start,
// time per 1024 frames. "realtime_factor" is the block
// period at 44100 Hz (1024 / 44100 s) divided by the time per block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "dsp/backend.h"
#include "dsp/params.h"
#include "dsp/processor.h"

namespace {

constexpr int kNoiseBlocks = 16; // enough different blocks that no branch learns one pattern

struct NoiseBlocks {
    AudioBlock blocks[kNoiseBlocks];
    NoiseBlocks() {
        std::mt19937 rng(2048);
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

void BM_BackEnd(benchmark::State &state) {
    processingParameters = kParametersAtStart;
    AudioBlock block;
    int next = 0;
    for (auto _ : state) {
        std::memcpy(&block, &Noise().blocks[next], sizeof block);
        next = (next + 1) % kNoiseBlocks;
        BackEndBlock(block.samples, kBlockFrames);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BackEnd)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
