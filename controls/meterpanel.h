#pragma once
// The meter panel: the ten meters across the lower half of the main window, and the end-of-block
// hand-off that feeds them the block processor's running extremes.
#include "controls/meter.h"
#include "dsp/meterfeed.h"
#include "platform/core/types.h"

constexpr int kMeterPanelCount = 10;

// In the panel's order: "Level" (input), "Level" (equalised), "GR", "Gate", "HF", "Mid1",
// "Mid2", "Bass", "Limiter", "Output". Null where a meter could not be made.
extern MeterHandle meterPanel[kMeterPanelCount];

// User-interface thread. Creates the ten meters at the current sampleRate, stopping with 0 at
// the first that cannot be made, and installs the block processor's meter sink (under the
// program lock). 1 when all ten exist.
int MeterPanelCreate(WindowHandle parent);

// The sink: capture notification thread, under the program lock. Runs the ten update operations
// in the hand-off's order; a meter without a window leaves its accumulator accumulating.
void MeterPanelFeed(void *user, MeterFeeds *feeds);
