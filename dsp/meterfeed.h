#pragma once
// Running extremes that the stages keep over a block for the meters, and their hand-off at the
// end of each block. The meter panel installs the sink; the sink's meter operations take each
// input by address and reset it after reading (peaks to 0, minima to 2147483647, the limiter
// maximum to 0). The processor resets none of them except the input peaks, which it moves out
// and clears itself. All accumulators are 0 at program start, so the first block's minima read 0.
#include <cstdint>

struct MeterFeeds {
    int32_t inputPeak[2];   // moved into inputArgs and cleared before the sink runs
    int32_t inputArgs[2];   // the block's input peaks, 0..32767, as handed to the meter
    uint32_t eqPeak[2];     // sample32 magnitudes, shifted right by 16 just before the sink runs
    uint32_t outputPeak[2]; // likewise
    int32_t agcMinGain;     // smallest AGC gain of the block
    int32_t bandMinGain[4]; // smallest band gain, HF, Mid1, Mid2, Bass, both channels
    int32_t limiterMax;     // largest limiter control level; limiterThreshold is its reference
    int32_t gateClosed;     // gate flag of the block's last frame: 1 = closed
};

extern MeterFeeds meterFeeds; // audio thread, under the program lock

// Audio thread, under the program lock: runs the ten meter operations in their order.
typedef void (*MeterSinkFn)(void *user, MeterFeeds *feeds);
void MeterFeedSetSink(MeterSinkFn sink, void *user);

// The end-of-block hand-off, called by ProcessBlock after the loop. Without a sink only the
// input peaks move; the other accumulators stay as they are.
void MeterFeedBlock();
