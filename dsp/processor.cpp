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

void ProcessStageGroup(int group, AudioBlock *block, StageCarry *carry) {
    constexpr int kFrames = kBlockBytes / (2 * sizeof(int16_t));
    // The split and the gain control's levels ride with stages 1-5, since the compressors that
    // follow them are the dearest group.
    if (group == 0) InputStageBlock(block->samples, kFrames);
    BackEndGroup(group, block->samples, kFrames, carry);
}
