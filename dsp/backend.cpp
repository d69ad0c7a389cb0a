// Placeholder until the band stages land: the equalised signal goes straight out.
#include "dsp/backend.h"

void BackEndFrame(int16_t[2]) {}
