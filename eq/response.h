#pragma once
// The editor's response plot without a window: the grid's mappings between frequency, level and
// pixels, one section's magnitude response, and the rows of the combined curve. The editor draws
// from these; tests check them without a display.
#include "eq/eq.h"

// The plot: 701 x 301 pixels at (45, 255) of the editor's client area; 175 pixels per decade
// from 10 Hz (column 0) to 100 kHz (column 700); +20 dB at row 0, 0 dB at 150, -20 dB at 300.
constexpr int kEqGridX = 45, kEqGridY = 255;
constexpr int kEqGridWidth = 701, kEqGridHeight = 301;
constexpr int kEqCurveColumns = 658; // window columns 45..702 the curve may reach

int EqFreqToX(double hz);     // (log10 f - 1) * 175, truncated toward zero
double EqXToFreq(int x);      // 10^(1 + x / 175)
int EqDbToY(int levelDb);     // MulDiv(300, level - 20, -40)
int EqCurveRow(double level); // window row of a level: 255 - trunc((level - 20) * 7.5)

// Level in dB of one section at f Hz, at sample rate fs, from its centreHz, q and gainFactor.
// A section that contributes nothing yet (gain factor 0, q 0 while it is being registered) or
// whose terms do not give a number is 0 dB.
double EqSectionResponseDb(double hz, const EqSection *section, int fs);

// The curve over the registered sections: rows[i] is the window row at window column 45 + i,
// for every column whose frequency lies below fs / 2, the summed level clamped to -20..+20 dB.
// Returns the number of columns (at most capacity; 0 for a rate that is not positive).
int EqCurveRows(int fs, int *rows, int capacity);
