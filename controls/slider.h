#pragma once
// The program's slider: a 124 x 209 vertical control with a title, a graduated scale and a
// pointer-shaped knob carrying the value as text. Every change of the value (mouse,
// SliderSetValue, creation, SliderShow) calls the creator's callback. The knob's rows and the
// values at them follow the shared track rule (settings/sliderrule), so a slider and the
// windowless settings loader always agree. User-interface thread only; no lock.
#include <cstdint>

#include "app/core/util.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/ui/draw.h"
#include "settings/sliderrule.h"

constexpr int kSliderCapacity = 100;
constexpr int kSliderWidth = 124; // window, with its sunken edge
constexpr int kSliderHeight = 209;
constexpr int kSliderKnobWidth = 60;
constexpr int kSliderKnobHeight = 25;
constexpr int kSliderKnobX = 55;        // the knob's tip column
constexpr int kSliderTrackX = 54;       // the track line
constexpr int kSliderTextCapacity = 64; // FormatSliderValue's output, terminator included

enum SliderDrag { DragNone = 0, DragTrack = 1, DragKnob = 2, DragReset = 3 };

struct Slider;
typedef int (*SliderCallback)(Slider *slider, int userData);

struct Slider {
    WindowHandle window;   // null marks a free slot
    SurfaceHandle bitmap;  // 60 x 50: rows 0-24 the knob image, rows 25-49 what lies under it
    SurfaceHandle surface; // the window's kept surface
    BrushHandle knobBrush;
    Colour knobColour;
    Colour textColour;
    PenHandle lightPen;
    PenHandle darkPen;
    Colour lightColour;
    Colour darkColour;
    PenHandle nullPen;
    int32_t initialValue;
    SliderKnob knob; // knobY (the tip's row) and the value at it, moved by the shared rule
    int32_t maximum;
    int32_t minimum;
    int decimals;
    int userData;
    SliderCallback callback;
    char name[kNameCapacity];
    char title[kNameCapacity];
    char units[kNameCapacity];
    int tickStep;
    int minorEvery;
    int majorEvery;
};

extern Slider sliderTable[kSliderCapacity];

// Registers "SLIDER" and clears the table; the lock and path are kept but not used. 1, or 0
// after "Failed To Register Class" (caption "Slider Module").
int SliderInit(InstanceHandle instance, CriticalSection *lock, const char *configPath);

// A visible slider at (x, y) of parent. The callback runs once, with the new handle, before this
// returns. Null without a message when all 100 slots are used; null after "Failed To Create
// Control Window" (caption: the title) when the window cannot be made.
Slider *SliderCreate(WindowHandle parent, int x, int y, const char *name, const char *title,
                     int32_t initialValue, int32_t minimum, int32_t maximum, int decimals,
                     SliderCallback callback, int userData, const char *units);

// A null handle reads 0 and is otherwise ignored (returning 0), so callers holding a slider that
// could not be made stay safe.
int32_t SliderGetValue(const Slider *slider);
// Moves the knob to the value's row (clamped to the track); calls back when the value changed.
int SliderSetValue(Slider *slider, int32_t value);
int SliderShow(Slider *slider); // shows the window, then calls back with the current value
int SliderHide(Slider *slider);

// The text of a value for labels and the knob: optional "-", the digits with the decimal point
// set by decimals (below 0: that many extra zeros, at most 9; 4 or more: empty), then units (cut
// to 31 characters). output holds kSliderTextCapacity characters; a magnitude above 9999 is
// written with all its digits.
void FormatSliderValue(char *output, int32_t value, int decimals, const char *units);
