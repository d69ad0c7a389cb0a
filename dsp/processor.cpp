// The block loop: every frame through stages 1-5 (input_stage.cpp), then 6-14 (backend.cpp),
// written back in place, and the meter hand-off once the block is done.
#include "dsp/processor.h"

#include "dsp/backend.h"
#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"

void ProcessBlock(AudioBlock *block) {
    int16_t *step = block->samples;
    int16_t *const end = block->samples + kBlockBytes / sizeof(int16_t);
    // Steps of two frames; the even frame runs through the whole chain before the odd one.
    for (; step < end; step += 4) {
        InputStageFrame(step);
        BackEndFrame(step);
        InputStageFrame(step + 2);
        BackEndFrame(step + 2);
    }
    MeterFeedBlock();
}
