// Stages 6 to 14 (BackEndBlock) over blocks of seeded noise at the parameters' values at start,
// time per 1024 frames.
#include <benchmark/benchmark.h>

#include "bench/bench_noise.h"
#include "dsp/backend.h"
#include "dsp/params.h"
#include "dsp/processor.h"

namespace {

void BM_BackEnd(benchmark::State &state) {
    processingParameters = kParametersAtStart;
    TimeNoiseBlocks(state, [](AudioBlock *b) { BackEndBlock(b->samples, kBlockFrames); });
}
BENCHMARK(BM_BackEnd)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
