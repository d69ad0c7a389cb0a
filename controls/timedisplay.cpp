/*
 * Shows a wave file's progress as a two-coloured bar with a time over it, counting up for the
 * input kind and down for the other. A refresh turns the file's byte positions into a shown and a
 * total count, then into whole seconds, and draws when the second has changed. Binding a file or
 * painting the window resets lastSeconds, which forces the next drawing. Binding, unbinding and
 * destruction change the file or surface under timersLock, as the refresh may run on another
 * thread. TimeDisplayInit must come first, since it supplies the lock, sample rate, window class
 * and pen.
 */
#include "controls/timedisplay.h"

#include <cstring>

#include "platform/core/msgbox.h"
#include "platform/ui/window.h"

static const char kCaption[] = "Timers Module";
static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kLightBlue = Rgb(128, 128, 255);
static const Colour kBlack = Rgb(0, 0, 0);
static const Colour kLightGray = Rgb(192, 192, 192);

// Module state.
static TimeDisplay timeDisplays[kTimeDisplayCapacity];
TimeDisplayHandle inputTimeDisplay, outputTimeDisplay;
static CriticalSection *timersLock;
static const int *timersSampleRate;
static PenHandle nullPen;

static void Lock() {
    if (timersLock) EnterCriticalSection(timersLock);
}
static void Unlock() {
    if (timersLock) LeaveCriticalSection(timersLock);
}

// Writes nine characters and a terminator: 3725 seconds become "001:02:05". The hours have three
// digits, so seconds must stay below 3,600,000.
void FormatHms(char *out, uint32_t seconds) {
    uint32_t h = seconds / 3600, r = seconds % 3600, m = r / 60, s = r % 60;
    out[0] = char('0' + h / 100);
    out[1] = char('0' + (h % 100) / 10);
    out[2] = char('0' + h % 10);
    out[3] = ':';
    out[4] = char('0' + m / 10);
    out[5] = char('0' + m % 10);
    out[6] = ':';
    out[7] = char('0' + s / 10);
    out[8] = char('0' + s % 10);
    out[9] = 0;
}

// Counts are in bytes. With data from 44 to 1044 and the position at 244, the input kind shows 200
// of 1000 and the other kind the remaining 800.
void TimeDisplayCounts(int kind, const WaveFile *file, uint32_t *shown, uint32_t *total) {
    uint32_t start = file->dataStart;
    uint32_t end = kind == InputDisplay ? file->dataEnd : file->recordLimit;
    if (end < start) end = start; // a damaged record: an empty bar rather than a wrapped one
    uint32_t position = file->position;
    if (position < start) position = start;
    if (position > end) position = end; // wound or written past the end: the end itself
    *total = end - start;
    *shown = kind == InputDisplay ? position - start : end - position;
}

uint32_t TimeDisplaySeconds(uint32_t shown, int sampleRate) {
    if (sampleRate < 1) return 0;
    // Each sample period counts as four bytes, so at 44100 a second is 176400 bytes and 441000
    // bytes give 2, rounded down. The 64-bit product cannot wrap at high rates.
    return uint32_t(uint64_t(shown) / (uint64_t(uint32_t(sampleRate)) * 4u));
}

int TimeDisplaySplit(uint32_t shown, uint32_t total, int width) {
    // -1 marks an empty total and avoids dividing by zero.
    if (total == 0) return -1;
    if (width < 0) width = 0;
    if (shown > total) shown = total;
    // Adding half the total rounds to the nearest pixel: 2 of 3 across 100 pixels gives (200 + 1)
    // / 3 = 67.
    return int((uint64_t(shown) * uint64_t(width) + total / 2) / total);
}

// Both parts of the bar are repainted each time, which wipes the old digits before the new ones
// are drawn transparently on top.
static void Draw(TimeDisplay *d, uint32_t shown, uint32_t total, uint32_t seconds) {
    SurfaceHandle s = d->surface;
    int w = d->clientWidth, h = d->clientHeight;
    int split = TimeDisplaySplit(shown, total, w);
    SelectPen(s, nullPen);
    SelectBrush(s, d->whiteBrush);
    DrawRectangle(s, split, 0, w, h);
    SelectBrush(s, d->blueBrush);
    DrawRectangle(s, 0, 0, split, h);
    char text[kHmsLength + 1];
    FormatHms(text, seconds);
    DrawText(s, d->textX, d->textY, text, kHmsLength);
}

// Takes no lock itself. A caller on another thread must hold timersLock, or the file and surface
// could be cleared between the check and their use.
void TimeDisplayRefresh(TimeDisplayHandle d) {
    if (!d || !d->file || !d->surface) return;
    uint32_t shown, total;
    TimeDisplayCounts(d->kind, d->file, &shown, &total);
    uint32_t seconds = TimeDisplaySeconds(shown, timersSampleRate ? *timersSampleRate : 0);
    // The bar also waits for this, so it advances once per second and not at every call.
    if (seconds == d->lastSeconds) return;
    d->lastSeconds = seconds;
    Draw(d, shown, total, seconds);
}

int TimeDisplayBind(TimeDisplayHandle d, WaveFile *file) {
    if (!d || !d->window) return 0;
    Lock();
    d->file = file;
    // Without this, a new file at the same second as the old one would not be drawn.
    d->lastSeconds = kNoSecondsShown;
    Unlock();
    // Painting takes the same lock, so the request is made after releasing it.
    WindowInvalidate(d->window, 1);
    return 1;
}

int TimeDisplayUnbind(TimeDisplayHandle d) {
    if (!d || !d->window) return 0;
    Lock();
    // From here on, a refresh made under the lock returns early and no longer reads the file.
    d->file = nullptr;
    Unlock();
    WindowInvalidate(d->window, 1);
    return 1;
}

// ---- the window

static int TimerOnCreate(WindowHandle window, void *record) {
    TimeDisplay *d = static_cast<TimeDisplay *>(record);
    d->window = window;
    d->elapsed = d->kind == InputDisplay ? 1 : 0;
    d->drawMode = DrawBarAndText;
    WindowClientSize(window, &d->clientWidth, &d->clientHeight);
    d->textX = (d->clientWidth - kHmsLength * kCharWidth) / 2;
    d->textY = (d->clientHeight - kCharHeight) / 2;
    d->surface = WindowSurface(window);
    WindowSetShared(window, 1); // the block step draws into it
    d->whiteBrush = BrushCreate(kWhite);
    d->blueBrush = BrushCreate(kLightBlue);
    d->grayBrush = BrushCreate(kLightGray);
    SelectPen(d->surface, nullPen);
    SetTextColour(d->surface, kBlack);
    SetBackColour(d->surface, kLightGray);
    SetBackMode(d->surface, BackTransparent);
    return 0;
}

// Gray all over; a bound display gets its bar and text back at the next refresh.
static void TimerOnPaint(WindowHandle, void *record) {
    TimeDisplay *d = static_cast<TimeDisplay *>(record);
    Lock();
    if (d->surface) {
        SelectPen(d->surface, nullPen);
        SelectBrush(d->surface, d->grayBrush);
        DrawRectangle(d->surface, 0, 0, d->clientWidth + 1, d->clientHeight + 1);
        // The gray has just covered the bar, so the next refresh must draw even if the second is
        // unchanged.
        d->lastSeconds = kNoSecondsShown;
    }
    Unlock();
}

static void TimerOnDestroy(WindowHandle, void *record) {
    TimeDisplay *d = static_cast<TimeDisplay *>(record);
    // The surface is cleared under the lock before the brushes go, so a refresh holding the lock
    // is never left drawing with a deleted brush.
    Lock();
    d->file = nullptr;
    d->surface = nullptr; // a refresh that follows draws nothing
    d->window = nullptr;
    Unlock();
    BrushDelete(d->whiteBrush);
    BrushDelete(d->blueBrush);
    BrushDelete(d->grayBrush);
    d->whiteBrush = d->blueBrush = d->grayBrush = nullptr;
    if (d == inputTimeDisplay) inputTimeDisplay = nullptr;
    if (d == outputTimeDisplay) outputTimeDisplay = nullptr;
}

static const WindowHandlers kTimerProc = {
    TimerOnCreate, TimerOnPaint, nullptr, nullptr,        nullptr,
    nullptr,       nullptr,      nullptr, TimerOnDestroy, nullptr,
};

int TimeDisplayInit(InstanceHandle, CriticalSection *lock, const char *, const int *sampleRatePtr) {
    timersLock = lock;
    // The address is kept, not the value: each refresh reads the current rate, so the variable
    // must outlive the displays.
    timersSampleRate = sampleRatePtr;
    std::memset(timeDisplays, 0, sizeof timeDisplays);
    inputTimeDisplay = outputTimeDisplay = nullptr;
    if (!WindowClassRegister("TIMER", &kTimerProc, 0, kLightGray)) {
        MessageBox(nullptr, "Failed To Register Class", kCaption, MbOk);
        return 0;
    }
    // One pen serves all displays and is kept if this runs again.
    if (!nullPen) nullPen = PenCreate(PenNull, kBlack);
    if (!nullPen) {
        MessageBox(nullptr, "Failed To Create Null Pen", kCaption, MbOk);
        return 0;
    }
    return 1;
}

TimeDisplayHandle TimeDisplayCreate(int x, int y, int width, int height, const char *name,
                                    WindowHandle parent, int kind) {
    TimeDisplay *d = nullptr;
    for (TimeDisplay &slot : timeDisplays) {
        if (!slot.window) {
            d = &slot;
            break;
        }
    }
    if (!d) {
        MessageBox(parent, "Maximum Number Of Timers Has Been Exceeded", kCaption, MbOk);
        return nullptr;
    }
    *d = TimeDisplay{};
    if (name) std::strncpy(d->name, name, kNameCapacity - 1);
    // The kind must be set before the window is made, because TimerOnCreate reads it.
    d->kind = kind;
    d->lastSeconds = kNoSecondsShown;
    // TimerOnCreate stores the window in the slot and so claims it; on failure the whole slot is
    // reset and stays free. A new display has no file, so refreshes do nothing until one is bound.
    if (!WindowCreateSunkenChild("TIMER", parent, x, y, width, height, d)) {
        *d = TimeDisplay{};
        return nullptr;
    }
    return d;
}
