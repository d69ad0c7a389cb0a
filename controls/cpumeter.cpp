/*
 * Times each block step against the real time one block lasts and shows the mean over a period as
 * a bar in a pop-up. CpuMeterInit works out the ticks of a block and makes the window, whose
 * create handler sets up the brushes and bar geometry. CpuMeterMark then stores the counter at a
 * step's start, and CpuMeterUpdate turns the time since into pixels, sums them and redraws at the
 * period's end. A null surface stops the drawing and a period of 0 stops the readings too.
 */
#include "controls/cpumeter.h"

#include "app/core/util.h"
#include "platform/core/clock.h"
#include "platform/core/msgbox.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

static const char kCaption[] = "Performance Meter";
static const Colour kBlue = Rgb(0, 0, 255);
static const Colour kLightGray = Rgb(192, 192, 192);
static const Colour kBlack = Rgb(0, 0, 0);
constexpr int kCmdHide = 103; // Esc and Q
constexpr int kWindowX = 100, kWindowY = 100, kWindowWidth = 300, kWindowHeight = 60;

// Module state.
static struct {
    CriticalSection *lock;
    WindowHandle window;
    SurfaceHandle surface; // null before creation and after destruction
    int ticksPerBlock;
    int periodBlocks; // N
    int64_t start;
    int sum, count, lastMean;
    int clientWidth, clientHeight;
    int barLeft, barRight, barWidth, barTop, barBottom;
    BrushHandle usedBrush, restBrush;
    PenHandle nullPen, blackPen;
    CpuCounterFn now, frequency;
} meter;

static int64_t Now() {
    return meter.now ? meter.now() : CounterNow();
}

// CpuMeterInit reads the frequency once, while now is read at each mark and update, so set the
// pair before CpuMeterInit and let both count in the same unit.
void CpuMeterSetCounter(CpuCounterFn now, CpuCounterFn frequency) {
    meter.now = now;
    meter.frequency = frequency;
}

int CpuMeterPeriodBlocks(int bytesPerSecond, int blockBytes) {
    if (bytesPerSecond <= 0 || blockBytes <= 0) return 0;
    return bytesPerSecond / blockBytes;
}

int CpuMeterReading(int64_t elapsedTicks, int ticksPerBlock, int barWidth) {
    // The span is taken in 64 bits and held to the bar: a stale mark (the device dialog kept open
    // for seconds) then counts as one full block, not as a wrapped or negative reading.
    if (ticksPerBlock <= 0 || barWidth <= 0 || elapsedTicks <= 0) return 0;
    if (elapsedTicks >= ticksPerBlock) return barWidth;
    // elapsedTicks is below ticksPerBlock here, so the narrowing cast loses nothing. With 10000
    // ticks a block and a bar of 276, 5000 ticks read 138.
    return MulDiv(barWidth, int32_t(elapsedTicks), ticksPerBlock);
}

void CpuMeterMark() {
    meter.start = Now();
}

void CpuMeterUpdate() {
    if (meter.periodBlocks <= 0) return; // no meter
    meter.sum += CpuMeterReading(Now() - meter.start, meter.ticksPerBlock, meter.barWidth);
    if (++meter.count < meter.periodBlocks) return;
    // Each reading is within 0..barWidth, so the mean is too and split stays inside the bar.
    int mean = meter.sum / meter.periodBlocks;
    meter.count = 0;
    meter.sum = 0;
    meter.lastMean = mean;
    SurfaceHandle s = meter.surface;
    if (!s) return;
    int split = meter.barLeft + mean;
    SelectPen(s, meter.nullPen);
    SelectBrush(s, meter.usedBrush);
    DrawRectangle(s, meter.barLeft, meter.barTop, split, meter.barBottom);
    SelectBrush(s, meter.restBrush);
    DrawRectangle(s, split, meter.barTop, meter.barRight, meter.barBottom);
}

int CpuMeterShow() {
    if (!meter.window) return 1; // the meter is absent: nothing to show
    WindowShow(meter.window, ShowRestore);
    return 1;
}

WindowHandle CpuMeterWindow() {
    return meter.window;
}

CpuMeterState CpuMeterGetState() {
    return {meter.ticksPerBlock, meter.periodBlocks, meter.barLeft, meter.barRight, meter.barWidth,
            meter.barTop,        meter.barBottom,    meter.sum,     meter.count,    meter.lastMean};
}

// ---- the window

static int MeterOnCreate(WindowHandle window, void *) {
    meter.usedBrush = BrushCreate(kBlue);
    meter.restBrush = BrushCreate(kLightGray);
    meter.nullPen = PenCreate(PenNull, kBlack);
    meter.blackPen = PenCreate(PenSolid, kBlack);
    WindowClientSize(window, &meter.clientWidth, &meter.clientHeight);
    meter.barLeft = 12;
    meter.barRight = meter.clientWidth - 12;
    meter.barWidth = meter.barRight - meter.barLeft;
    meter.barTop = 20;
    meter.barBottom = meter.clientHeight - 4;
    WindowSetShared(window, 1); // the block step draws the bar
    SetTextColour(WindowSurface(window), kBlack);
    SetBackMode(WindowSurface(window), BackTransparent);
    // The surface is handed over last: CpuMeterUpdate and MeterOnPaint draw as soon as it is not
    // null, and they need the brushes, pens and geometry set above.
    EnterCriticalSection(meter.lock);
    meter.surface = WindowSurface(window);
    LeaveCriticalSection(meter.lock);
    return 0;
}

// The scale: eleven ticks and the end labels. The bar comes back at the next period's end.
static void MeterOnPaint(WindowHandle, void *) {
    // The block step selects its own pen and brushes on this same surface; without the lock it
    // could switch to the null pen between two ticks.
    EnterCriticalSection(meter.lock);
    SurfaceHandle s = meter.surface;
    if (s) {
        SelectPen(s, meter.blackPen);
        for (int i = 0; i <= 10; i++) {
            // Each tick is scaled from the full width, so rounding does not add up: on a bar from
            // 12 to 288, tick 5 is at 150 and tick 10 at 288.
            int x = meter.barLeft + MulDiv(meter.barRight - meter.barLeft, i, 10);
            MoveTo(s, x, 16);
            LineTo(s, x, 20);
        }
        DrawText(s, 8, 0, "0", 1);
        DrawText(s, meter.clientWidth - 24, 0, "100", 3);
        SelectPen(s, meter.nullPen);
    }
    LeaveCriticalSection(meter.lock);
}

static int MeterOnCommand(WindowHandle window, void *, int command) {
    if (command != kCmdHide) return 0;
    WindowShow(window, ShowHide);
    return 1;
}

static void MeterOnDestroy(WindowHandle, void *) {
    // The surface is cleared before the brushes and pens are deleted, so a block step holding the
    // lock finishes with live ones and the next finds no surface.
    EnterCriticalSection(meter.lock);
    meter.surface = nullptr;
    meter.window = nullptr;
    LeaveCriticalSection(meter.lock);
    BrushDelete(meter.usedBrush);
    BrushDelete(meter.restBrush);
    PenDelete(meter.nullPen);
    PenDelete(meter.blackPen);
    meter.usedBrush = meter.restBrush = nullptr;
    meter.nullPen = meter.blackPen = nullptr;
}

// The close box keeps the default: a pop-up hides and is never destroyed that way.
static const WindowHandlers kMeterProc = {
    MeterOnCreate, MeterOnPaint, nullptr, nullptr,        nullptr,
    nullptr,       nullptr,      nullptr, MeterOnDestroy, MeterOnCommand,
};

int CpuMeterInit(InstanceHandle, WindowHandle owner, int bytesPerSecond, int blockBytes,
                 CriticalSection *lock) {
    static CriticalSection ownLock; // tests without a program lock
    meter.lock = lock ? lock : &ownLock;
    meter.periodBlocks = 0; // absent until the window exists
    meter.sum = meter.count = meter.lastMean = 0;
    int64_t frequency = meter.frequency ? meter.frequency() : CounterFrequency();
    // The frequency is narrowed to 32 bits for MulDiv below, so a faster counter is refused rather
    // than cut short.
    if (frequency > 0x7FFFFFFF) {
        MessageBox(nullptr, "System Timer Frequency Too High", kCaption, MbOk);
        return 0;
    }
    int ticksPerBlock = MulDiv(int32_t(frequency), blockBytes, bytesPerSecond);
    int periodBlocks = CpuMeterPeriodBlocks(bytesPerSecond, blockBytes);
    if (!WindowClassRegister("PERFMETER", &kMeterProc, 1, kLightGray)) {
        MessageBox(nullptr, "Failed To Register Class", kCaption, MbOk);
        return 0;
    }
    // The old window must go first: both windows use the same meter fields, and a later destroy
    // would delete the new brushes and clear the new surface.
    if (meter.window) WindowDestroy(meter.window); // a second start-up replaces the first
    meter.window = WindowCreatePopup("PERFMETER", owner, kCaption, kWindowX, kWindowY, kWindowWidth,
                                     kWindowHeight, nullptr);
    if (!meter.window) return 0;
    meter.ticksPerBlock = ticksPerBlock;
    // Set last, since a period above 0 lets CpuMeterUpdate run, which divides by it and needs the
    // ticks and bar width.
    meter.periodBlocks = ticksPerBlock > 0 ? periodBlocks : 0;
    return 1;
}
