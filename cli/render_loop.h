#pragma once
// The renderer's block loop: the input read and the output written in chunks of many blocks,
// each block run through the chain, on one thread or as a pipeline of the chain's stage groups
// on several. Every way gives the same output bytes.
#include <cstdint>

#include "dsp/backend.h"
#include "dsp/processor.h"
#include "platform/core/lock.h"
#include "wavefile/wavefile.h"

constexpr int kRenderChunkBlocks = 64; // 256 KB per read and per write
constexpr int kRenderChunkBytes = kRenderChunkBlocks * kBlockBytes;
constexpr int kRenderMaxThreads = kStageWorkers; // one set of work arrays per thread

// Called now and then with the number of blocks done.
typedef void (*RenderProgressFn)(void *user, uint32_t blocks);

struct RenderResult {
    uint32_t blocks; // blocks processed and written
    int failed;      // a write failed: the output is incomplete
};

// Processes in's audio into out, from their positions. The WAV module must have been set up
// with kRenderChunkBytes as its block size. threads: 1 runs every block under the program lock
// as the program does; 2 to kRenderMaxThreads run the stage groups on that many threads beside
// the file thread (the parameter words must not change meanwhile). The blocks written are those
// the block-by-block loop gives: the last one zero-padded, and where the file ends before its
// data chunk says, one more (padded or silent) block.
// Sees every block of the one-thread loop in order: the input as read (inFrames of it are audio,
// the rest padding) and the output as it will be written. With an observer set, RenderBlocks
// runs on one thread whatever it is asked.
typedef void (*RenderObserveFn)(void *user, const AudioBlock *input, int inFrames,
                                const AudioBlock *output);
void RenderSetObserver(RenderObserveFn observe, void *user);

RenderResult RenderBlocks(WaveFile *in, WaveFile *out, int threads, CriticalSection *lock,
                          RenderProgressFn progress, void *user);
