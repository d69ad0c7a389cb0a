// The whole chain's ProcessBlock on real music, with the parameters as the program has them
// right after start-up. Reports the time per 1024-frame block and the real-time factor at
// 44100 Hz on one core ("x_realtime": seconds of audio processed per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_audio.h"
#include "dsp/params.h"
#include "dsp/processor.h"
#include "settings/offline.h"

namespace {

void BM_ProcessBlock(benchmark::State &state) {
    const std::string path = BenchTestData() + "/audio/music_electronic_drums_44k.wav";
    const std::vector<int16_t> music = BenchLoadSamples(path);
    const size_t blockSamples = 2 * kBlockFrames;
    if (music.size() < blockSamples) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    static CriticalSection lock;
    static int rate = 44100;
    SettingsOfflineStart(&processingParameters, &lock, &rate, 0);
    SettingsOfflineSelectSection(-1);

    const size_t blocks = music.size() / blockSamples;
    AudioBlock block;
    size_t next = 0;
    // Each call gets the next block of the music (the 4 KB copy costs well under a microsecond;
    // pausing the timer per block would cost more).
    for (auto _ : state) {
        memcpy(block.samples, music.data() + next * blockSamples, sizeof block);
        next = (next + 1) % blocks;
        ProcessBlock(&block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        double(state.iterations()) * kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlock)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
