#pragma once
// Running extremes that the stages keep over a block for the meters, and their hand-off at the
// end of each block. The meter panel installs the sink; the sink's meter operations take each
// input by address and reset it after reading (peaks to 0, minima to 2147483647, the limiter
// maximum to 0). Without a sink nothing is reset except the input peaks, which the processor
// moves out and clears itself.
#include <cstdint>

struct MeterFeeds {
    int32_t inputPeak[2];   // moved into inputArgs and cleared before the sink runs
    int32_t inputArgs[2];   // the block's input peaks, 0..32767, as handed to the meter
    uint32_t eqPeak[2];     // sample32 magnitudes; shifted right by 16 just before the hand-off
    uint32_t outputPeak[2]; // likewise
    int32_t agcMinGain;     // smallest AGC gain of the block
    int32_t bandMinGain[4]; // smallest band gain, HF, Mid1, Mid2, Bass, both channels
    int32_t limiterMax;     // largest limiter control level
    int32_t gateClosed;     // gate flag of the block's last frame: 1 = closed
};

extern MeterFeeds meterFeeds; // audio thread, under the program lock

typedef void (*MeterSinkFn)(void *user, MeterFeeds *feeds);
void MeterFeedSetSink(MeterSinkFn sink, void *user);

// The end-of-block hand-off, called by ProcessBlock after the loop.
void MeterFeedBlock();
