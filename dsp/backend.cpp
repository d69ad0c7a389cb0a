// Stages 6 to 14, one frame at a time, in the chain's order. The stage state lives here, one
// instance for the program, never reset while it runs.
#include "dsp/backend.h"

#include "dsp/agc.h"
#include "dsp/compressor.h"
#include "dsp/limiter.h"
#include "dsp/lookahead.h"
#include "dsp/meterfeed.h"
#include "dsp/output_stage.h"
#include "dsp/split.h"

static SplitChannelState splitState[2];
static AgcState agcState = {0, 0, kAgcEnvelopeStart};
static CompState compState;
static LimiterState limiterState;
static LookAheadState lookAheadState = [] {
    LookAheadState s;
    LookAheadStart(&s);
    return s;
}();
static RecombineChannelState recombineState[2];

void BackEndFrame(int16_t frame[2]) {
    const ProcessingParameters &p = processingParameters;
    MeterFeeds &m = meterFeeds;
    BandValues v[2];
    for (int ch = 0; ch < 2; ch++)
        SplitFrame(&splitState[ch], frame[ch], &v[ch]);

    m.agcMinGain = std::min(m.agcMinGain, AgcFrame(&agcState, p, v));
    m.gateClosed = agcState.gateClosed;

    int32_t gains[2][kBands];
    CompressorFrame(&compState, p, lookAheadState.prevSignal, v, gains, m.bandMinGain);
    LimiterFrame(&limiterState, p, v, gains, &m.limiterMax);
    int32_t bands[2][kBands];
    LookAheadFrame(&lookAheadState, v, gains, bands);

    const int32_t outputGain = ParamLoad(p.outputGain);
    for (int ch = 0; ch < 2; ch++) {
        const int32_t w = OutputLevel(RecombineFrame(&recombineState[ch], bands[ch]), outputGain);
        // Signed comparison: -2^31 never wins (the clamp keeps w away from it anyway).
        if (Abs32(w) > static_cast<int32_t>(m.outputPeak[ch]))
            m.outputPeak[ch] = static_cast<uint32_t>(Abs32(w));
        frame[ch] = static_cast<int16_t>(w >> 16);
    }
}

void BackEndResetForTest() {
    for (SplitChannelState &s : splitState)
        s = SplitChannelState{};
    agcState = {0, 0, kAgcEnvelopeStart};
    compState = CompState{};
    limiterState = LimiterState{};
    LookAheadStart(&lookAheadState);
    for (RecombineChannelState &s : recombineState)
        s = RecombineChannelState{};
}
