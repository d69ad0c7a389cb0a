#pragma once
// The block processor: the whole signal path, one AudioBlock in place.
#include <cstdint>

constexpr int kBlockFrames = 1024;
constexpr int kBlockBytes = 4096;

// 1024 interleaved stereo frames of signed 16-bit PCM, left sample first.
struct AudioBlock {
    int16_t samples[2 * kBlockFrames];
};
static_assert(sizeof(AudioBlock) == kBlockBytes);

// Capture notification thread, under the program lock. Runs every stage of the chain over the
// block in place and hands the block's readings to the meters.
void ProcessBlock(AudioBlock *block);
