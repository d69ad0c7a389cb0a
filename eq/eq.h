#pragma once
// The three parametric equaliser sections: their records and the design that turns a section's
// Amp, Freq and Q values into the four words the equaliser stage reads. Needs no window: the
// editor creates the sliders, stores their handles in the records and calls these functions
// from the slider callbacks.
#include <cstdint>

#include "app/core/util.h"
#include "dsp/params.h"
#include "platform/core/lock.h"

struct Slider; // the slider widget's record; the editor fills the handles

constexpr int kEqSectionCapacity = 16; // the program registers three; room as the format allows
constexpr int kEqRangeCount = 8;       // frequency ranges per section, 50 Hz to 20 kHz

// One frequency range: its button and its Freq slider's bounds and number format.
struct EqRange {
    const char *caption;    // range button text
    const char *buttonName; // range button name
    int minimum, maximum, initial;
    int multiplier; // centre frequency in Hz = slider value * multiplier
    int decimals;   // slider number format
    const char *units;
};

extern const EqRange kEqRange[kEqRangeCount];

// The Amp and Q sliders of every section.
constexpr int kEqAmpMinimum = -10, kEqAmpMaximum = 10, kEqAmpInitial = 0;
constexpr int kEqQMinimum = 10, kEqQMaximum = 100, kEqQInitial = 50; // ten times Q

struct EqSection {
    int inUse;
    EqCoefficients *coefficients; // the section's words in the processing parameters
    char name[kNameCapacity];     // section name in settings files
    int range;                    // 0..7
    Slider *ampSlider;
    Slider *freqSliders[kEqRangeCount];
    Slider *qSlider;
    int amp;       // dB, -10..10
    int qValue;    // ten times Q, 10..100; 0 until the Q slider exists
    int freqValue; // value of the Freq slider of the current range
    double gainFactor;
    double q;
    double centreHz;
};

// User-interface thread, once at start-up: clears the table and keeps the program lock and the
// program's sample-rate variable (read at every computation).
void EqSectionsInit(CriticalSection *lock, const int *sampleRatePtr);

// The record half of registering a section: takes the first free record, keeps the coefficient
// pointer, copies the name (cut to 31 characters). Null when all records are in use.
EqSection *EqSectionAdd(EqCoefficients *coefficients, const char *name);

// The index-th registered section in table order, or null.
EqSection *EqSectionAt(int index);
int EqSectionCount();

// User-interface thread. The gain word is one aligned store without the lock; the three
// coefficient words are stored together under the program lock.
void EqComputeGain(EqSection *section);
void EqComputeCoefficients(EqSection *section); // stores nothing while qValue is 0
void EqSectionApply(EqSection *section);        // gain, then coefficients

// What the slider callbacks do with a value: store it, then design. The editor's sliders and
// the windowless settings loader both go through these, so the program and the renderer always
// compute the same words.
void EqSetAmp(EqSection *section, int value);  // amp, then EqComputeGain
void EqSetFreq(EqSection *section, int value); // freqValue, then EqComputeCoefficients
void EqSetQ(EqSection *section, int value);    // qValue, then EqComputeCoefficients

// Registration without sliders: the values the Amp, eight Freq and Q sliders would call back
// with at their creation, in that order (amp 0, gain word 0, Q 5.0, Freq 15 of range 0).
void EqSectionStartDesign(EqSection *section);

// Limits range, amp, qValue, then freqValue to the bounds of the (clamped) range; a value
// outside its range becomes the nearer end.
void EqClampSection(EqSection *section);
