// The block: every frame through stages 1-5 (input_stage.cpp), then the whole block through
// stages 6-14 (backend.cpp), written back in place, and the meter hand-off once the block is
// done. Stages 1-5 depend on nothing after them, so running them over the block first gives
// the frame loop's results.
#include "dsp/processor.h"

#include "dsp/backend.h"
#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"

void ProcessBlock(AudioBlock *block) {
    constexpr int kFrames = kBlockBytes / (2 * sizeof(int16_t));
    InputStageBlock(block->samples, kFrames);
    BackEndBlock(block->samples, kFrames);
    MeterFeedBlock();
}

void ProcessStageGroup(int group, AudioBlock *block, StageCarry *carry, int worker) {
    constexpr int kFrames = kBlockBytes / (2 * sizeof(int16_t));
    // Stages 1-5 alone: they are a light group that any thread with time to spare can take.
    if (group == 0)
        InputStageBlock(block->samples, kFrames);
    else
        BackEndGroup(group - 1, block->samples, kFrames, carry, worker);
}
