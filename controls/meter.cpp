/*
 * Keeps a fixed table of meters and draws their moving parts straight into each window's surface.
 * MeterInit builds the dB table and the shared pen, then MeterCreate claims a slot whose create
 * handler works out the layout. Each update passes its input through the slot's delay ring, scales
 * the value that comes out to a bar height, or takes it as a lamp state, and draws. Updates rely
 * on the null pen and bar brush staying selected between calls. A slot's window field decides
 * whether it is free, drawn or ignored, and is cleared under the lock.
 */
#include "controls/meter.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/msgbox.h"
#include "platform/ui/window.h"

static const char kCaption[] = "Meters Module";

// Module state.
int dbScaleTable[kDbScaleEntries];
static Meter meterTable[kMeterCapacity];
static CriticalSection *meterLock;
static PenHandle nullPen;

static void Report(WindowHandle owner, const char *text) {
    MessageBox(owner, text, kCaption, MbOk);
}

static int RateOrDefault(int sampleRate) {
    return sampleRate > 0 ? sampleRate : kMeterDefaultRate;
}

int MeterDecayStep(int blockBytes, int decayRate, int barHeight, int sampleRate) {
    // A block lasts blockBytes / (rate x 4) seconds at 4 bytes a sample frame, and decayRate /
    // 1000 of the bar falls each second. With 4096 bytes, 44100, a decayRate of 500 and a height
    // of 100 this gives 76087, about 1.16 pixels an update.
    double step = (double)blockBytes * decayRate * barHeight * 65536.0 /
                  ((double)RateOrDefault(sampleRate) * 4 * 1000);
    // Converting a double outside int's range is undefined, so the range is tested before the
    // cast.
    if (!(step > INT_MIN && step < INT_MAX)) return 0; // settings no panel uses
    return (int)step;
}

int MeterHoldCount(int hold, int sampleRate, int blockBytes) {
    if (blockBytes <= 0) return 0;
    double count = (double)hold * RateOrDefault(sampleRate) / ((double)blockBytes * 1000);
    if (!(count > INT_MIN && count < INT_MAX)) return 0;
    return (int)count;
}

int MeterScaleValue(const Meter *m, int amplitude) {
    if (!m->settings.dbScale) return amplitude;
    // The table has 32769 entries; readings outside them are held at its ends.
    int a = amplitude < 0 ? 0 : amplitude > kDbScaleEntries - 1 ? kDbScaleEntries - 1 : amplitude;
    int range = m->settings.range;
    if (range == 0) return 0;
    // The table spans 90 dB, so this drops the part below the scale's bottom and stretches the
    // rest to full height. With range 60 the offset is 30: amplitude 1036, about -30 dB, has table
    // value 21844 and gives 16382, half height. Quieter than -60 dB comes out negative.
    int64_t v = ((int64_t)dbScaleTable[a] * 90 - (int64_t)m->scaleOffset * 32768) / range;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// H x v x 2, in 1/65536 pixel, held within int.
static int Target(const Meter *m, int v) {
    // A value of 32768 means full height, so doubling makes it 65536ths: height 100 and value
    // 16384 give 3276800, which is 50 pixels.
    int64_t t = (int64_t)m->barHeight * v * 2;
    return t > INT_MAX ? INT_MAX : t < INT_MIN ? INT_MIN : (int)t;
}

// Reads the slot at the ring position, stores the new input there and advances.
static int Exchange(Meter *m, int value) {
    // Reading before writing returns the value stored ringLength calls ago. The ring starts
    // zeroed, so the first ringLength calls return 0.
    int out = m->delayRing[m->ringPosition];
    m->delayRing[m->ringPosition] = value;
    if (++m->ringPosition >= m->ringLength) m->ringPosition = 0;
    return out;
}

void MeterUpdateStereo(MeterHandle m, int *left, int *right) {
    if (!m || !m->window) return;
    // Braced initialisers run left to right, so left is exchanged first. With an even ring length
    // each channel keeps meeting its own slots.
    int a[2] = {Exchange(m, *left), Exchange(m, *right)};
    *left = 0;
    *right = 0;
    int *level[2] = {&m->level1, &m->level2};
    for (int ch = 0; ch < 2; ch++) {
        int target = Target(m, MeterScaleValue(m, a[ch]));
        // A louder value shows at once; otherwise the bar sinks by decayStep and stops at 0.
        if (target > *level[ch]) {
            *level[ch] = target;
        } else {
            int64_t next = (int64_t)*level[ch] - m->decayStep;
            *level[ch] = next < 0 ? 0 : (int)next;
        }
    }
    SurfaceHandle s = m->surface;
    int left1 = m->bar1Left, left2 = m->bar2Left, w = m->barWidth;
    int top1 = m->bar1Bottom - (m->level1 >> 16), top2 = m->bar2Bottom - (m->level2 >> 16);
    DrawRectangle(s, left1, m->bar1Bottom, left1 + w, top1);
    DrawRectangle(s, left2, m->bar2Bottom, left2 + w, top2);
    // The scale fill meets the bar: the rectangle rule leaves a rectangle's last row out, so the
    // fill reaches down to the bar's top row itself, and a falling bar leaves no row behind.
    SelectBrush(s, m->scaleBrush);
    DrawRectangle(s, left1, top1 + 1, left1 + w, m->bar1Bottom - m->barHeight);
    DrawRectangle(s, left2, top2 + 1, left2 + w, m->bar2Bottom - m->barHeight);
    // The next update draws its bar without selecting a brush, so the bar brush must be put back.
    SelectBrush(s, m->barBrush);
}

// A reduction bar of the given height hanging from the top of the scale.
static void DrawHanging(Meter *m, int height) {
    // height is measured up from the bar bottom to the hanging bar's lower end, so a greater
    // height means a shorter bar. With bottom 110, barHeight 100 and height 75, the bar spans y 10
    // to 35 and the fill lies below.
    SurfaceHandle s = m->surface;
    int left = m->bar1Left, right = m->bar1Left + m->barWidth, bottom = m->bar1Bottom;
    DrawRectangle(s, left, bottom - height, right, bottom - m->barHeight);
    // The scale fill starts at the bar's last row, which the rectangle rule leaves out of the
    // bar: no reduction shows the top of the scale white, not a stale red row. (A height below
    // zero, past the bottom, keeps its fill below the bar bottom.)
    SelectBrush(s, m->scaleBrush);
    DrawRectangle(s, left, bottom, right, height >= 0 ? bottom - height - 1 : bottom - height);
    SelectBrush(s, m->barBrush);
}

void MeterUpdateDelayed(MeterHandle m, int *value) {
    if (!m || !m->window) return;
    int d = Exchange(m, *value);
    *value = 0x7FFFFFFF;
    int v = MeterScaleValue(m, d >> 16);
    // A gain below the scale's bottom then fills the whole bar instead of running past it.
    if (v < 0) v = 0;
    DrawHanging(m, Target(m, v) >> 16);
}

void MeterUpdateRatio(MeterHandle m, int *peak, int reference) {
    if (!m || !m->window) return;
    int d = Exchange(m, *peak);
    *peak = 0;
    // q is reference / peak in 32768ths, less 1 so that equality gives 32767. A reference of
    // 0x10000000 and a peak of 0x20000000 give a divisor of 16384 and a q of 16383, half. A peak
    // not above the reference keeps 32767.
    int q = 32767;
    uint32_t divisor = (uint32_t)(d >> 15);
    // A reference below 65536 could leave a zero divisor; it then reads as no reduction.
    if (d > reference && divisor != 0) q = (int)(((uint32_t)reference & 0xFFFF0000u) / divisor) - 1;
    DrawHanging(m, Target(m, MeterScaleValue(m, q)) >> 16);
}

void MeterUpdateLamp(MeterHandle m, int active) {
    if (!m || !m->window) return;
    int d = Exchange(m, active);
    SurfaceHandle s = m->surface;
    if (d != 0) {
        m->holdLeft = m->holdCount;
        SetTextColour(s, m->settings.barColour);
    } else if (m->holdLeft > 0) {
        // Nothing is drawn while holding, as the word is still lit from before. With a holdCount
        // of 3, three zero updates pass and the fourth draws it unlit.
        m->holdLeft--;
        return;
    } else {
        SetTextColour(s, m->settings.scaleColour);
    }
    DrawText(s, m->lampX, m->lampY, m->settings.name, m->lampTextLength);
}

CriticalSection *MeterLock() {
    return meterLock;
}

MeterHandle MeterSlot(int index) {
    return index >= 0 && index < kMeterCapacity ? &meterTable[index] : nullptr;
}

static int NameLength(const Meter *m) {
    return (int)strnlen(m->settings.name, kNameCapacity - 1);
}

static int MeterOnCreate(WindowHandle window, void *record) {
    Meter *m = static_cast<Meter *>(record);
    const MeterSettings &st = m->settings;
    int cw = 0, ch = 0;
    WindowClientSize(window, &cw, &ch);
    m->clientLeft = m->clientTop = 0;
    m->clientRight = cw;
    m->clientBottom = ch;
    m->surface = WindowSurface(window);
    if (!m->surface) {
        Report(window, "Failed To Get DC");
        return -1;
    }
    static const char *const kFailures[4] = {
        "Failed To Create Background Brush", "Failed To Create Meter Background Brush",
        "Failed To Create Meter Brush", "Failed To Graticule Pen"};
    int failed = -1;
    // The chain stops at the first failure, and its order must match kFailures.
    if (!(m->backBrush = BrushCreate(st.backColour)))
        failed = 0;
    else if (!(m->scaleBrush = BrushCreate(st.scaleColour)))
        failed = 1;
    else if (!(m->barBrush = BrushCreate(st.barColour)))
        failed = 2;
    else if (!(m->graticulePen = PenCreate(PenSolid, st.graticuleColour)))
        failed = 3;
    if (failed >= 0) {
        Report(window, kFailures[failed]);
        return -1;
    }
    SurfaceHandle s = m->surface;
    SelectBrush(s, m->barBrush);
    SelectPen(s, nullPen);
    SetTextColour(s, st.textColour);
    SetBackColour(s, st.backColour);

    // The bar gets 10 pixels above it and 30 below.
    m->barHeight = ch - 40;
    if (st.kind == MeterStereo) {
        // Two bars with a gap of one bar between: a client width of 80 puts them at 10..30 and
        // 50..70.
        m->barWidth = (cw - 20) / 3;
        m->bar1Left = m->clientLeft + 10;
        m->bar2Left = m->clientLeft + 10 + ((cw - 20) * 2) / 3;
        m->bar1Bottom = m->bar2Bottom = m->clientBottom - 30;
    } else if (st.kind == MeterSingleDecay || st.kind == MeterSingle) {
        m->bar1Left = m->clientLeft + 10;
        m->barWidth = (cw - 20) / 2;
        m->bar1Bottom = m->clientBottom - 30;
    } else if (st.kind == MeterLamp) {
        m->lampTextLength = NameLength(m);
        int tx = 0, ty = 0;
        TextExtent(s, st.name, m->lampTextLength, &tx, &ty);
        m->lampX = (m->clientRight - tx) / 2;
        m->lampY = (m->clientBottom - ty) / 2;
    }
    if ((st.kind == MeterStereo || st.kind == MeterSingleDecay) && st.dbScale)
        m->decayStep = MeterDecayStep(st.blockBytes, st.decayRate, m->barHeight, st.sampleRate);
    if (st.dbScale) m->scaleOffset = 90 - st.range;
    m->holdCount = MeterHoldCount(st.hold, st.sampleRate, st.blockBytes);
    m->holdLeft = 0;
    m->level1 = m->level2 = 0;
    m->ringPosition = 0;
    // A stereo update makes two exchanges, so it needs twice the slots for the same delay;
    // kMeterRingSlots must hold both.
    m->ringLength = st.kind == MeterStereo ? 2 * kMeterDelay : kMeterDelay;
    std::memset(m->delayRing, 0, sizeof m->delayRing);
    // Set last, because updates and painting act once window is not null. An early return above
    // leaves the slot free.
    m->window = window;
    return 0;
}

static void MeterOnPaint(WindowHandle, void *record) {
    Meter *m = static_cast<Meter *>(record);
    if (meterLock) EnterCriticalSection(meterLock);
    if (m->window) MeterPaintGraticule(m);
    if (meterLock) LeaveCriticalSection(meterLock);
}

static void MeterOnDestroy(WindowHandle, void *record) {
    Meter *m = static_cast<Meter *>(record);
    // No update may draw once the surface goes.
    if (meterLock) EnterCriticalSection(meterLock);
    // This also frees the slot for MeterCreate.
    m->window = nullptr;
    m->surface = nullptr;
    if (meterLock) LeaveCriticalSection(meterLock);
    BrushDelete(m->backBrush);
    BrushDelete(m->scaleBrush);
    BrushDelete(m->barBrush);
    PenDelete(m->graticulePen);
    m->backBrush = m->scaleBrush = m->barBrush = nullptr;
    m->graticulePen = nullptr;
}

static const WindowHandlers kMeterProc = {
    MeterOnCreate, MeterOnPaint, nullptr, nullptr,        nullptr,
    nullptr,       nullptr,      nullptr, MeterOnDestroy, nullptr,
};

int MeterInit(InstanceHandle, CriticalSection *lock, const char *) {
    meterLock = lock;
    // Open windows are not destroyed here, so this must run before meters are created.
    std::memset(meterTable, 0, sizeof meterTable);
    if (!WindowClassRegister("METER", &kMeterProc, 0, 0)) {
        Report(nullptr, "Failed To Register Class");
        return 0;
    }
    // The logarithm of 0 is minus infinity, so entry 0 is set by hand. For the rest, 20 dB a
    // decade over 90 dB gives the factor 2/9: amplitude 16384 becomes 30575.
    dbScaleTable[0] = 0;
    for (int a = 1; a < kDbScaleEntries; a++)
        dbScaleTable[a] = (int)((std::log10(a / 32768.0) * 2 / 9 + 1) * 32767 + 0.5);
    PenDelete(nullPen); // a second start-up (tests) replaces it
    if (!(nullPen = PenCreate(PenNull, 0))) {
        Report(nullptr, "Failed To Create Null Pen");
        return 0;
    }
    return 1;
}

MeterHandle MeterCreate(WindowHandle parent, const MeterSettings *settings) {
    if (!parent) {
        Report(nullptr, "Required Parent Window Not Specified");
        return nullptr;
    }
    if (!settings) {
        Report(parent, "Pointer To Meters Settings NULL");
        return nullptr;
    }
    Meter *slot = nullptr;
    for (Meter &m : meterTable) {
        if (!m.window) {
            slot = &m;
            break;
        }
    }
    if (!slot) {
        Report(parent, "Unable To Create A Meter.Maximum Number Has Been Exceeded");
        return nullptr;
    }
    std::memset(slot, 0, sizeof *slot);
    slot->settings = *settings;
    slot->settings.name[kNameCapacity - 1] = 0;
    const MeterSettings &st = slot->settings;
    // The slot goes to the create handler as its record, so the settings must already be copied
    // in.
    WindowHandle w =
        WindowCreateSunkenChild("METER", parent, st.x, st.y, st.width, st.height, slot);
    if (!w) {
        Report(parent, "Failed To Create Meter Window");
        return nullptr;
    }
    WindowSetShared(w, 1);
    return slot;
}
