#pragma once
// The slider's mapping between values and knob rows, without a window: every value a slider
// takes (from the mouse, from SliderSetValue, from a settings file) is the value at its knob's
// row, the row clamped to the track. The slider widget and the windowless settings loader share
// these rules so that both give the same words.
#include <cstdint>

constexpr int kSliderTopRow = 40;     // row of the maximum
constexpr int kSliderBottomRow = 190; // row of the minimum
constexpr int kSliderTrackRows = 150; // kSliderBottomRow - kSliderTopRow

// Row of a value: 190 - MulDiv(value - minimum, 150, maximum - minimum), not clamped. A value
// beyond either end gives a row beyond that end of the track, also where the row would not fit
// in 32 bits (a huge value from a settings file ends at the nearer end, not the far one).
int SliderRowOfValue(int32_t value, int32_t minimum, int32_t maximum);

// Value at a row: MulDiv(190 - row, maximum - minimum, 150) + minimum.
int32_t SliderValueAtRow(int row, int32_t minimum, int32_t maximum);

int SliderClampRow(int row); // to 40..190

// What a slider holds: its knob row and its value.
struct SliderKnob {
    int knobY;
    int32_t value;
};

// A slider as created: value = initial, knob at the initial value's row (not clamped).
SliderKnob SliderKnobCreate(int32_t initial, int32_t minimum, int32_t maximum);

// Moving the knob to a row: nothing when the row equals the knob's (compared before the clamp);
// else the clamped row is stored and the value at it taken. Returns 1 when the value changed,
// which is when the slider calls its callback.
int SliderKnobMove(SliderKnob *knob, int row, int32_t minimum, int32_t maximum);

// SliderSetValue's rule: move the knob to the value's row.
int SliderKnobSetValue(SliderKnob *knob, int32_t value, int32_t minimum, int32_t maximum);
