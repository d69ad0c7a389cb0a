// Placeholder until the input stages land: the block passes unchanged.
#include "dsp/processor.h"

void ProcessBlock(AudioBlock *) {}
