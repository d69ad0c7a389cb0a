// The block step's processing with and without the meter panel drawing its ten meters at the
// end of each block, as the capture notification thread runs it: under the program lock.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/core/config.h"
#include "bench/bench_noise.h"
#include "controls/meterpanel.h"
#include "dsp/params.h"
#include "dsp/processor.h"
#include "platform/ui/window.h"

namespace {

CriticalSection programLock;
WindowHandle parent;

// The window layer on the offscreen platform and the panel on a plain parent, made once.
bool PanelReady() {
    static const bool ready = [] {
        static int argc = 1;
        static char arg0[] = "bench_meters";
        static char *argv[] = {arg0, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!UiStartup(&argc, argv)) return false;
        UiSetDrawLock(&programLock);
        static const WindowHandlers plain = {};
        sampleRate = 44100;
        if (!MeterInit(nullptr, &programLock, "ZRV1.INI")) return false;
        if (!WindowClassRegister("PARENT", &plain, 1, Rgb(192, 192, 192))) return false;
        parent = WindowCreateMain("PARENT", "Parent", 0, 0, 792, 554, nullptr, 0, nullptr);
        return parent && MeterPanelCreate(parent);
    }();
    return ready;
}

void BM_ProcessBlockMeters(benchmark::State &state) {
    if (!PanelReady()) {
        state.SkipWithError("the meter panel could not be made");
        return;
    }
    processingParameters = kParametersAtStart;
    bool meters = state.range(0) != 0;
    MeterFeedSetSink(meters ? MeterPanelFeed : nullptr, nullptr);
    TimeNoiseBlocks(state, [](AudioBlock *b) {
        EnterCriticalSection(&programLock);
        ProcessBlock(b);
        LeaveCriticalSection(&programLock);
    });
    MeterFeedSetSink(MeterPanelFeed, nullptr);
}
BENCHMARK(BM_ProcessBlockMeters)->ArgName("meters")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The ten updates alone, on a block's worth of readings.
void BM_MeterPanelFeed(benchmark::State &state) {
    if (!PanelReady()) {
        state.SkipWithError("the meter panel could not be made");
        return;
    }
    MeterFeeds f = {};
    unsigned n = 0;
    for (auto _ : state) {
        n++;
        f.inputArgs[0] = f.inputArgs[1] = static_cast<int32_t>(n * 977u % 32768u);
        f.eqPeak[0] = f.eqPeak[1] = f.outputPeak[0] = f.outputPeak[1] = n * 613u % 32768u;
        f.agcMinGain = static_cast<int32_t>(n * 7919u * 4099u & 0x7FFFFFFFu);
        for (int32_t &g : f.bandMinGain)
            g = f.agcMinGain;
        f.limiterMax = static_cast<int32_t>(n * 104729u & 0x7FFFFFFFu);
        f.gateClosed = (n >> 4) & 1;
        EnterCriticalSection(&programLock);
        MeterPanelFeed(nullptr, &f);
        LeaveCriticalSection(&programLock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MeterPanelFeed)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
