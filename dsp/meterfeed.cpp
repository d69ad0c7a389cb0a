#include "dsp/meterfeed.h"

MeterFeeds meterFeeds;

static MeterSinkFn sinkFn;
static void *sinkUser;

void MeterFeedSetSink(MeterSinkFn sink, void *user) {
    sinkFn = sink;
    sinkUser = user;
}

void MeterFeedBlock() {
    MeterFeeds &m = meterFeeds;
    // The input peaks are the one accumulator the processor clears itself.
    for (int ch = 0; ch < 2; ch++) {
        m.inputArgs[ch] = m.inputPeak[ch];
        m.inputPeak[ch] = 0;
    }
    if (!sinkFn) return; // no meters: nothing is handed over, nothing else changes
    // The level meters take the upper halves, shifted in place just before their calls; a
    // meter that does not take its input leaves the shifted value to go on accumulating.
    for (int ch = 0; ch < 2; ch++) {
        m.eqPeak[ch] >>= 16;
        m.outputPeak[ch] >>= 16;
    }
    sinkFn(sinkUser, &m);
}
