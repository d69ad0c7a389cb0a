#pragma once
// Seeded noise blocks and the timing loop shared by the block benchmarks. "realtime_factor" is
// the block period at 44100 Hz (1024 / 44100 s) divided by the time per block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "dsp/processor.h"

constexpr int kNoiseBlocks = 16; // enough different blocks that no branch learns one pattern

inline const AudioBlock &NoiseBlock(unsigned index) {
    struct Blocks {
        AudioBlock blocks[kNoiseBlocks];
        Blocks() {
            std::mt19937 rng(1024);
            std::uniform_int_distribution<int> noise(-16384, 16383);
            for (AudioBlock &b : blocks)
                for (int16_t &s : b.samples)
                    s = static_cast<int16_t>(noise(rng));
        }
    };
    static const Blocks noise;
    return noise.blocks[index % kNoiseBlocks];
}

// Runs process over a fresh copy of the next noise block per iteration (the 4 KB copy costs far
// less than pausing the timer would) and reports the real-time factor.
template <typename Process> void TimeNoiseBlocks(benchmark::State &state, Process process) {
    AudioBlock block;
    unsigned next = 0;
    for (auto _ : state) {
        std::memcpy(&block, &NoiseBlock(next++), sizeof block);
        process(&block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}
