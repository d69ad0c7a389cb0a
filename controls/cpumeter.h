#pragma once
// The CPU-usage meter: the pop-up "Performance Meter" (class "PERFMETER") with a bar from 0 to
// 100 per cent of a block's real-time duration, redrawn once a period (about a second) with the
// mean share of the period's block steps. One meter; its state is module state.
#include <cstdint>

#include "platform/core/lock.h"
#include "platform/core/types.h"

// User-interface thread, after the main window exists: the counter's rate, the ticks of one block
// and the blocks of a period (bytes per second / block bytes), the class and the hidden window at
// (100, 100), 300 x 60, owned by owner. 1, or 0 (after "System Timer Frequency Too High" or
// "Failed To Register Class", caption "Performance Meter"); the program goes on without it.
int CpuMeterInit(InstanceHandle instance, WindowHandle owner, int bytesPerSecond, int blockBytes,
                 CriticalSection *lock);
// Capture notification thread, inside the program lock held by the block step: the mark at its
// start, and at its end the reading, which at a period's end redraws the bar.
void CpuMeterMark();
void CpuMeterUpdate();
// User-interface thread: shows the window, restoring it if minimised. 1.
int CpuMeterShow();

// The arithmetic, apart from the window.
// A step of elapsed ticks as pixels of a bar width wide, held within 0..width (a step longer
// than the block fills the bar; a negative one reads 0).
int CpuMeterReading(int64_t elapsedTicks, int ticksPerBlock, int barWidth);
// Blocks per period: bytes per second / block bytes (43 at 44100, 46 at 48000); 0 when unusable.
int CpuMeterPeriodBlocks(int bytesPerSecond, int blockBytes);

// Tests: the meter's counter and its frequency (null: the high-resolution counter).
typedef int64_t (*CpuCounterFn)();
void CpuMeterSetCounter(CpuCounterFn now, CpuCounterFn frequency);
// Tests: the meter's window (null before CpuMeterInit or after a failure), its bar geometry, the
// readings summed in the current period and their count, and the last period's mean.
WindowHandle CpuMeterWindow();
struct CpuMeterState {
    int ticksPerBlock, periodBlocks;
    int barLeft, barRight, barWidth, barTop, barBottom;
    int sum, count, lastMean;
};
CpuMeterState CpuMeterGetState();
