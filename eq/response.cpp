// Response of the peaking sections as the editor plots it: the band-pass of unity centre gain,
// scaled by 4 g and added to the signal, in dB.
#include "eq/response.h"

#include <cmath>

static const double kTwoPi = 6.28318530718; // the design's own constant

int EqFreqToX(double hz) {
    return static_cast<int>((log10(hz) - 1.0) * 175.0);
}

double EqXToFreq(int x) {
    return pow(10.0, 1.0 + x * 0.005714285714285714);
}

int EqDbToY(int levelDb) {
    return MulDiv(300, levelDb - 20, -40);
}

int EqCurveRow(double level) {
    return kEqGridY - static_cast<int>((level - 20.0) * 7.5);
}

double EqSectionResponseDb(double hz, const EqSection *section, int fs) {
    // Registering runs the Amp callback before the section has a Q: tan(0 / 0) would be NaN.
    if (!section || section->gainFactor == 0.0 || section->q == 0.0 || fs <= 0) return 0.0;
    const double w = hz * kTwoPi / fs;
    const double w0 = section->centreHz * kTwoPi / fs;
    const double t = tan(w0 / (2.0 * section->q));
    const double n = 2.0 * t * sin(w);
    const double d = 2.0 * (cos(w) - cos(w0));
    const double r = sqrt(d * d + n * n);
    if (r == 0.0) return 0.0;
    const double db = 20.0 * log10(1.0 + 4.0 * section->gainFactor * n / r);
    return std::isfinite(db) ? db : 0.0;
}

int EqCurveRows(int fs, int *rows, int capacity) {
    if (fs <= 0) return 0;
    int count = 0;
    for (int i = 0; i < kEqCurveColumns && count < capacity; i++) {
        const double f = EqXToFreq(i);
        if (f >= fs / 2.0) break;
        double level = 0.0;
        for (int k = 0; k < kEqSections; k++)
            level += EqSectionResponseDb(f, EqSectionAt(k), fs);
        if (!(level <= 20.0)) level = level > 20.0 ? 20.0 : 0.0; // above the top, or NaN
        if (level < -20.0) level = -20.0;
        rows[count++] = EqCurveRow(level);
    }
    return count;
}
