#pragma once
// Stages 6 to 14 of the chain for one frame: band split, gain control and gate, band
// compressors, limiter with zero-crossing gain application, recombination and output level.
#include <cstdint>

// frame[0], frame[1]: the equalised left and right sample16 in; the output words out.
void BackEndFrame(int16_t frame[2]);
