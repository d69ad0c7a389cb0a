// Equaliser sections and their coefficient design. Each section is a peaking filter built from a
// band-pass of unity centre gain: the stage adds 4 * g * bp to the signal, so the centre gain is
// 1 + 4 * g = 10^(Amp / 20).
#include "eq/eq.h"

#include <cmath>
#include <cstring>

// Module state.
static EqSection sections[kEqSectionCapacity];
static CriticalSection *programLock;
static const int *sampleRate;

const EqRange kEqRange[kEqRangeCount] = {
    {"50-100", "Range Select 50-100", 50, 100, 80, 1, 0, ""},
    {"100-200", "Range Select 100-200", 10, 20, 15, 10, -1, ""},
    {"200-500", "Range Select 200-500", 20, 50, 30, 10, -1, ""},
    {"500-1k", "Range Select 500-1k", 50, 100, 70, 10, 2, "k"},
    {"1k-2k", "Range Select 1k-2k", 10, 20, 15, 100, 1, "k"},
    {"2k-5k", "Range Select 2k-5k", 20, 50, 30, 100, 1, "k"},
    {"5k-10k", "Range Select 5k-10k", 50, 100, 75, 100, 1, "k"},
    {"10k-20k", "Range Select 10k-20k", 10, 20, 15, 1000, 0, "k"},
};

static const double kFullScale = 2147483647.0; // 1.0 in the words
static const double kTwoPi = 6.28318530718;    // the design's own constant, not a closer 2 pi

// Truncates toward zero; a value beyond 32 bits (or not a number) cannot reach the conversion,
// whose behaviour there is undefined, and ends at the nearer limit (0 for NaN).
static int32_t Word(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

static int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void EqSectionsInit(CriticalSection *lock, const int *sampleRatePtr) {
    memset(sections, 0, sizeof sections);
    programLock = lock;
    sampleRate = sampleRatePtr;
}

EqSection *EqSectionAdd(EqCoefficients *coefficients, const char *name) {
    for (EqSection &s : sections) {
        if (s.inUse) continue;
        memset(&s, 0, sizeof s);
        s.coefficients = coefficients;
        strncpy(s.name, name ? name : "", kNameCapacity - 1);
        s.inUse = 1;
        return &s;
    }
    return nullptr;
}

EqSection *EqSectionAt(int index) {
    // Records are taken in table order, so the registered ones form a prefix.
    if (index < 0 || index >= kEqSectionCapacity || !sections[index].inUse) return nullptr;
    return &sections[index];
}

int EqSectionCount() {
    int n = 0;
    while (n < kEqSectionCapacity && sections[n].inUse)
        n++;
    return n;
}

void EqComputeGain(EqSection *section) {
    section->gainFactor = (pow(10.0, section->amp * 0.05) - 1.0) * 0.25;
    // One aligned store, no lock: the block processor sees the old or the new gain, never a mix.
    if (section->coefficients)
        ParamStore(section->coefficients->gain, Word(section->gainFactor * kFullScale));
}

void EqComputeCoefficients(EqSection *section) {
    // qValue is 0 only while the section is being registered and its Q slider is not made yet.
    if (section->qValue == 0) return;
    if (section->range < 0 || section->range >= kEqRangeCount) return;
    const int fs = sampleRate ? *sampleRate : 0;
    if (fs <= 0) return;

    const double f = static_cast<double>(section->freqValue) * kEqRange[section->range].multiplier;
    section->centreHz = f;
    section->q = section->qValue * 0.1;
    const double w0 = f * kTwoPi / fs;
    const double t = tan(w0 / (2.0 * section->q));
    const double beta = 0.5 * (1.0 - t) / (1.0 + t);
    const int32_t c0 = Word((0.5 - beta) * (-0.5) * kFullScale);
    const int32_t c1 = Word(beta * kFullScale);
    const int32_t c2 = Word(cos(w0) * (beta + 0.5) * kFullScale);
    if (!section->coefficients) return;

    // The block processor must never see two coefficient sets of one section mixed.
    if (programLock) EnterCriticalSection(programLock);
    ParamStore(section->coefficients->c0, c0);
    ParamStore(section->coefficients->c1, c1);
    ParamStore(section->coefficients->c2, c2);
    if (programLock) LeaveCriticalSection(programLock);
}

void EqSectionApply(EqSection *section) {
    EqComputeGain(section);
    EqComputeCoefficients(section);
}

void EqSetAmp(EqSection *section, int value) {
    section->amp = value;
    EqComputeGain(section);
}

void EqSetFreq(EqSection *section, int value) {
    section->freqValue = value;
    EqComputeCoefficients(section);
}

void EqSetQ(EqSection *section, int value) {
    section->qValue = value;
    EqComputeCoefficients(section);
}

void EqSectionStartDesign(EqSection *section) {
    EqSetAmp(section, kEqAmpInitial);
    for (const EqRange &r : kEqRange)
        EqSetFreq(section, r.initial); // nothing stored yet: no Q
    EqSetQ(section, kEqQInitial);
}

void EqClampSection(EqSection *section) {
    section->range = Clamp(section->range, 0, kEqRangeCount - 1);
    section->amp = Clamp(section->amp, kEqAmpMinimum, kEqAmpMaximum);
    section->qValue = Clamp(section->qValue, kEqQMinimum, kEqQMaximum);
    const EqRange &r = kEqRange[section->range];
    section->freqValue = Clamp(section->freqValue, r.minimum, r.maximum);
}
