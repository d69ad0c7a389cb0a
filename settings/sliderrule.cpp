// Value/row mapping of the slider track.
#include "settings/sliderrule.h"

#include "app/core/util.h"

// Rows moved past an end for a value whose row would reach past this: far beyond the track, yet
// with room for the subtraction from the bottom row in 32 bits.
static const int64_t kFarBeyond = 1 << 30;

int SliderRowOfValue(int32_t value, int32_t minimum, int32_t maximum) {
    const int64_t offset = static_cast<int64_t>(value) - minimum;
    const int64_t span = static_cast<int64_t>(maximum) - minimum;
    int64_t moved; // rows above the bottom of the track
    if (span == 0) {
        moved = -1; // MulDiv's answer for a zero denominator: just below the track
    } else if (span <= INT32_MAX && span >= INT32_MIN && offset <= INT32_MAX &&
               offset >= INT32_MIN &&
               (offset < 0 ? -offset : offset) * kSliderTrackRows <
                   (span < 0 ? -span : span) * kFarBeyond) {
        moved = MulDiv(static_cast<int32_t>(offset), kSliderTrackRows, static_cast<int32_t>(span));
    } else {
        // The exact row is beyond 32 bits (or the span is): the value lies far past one end.
        moved = ((offset < 0) == (span < 0)) ? kFarBeyond : -kFarBeyond;
    }
    return static_cast<int>(kSliderBottomRow - moved);
}

int32_t SliderValueAtRow(int row, int32_t minimum, int32_t maximum) {
    // The span in the slider's own 32-bit arithmetic; only sliders wider than 2^31 wrap here.
    const int32_t span =
        static_cast<int32_t>(static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum));
    const int32_t moved = MulDiv(kSliderBottomRow - row, span, kSliderTrackRows);
    return static_cast<int32_t>(static_cast<uint32_t>(moved) + static_cast<uint32_t>(minimum));
}

int SliderClampRow(int row) {
    return row < kSliderTopRow ? kSliderTopRow : (row > kSliderBottomRow ? kSliderBottomRow : row);
}

SliderKnob SliderKnobCreate(int32_t initial, int32_t minimum, int32_t maximum) {
    return SliderKnob{SliderRowOfValue(initial, minimum, maximum), initial};
}

int SliderKnobMove(SliderKnob *knob, int row, int32_t minimum, int32_t maximum) {
    if (row == knob->knobY) return 0;
    knob->knobY = SliderClampRow(row);
    const int32_t v = SliderValueAtRow(knob->knobY, minimum, maximum);
    if (v == knob->value) return 0;
    knob->value = v;
    return 1;
}

int SliderKnobSetValue(SliderKnob *knob, int32_t value, int32_t minimum, int32_t maximum) {
    return SliderKnobMove(knob, SliderRowOfValue(value, minimum, maximum), minimum, maximum);
}
