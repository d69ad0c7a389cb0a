#include "dsp/meterfeed.h"

MeterFeeds meterFeeds;

static MeterSinkFn sinkFn;
static void *sinkUser;

void MeterFeedSetSink(MeterSinkFn sink, void *user) {
    sinkFn = sink;
    sinkUser = user;
}

void MeterFeedBlock() {
    // The input peaks are the one accumulator the processor clears itself.
    for (int ch = 0; ch < 2; ch++) {
        meterFeeds.inputArgs[ch] = meterFeeds.inputPeak[ch];
        meterFeeds.inputPeak[ch] = 0;
    }
    if (sinkFn) sinkFn(sinkUser, &meterFeeds);
}
