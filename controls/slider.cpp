// The slider widget: scale and title painted once, the knob moved by restoring the pixels saved
// under it and saving those under its new place, so a move never repaints the scale.
#include "controls/slider.h"

#include <cstring>

#include "app/core/util.h"
#include "platform/core/msgbox.h"
#include "platform/ui/window.h"

static const char kCaption[] = "Slider Module";
static const char kClassName[] = "SLIDER";
static const Colour kGray = Rgb(192, 192, 192);
static const int kSavedRow = kSliderKnobHeight; // rows 25-49 of the bitmap: what the knob covers
static const int kKnobHalf = 12;                // the knob's tip is 12 rows below its top
static const int kMaxExtraZeros = 9;            // more would only scale past any 32-bit value

// Module state. Only one slider can hold the mouse, so one drag mode and grab offset serve all.
Slider sliderTable[kSliderCapacity];
static InstanceHandle moduleInstance;
static CriticalSection *moduleLock;
static const char *moduleConfigPath;
static int dragMode = DragNone;
// Knob row minus pointer row at the press, added back on each move so that the knob does not jump
// to the pointer. With the knob at 100 and a press at 106 it is -6, and a move to 116 puts the
// knob at 110.
static int grabOffset;

// The value is an integer scaled by a power of ten. With decimals 1, 1234 becomes "123.4"; with
// decimals 2, -5 becomes "-0.05"; with decimals -2, 12 becomes "1200".
void FormatSliderValue(char *output, int32_t value, int decimals, const char *units) {
    char *p = output;
    if (decimals >= 4) {
        *p = 0;
        return;
    }
    // The magnitude is taken in unsigned arithmetic because the lowest 32-bit value has no
    // positive counterpart; it gives 2147483648 here.
    uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[12];
    int n = 0;
    // Digits come out lowest first, and the loop body runs once even for 0, which therefore prints
    // as "0".
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    // A point needs a digit before it: at least decimals + 1 digits, leading ones zero.
    const int places = decimals > 0 ? decimals : 0;
    while (n < places + 1)
        digits[n++] = '0';
    if (value < 0) *p++ = '-';
    for (int i = n - 1; i >= 0; i--) {
        *p++ = digits[i];
        // Index places is the units digit, since exactly that many digits are still to be written
        // after it.
        if (places && i == places) *p++ = '.';
    }
    for (int z = 0; z < -decimals && z < kMaxExtraZeros; z++)
        *p++ = '0';
    // 1 sign + 10 digits + 1 point + 9 zeros + 31 units + 1 terminator fit the buffer.
    const size_t u = units ? strnlen(units, kNameCapacity - 1) : 0;
    if (u) memcpy(p, units, u);
    p[u] = 0;
}

static int TextLength(const char *text) {
    return static_cast<int>(strnlen(text, kSliderTextCapacity - 1));
}

static int32_t RowValue(const Slider *s, int row) {
    return SliderValueAtRow(row, s->minimum, s->maximum);
}

// Takes 64 bits to suit the paint loop's counter. The narrowing loses nothing as long as v lies
// between minimum and maximum.
static int RowOf(const Slider *s, int64_t v) {
    return SliderRowOfValue(static_cast<int32_t>(v), s->minimum, s->maximum);
}

// The value at the knob's row, on the knob, centred on x 90.
static void DrawKnobText(Slider *s) {
    char text[kSliderTextCapacity];
    FormatSliderValue(text, RowValue(s, s->knob.knobY), s->decimals, s->units);
    const int len = TextLength(text);
    SetBackMode(s->surface, BackTransparent);
    SetTextColour(s->surface, s->textColour);
    // Characters count as 8 pixels wide, so half the text is 4 * len: four characters start at 90
    // - 16 = 74.
    DrawText(s->surface, 90 - 4 * len, s->knob.knobY - 8, text, len);
}

// Draws the knob once into rows 0-24 of the bitmap, with light upper edges and dark lower and
// right ones for a raised look. The tip is at column 0, rows 12 and 13. Moves then copy this image
// instead of drawing it again.
static void DrawKnobImage(Slider *s) {
    SurfaceHandle b = s->bitmap;
    SelectPen(b, s->nullPen);
    SelectBrush(b, s->knobBrush);
    DrawRectangle(b, 0, 0, kSliderKnobWidth + 1, kSliderKnobHeight + 1);
    SelectPen(b, s->lightPen);
    MoveTo(b, 0, 12);
    LineTo(b, 10, 0);
    LineTo(b, 59, 0);
    MoveTo(b, 1, 12);
    LineTo(b, 11, 1);
    LineTo(b, 58, 1);
    SelectPen(b, s->darkPen);
    MoveTo(b, 0, 13);
    LineTo(b, 10, 24);
    LineTo(b, 59, 24);
    LineTo(b, 59, 0);
    MoveTo(b, 1, 13);
    LineTo(b, 11, 23);
    LineTo(b, 58, 23);
    LineTo(b, 58, 1);
    SelectPen(b, s->nullPen);
}

// The area under the knob is plain background once the scale is painted.
static void ClearSavedArea(Slider *s) {
    SelectPen(s->bitmap, s->nullPen);
    SelectBrush(s->bitmap, s->knobBrush);
    DrawRectangle(s->bitmap, 0, kSavedRow, kSliderKnobWidth + 1, kSavedRow + kSliderKnobHeight + 1);
}

static void Call(Slider *s) {
    if (s->callback) s->callback(s, s->userData);
}

// Moves the knob to row y: the old place gets its saved pixels back, the new place is saved and
// covered, and the callback runs when the value at the new row differs.
static void MoveKnob(Slider *s, int y) {
    // A request for the present row draws nothing and makes no callback.
    if (y == s->knob.knobY) return;
    // The restore has to come before SliderKnobMove, while knobY still names the old place.
    // Without a surface the drawing is skipped, but the value still moves.
    if (s->surface) {
        BitBlt(s->surface, kSliderKnobX, s->knob.knobY - kKnobHalf, kSliderKnobWidth,
               kSliderKnobHeight, s->bitmap, 0, kSavedRow);
    }
    const int changed = SliderKnobMove(&s->knob, y, s->minimum, s->maximum);
    if (s->surface) {
        // The row is read back from the knob and not taken from y, because the track rule decides
        // where the knob ends up.
        const int top = s->knob.knobY - kKnobHalf;
        // Save first, then cover. The other way round the knob's own image would be saved and left
        // behind as a trail at the next move.
        BitBlt(s->bitmap, 0, kSavedRow, kSliderKnobWidth, kSliderKnobHeight, s->surface,
               kSliderKnobX, top);
        BitBlt(s->surface, kSliderKnobX, top, kSliderKnobWidth, kSliderKnobHeight, s->bitmap, 0, 0);
        DrawKnobText(s);
    }
    // The callback comes last, so it finds the new value in place and the knob already drawn.
    if (changed) Call(s);
}

// Picks tick spacing from the size of the range, in 64 bits because the difference of two 32-bit
// limits can exceed 32 bits. A range of 0 to 100 takes the third row: a tick every 5 and a label
// every 10.
static void ChooseScale(Slider *s) {
    const int64_t span = static_cast<int64_t>(s->maximum) - s->minimum;
    const int64_t a = span < 0 ? -span : span;
    static const struct {
        int64_t upTo;
        int tick, minor, major;
    } kSteps[] = {{20, 1, 5, 10},     {40, 2, 5, 10},     {100, 5, 5, 10},
                  {200, 10, 50, 100}, {400, 20, 50, 100}, {INT64_MAX, 50, 50, 100}};
    // The rows must stay in ascending order, as the first one that is large enough wins. The last
    // row takes any span, so the steps never stay 0, which would stall the paint loop.
    for (const auto &st : kSteps) {
        if (a > st.upTo) continue;
        s->tickStep = st.tick;
        s->minorEvery = st.minor;
        s->majorEvery = st.major;
        return;
    }
}

// Runs inside the window's creation and reads the range and initial value from the record, so
// SliderCreate fills those in first. Setting window is what takes the slot.
static int SliderOnCreate(WindowHandle window, void *record) {
    Slider *s = static_cast<Slider *>(record);
    s->window = window;
    s->surface = WindowSurface(window);
    s->knobColour = kGray;
    s->textColour = Rgb(0, 0, 0);
    s->lightColour = Rgb(255, 255, 255);
    s->darkColour = Rgb(0, 0, 0);
    s->nullPen = PenCreate(PenNull, 0);
    s->lightPen = PenCreate(PenSolid, s->lightColour);
    s->darkPen = PenCreate(PenSolid, s->darkColour);
    s->knobBrush = BrushCreate(s->knobColour);
    s->bitmap = SurfaceCreate(kSliderKnobWidth, 2 * kSliderKnobHeight);
    s->knob = SliderKnobCreate(s->initialValue, s->minimum, s->maximum);
    if (s->bitmap) {
        DrawKnobImage(s);
        ClearSavedArea(s);
    }
    // SliderCreate has not returned yet, so the callback must use the handle it is given and not
    // the creator's own variable.
    Call(s);
    // Painting takes remainders by these steps, so they must be set before the first paint.
    ChooseScale(s);
    return 0;
}

static void SliderOnPaint(WindowHandle, void *record) {
    Slider *s = static_cast<Slider *>(record);
    SurfaceHandle d = s->surface;
    if (!d || !s->bitmap) return;
    SetBackMode(d, BackTransparent);
    SetTextColour(d, s->textColour);
    const int titleLen = static_cast<int>(strnlen(s->title, kNameCapacity - 1));
    // Centres the title in 120 pixels at 8 per character: five letters start at 4 * (15 - 5) = 40.
    DrawText(d, 4 * (15 - titleLen), 4, s->title, titleLen);

    SelectPen(d, s->darkPen);
    MoveTo(d, kSliderTrackX, kSliderTopRow);
    LineTo(d, kSliderTrackX, kSliderBottomRow);
    // 64-bit steps: a range ending near the 32-bit limit must still end the loop.
    for (int64_t v = s->minimum; v <= s->maximum; v += s->tickStep) {
        const int row = RowOf(s, v);
        int end = 49;
        if (v % s->majorEvery == 0) {
            char text[kSliderTextCapacity];
            FormatSliderValue(text, static_cast<int32_t>(v), s->decimals, s->units);
            const int len = TextLength(text);
            // Right-aligned, so that every label ends at x 45, just left of its tick.
            DrawText(d, 45 - 8 * len, row - 8, text, len);
            end = 44;
        } else if (v % s->minorEvery == 0) {
            end = 47;
        }
        MoveTo(d, kSliderTrackX, row);
        LineTo(d, end, row);
    }
    SelectPen(d, s->nullPen);
    // The knob is copied on without saving what it covers, so the saved area is reset to
    // background for the next move to restore.
    ClearSavedArea(s);
    BitBlt(d, kSliderKnobX, s->knob.knobY - kKnobHalf, kSliderKnobWidth, kSliderKnobHeight,
           s->bitmap, 0, 0);
    DrawKnobText(s);
}

// The track's columns end at 55 and the knob's start at 65. A press between them, below row 20,
// does nothing.
static int InTrack(int x, int y) {
    return x >= 40 && x <= 55 && y >= 35 && y <= 195;
}
static int InKnob(const Slider *s, int x, int y) {
    return x >= 65 && x <= 120 && y >= s->knob.knobY - 12 && y <= s->knob.knobY + 12;
}

static void SliderOnMouseDown(WindowHandle window, void *record, int px, int py) {
    Slider *s = static_cast<Slider *>(record);
    // Coordinates are read as signed 16-bit values, so a pointer above or left of the window gives
    // a negative number: 65530 becomes -6.
    const int x = static_cast<int16_t>(px), y = static_cast<int16_t>(py);
    if (InTrack(x, y)) {
        WindowSetCapture(window);
        dragMode = DragTrack;
        // The knob jumps to the pressed row. It does not follow the pointer afterwards, since
        // moves are acted on in DragKnob mode alone.
        MoveKnob(s, y);
    } else if (InKnob(s, x, y)) {
        dragMode = DragKnob;
        grabOffset = s->knob.knobY - y;
        WindowSetCapture(window);
    } else if (y <= 20) {
        // A press on the title strip puts the initial value back.
        SliderSetValue(s, s->initialValue);
        dragMode = DragReset;
        WindowSetCapture(window);
    }
}

static void SliderOnMouseMove(WindowHandle, void *record, int, int py) {
    if (dragMode != DragKnob) return;
    MoveKnob(static_cast<Slider *>(record), static_cast<int16_t>(py) + grabOffset);
}

static void SliderOnMouseUp(WindowHandle, void *, int, int) {
    // Without a press recorded here there is no capture of ours to release.
    if (dragMode == DragNone) return;
    dragMode = DragNone;
    WindowReleaseCapture();
}

// The pens, brush and bitmap belong to the slider and are deleted; the surface is the window's and
// is just forgotten. Clearing window frees the slot, but the knob's value stays readable until the
// slot is used again.
static void SliderOnDestroy(WindowHandle, void *record) {
    Slider *s = static_cast<Slider *>(record);
    PenDelete(s->nullPen);
    PenDelete(s->lightPen);
    PenDelete(s->darkPen);
    BrushDelete(s->knobBrush);
    SurfaceDelete(s->bitmap);
    s->nullPen = s->lightPen = s->darkPen = nullptr;
    s->knobBrush = nullptr;
    s->bitmap = nullptr;
    s->surface = nullptr;
    s->window = nullptr;
}

static const WindowHandlers kSliderProc = {
    SliderOnCreate, SliderOnPaint, SliderOnMouseDown, SliderOnMouseUp, SliderOnMouseMove,
    nullptr,        nullptr,       nullptr,           SliderOnDestroy, nullptr,
};

int SliderInit(InstanceHandle instance, CriticalSection *lock, const char *configPath) {
    moduleInstance = instance;
    moduleLock = lock;
    moduleConfigPath = configPath;
    (void)moduleInstance;
    (void)moduleLock;
    (void)moduleConfigPath;
    // Clearing the table drops every handle in it, so this must run before the first slider is
    // made.
    memset(sliderTable, 0, sizeof sliderTable);
    dragMode = DragNone;
    if (!WindowClassRegister(kClassName, &kSliderProc, 1, kGray)) {
        MessageBox(nullptr, "Failed To Register Class", kCaption, MbOk);
        return 0;
    }
    return 1;
}

// The handle points into the fixed table. After the window is destroyed, a kept handle may name
// whichever slider takes the slot next.
Slider *SliderCreate(WindowHandle parent, int x, int y, const char *name, const char *title,
                     int32_t initialValue, int32_t minimum, int32_t maximum, int decimals,
                     SliderCallback callback, int userData, const char *units) {
    Slider *s = nullptr;
    for (Slider &slot : sliderTable) {
        if (!slot.window) {
            s = &slot;
            break;
        }
    }
    if (!s) return nullptr;
    memset(s, 0, sizeof *s);
    CopyText(s->name, name, kNameCapacity);
    CopyText(s->title, title, kNameCapacity);
    CopyText(s->units, units, kNameCapacity);
    s->initialValue = initialValue;
    s->minimum = minimum;
    s->maximum = maximum;
    s->decimals = decimals;
    s->callback = callback;
    s->userData = userData;
    WindowHandle w =
        parent ? WindowCreateSunkenChild(kClassName, parent, x, y, kSliderWidth, kSliderHeight, s)
               : nullptr;
    // A null parent ends here as well, with the same message as a failed window.
    if (!w) {
        MessageBox(parent, "Failed To Create Control Window", s->title, MbOk);
        s->window = nullptr; // the slot stays free
        return nullptr;
    }
    return s;
}

int32_t SliderGetValue(const Slider *slider) {
    return slider ? slider->knob.value : 0;
}

int SliderSetValue(Slider *slider, int32_t value) {
    if (!slider || !slider->window) return 0;
    // The value passes through a row, so where the range has more values than the track has rows,
    // SliderGetValue may return a neighbour of the value given. The result is 1 even if the knob
    // did not move.
    MoveKnob(slider, SliderRowOfValue(value, slider->minimum, slider->maximum));
    return 1;
}

int SliderShow(Slider *slider) {
    if (!slider || !slider->window) return 0;
    WindowShow(slider->window, ShowNormal);
    Call(slider);
    return 1;
}

// Makes no callback. The slider keeps its slot and value and can still be set while hidden.
int SliderHide(Slider *slider) {
    if (!slider || !slider->window) return 0;
    WindowShow(slider->window, ShowHide);
    return 1;
}
