// ProcessBlock on seeded noise at the parameters' values at start, and the input stages (DC
// removal to the equalised sample16) on their own.
#include <benchmark/benchmark.h>

#include "bench/bench_noise.h"
#include "dsp/input_stage.h"
#include "dsp/params.h"
#include "dsp/processor.h"
#include "dsp/simd.h"

namespace {

void StartParameters(bool eqActive) {
    processingParameters = kParametersAtStart;
    if (eqActive) // the equaliser design's 1 kHz, Q 5, +6 dB words in every section
        for (EqCoefficients &c : processingParameters.eq)
            c = {-15084334, 1043573155, 2095861227, 534327386};
}

void BM_ProcessBlock(benchmark::State &state) {
    StartParameters(state.range(0) != 0);
    TimeNoiseBlocks(state, [](AudioBlock *b) { ProcessBlock(b); });
}
BENCHMARK(BM_ProcessBlock)->ArgName("eq_active")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same at an instruction-set level capped as the tests cap it (0 plain, 1 SSE4.1, 2 AVX2; a
// level the processor lacks runs the highest it has), since users' processors vary; the equaliser
// on.
void BM_ProcessBlockAtLevel(benchmark::State &state) {
    SimdSetLevelForTest(static_cast<int>(state.range(0)));
    StartParameters(true);
    TimeNoiseBlocks(state, [](AudioBlock *b) { ProcessBlock(b); });
    SimdSetLevelForTest(-1);
}
BENCHMARK(BM_ProcessBlockAtLevel)
    ->ArgName("simd_level")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

void BM_InputStages(benchmark::State &state) {
    StartParameters(true);
    TimeNoiseBlocks(state, [](AudioBlock *b) { InputStageBlock(b->samples, kBlockFrames); });
}
BENCHMARK(BM_InputStages)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
