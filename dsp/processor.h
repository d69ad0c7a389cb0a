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

// The chain as stage groups, for running a long file on several threads: group 0 is stages 1
// to 5, groups 1 to 4 those of BackEndGroup (backend.h; group 1 the split). Running every
// group of a block in order gives ProcessBlock's output, and so does any interleaving in which
// each group takes the blocks in time order and a block's group g + 1 follows its group g:
// each group keeps its own state, and what it hands on travels in the block's carry (a
// StageCarrySlot that no other block in flight uses). A group may run on a different thread
// from one block to the next, with one thread at a time on it; worker (0 ..
// kStageWorkers - 1) names the calling thread's work arrays. Without the meter hand-off; the
// parameter words must not change while blocks are in flight.
struct StageCarry;
constexpr int kStageGroups = 5;
void ProcessStageGroup(int group, AudioBlock *block, StageCarry *carry, int worker = 0);
