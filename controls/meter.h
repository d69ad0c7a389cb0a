#pragma once
// The meter: a vertical bar against a graduated dB (or linear) scale, or a word shown as a lamp.
// The block step feeds meters once per block from the capture notification thread, under the
// program lock, through the four update operations; each draws straight into the meter's kept
// surface (the window layer presents it). Every update passes its input through a delay of 16
// updates before showing it. Creation, painting and destruction run on the user-interface thread;
// painting and destruction take the program lock.
#include <cstdint>

#include "app/core/util.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/ui/draw.h"

constexpr int kMeterCapacity = 20;       // the panel's ten and room to spare
constexpr int kDbScaleEntries = 32769;   // amplitudes 0..32768
constexpr int kMeterRingSlots = 64;      // the delay ring's storage
constexpr int kMeterDelay = 16;          // updates between an input and its showing
constexpr int kMeterDefaultRate = 44100; // the rate assumed when the settings carry none

enum MeterKind { MeterStereo = 1, MeterSingleDecay = 2, MeterSingle = 3, MeterLamp = 5 };

// Copied whole into the meter's slot at creation.
struct MeterSettings {
    int x, y, width, height;  // in the parent's client area
    int range;                // span of the dB scale in dB (-range dB at the bottom, 0 at the top)
    int kind;                 // MeterKind
    int dbScale;              // nonzero: logarithmic scale; zero: linear
    int sampleRate;           // samples per second at creation
    int decayRate;            // MeterStereo fall-back, thousandths of the bar height per second
    int blockBytes;           // bytes per block
    int hold;                 // lamp hold, milliseconds
    char name[kNameCapacity]; // under the scale; the lamp's word
    Colour backColour;        // window background
    Colour scaleColour;       // unlit part of a bar; lamp when off
    Colour barColour;         // lit part of a bar; lamp when on
    Colour textColour;        // labels and name
    Colour graticuleColour;   // scale lines
};

struct Meter {
    MeterSettings settings;
    WindowHandle window;   // null marks a free slot; the updates draw nothing while it is null
    SurfaceHandle surface; // the window's kept surface
    int scaleOffset;       // 90 - range (dB meters)
    int barHeight;         // H: client height - 40
    int barWidth, bar1Left, bar1Bottom, bar2Left, bar2Bottom;
    int level1, level2; // shown heights of the MeterStereo bars, 1/65536 pixel
    int decayStep;      // MeterStereo fall-back per update, 1/65536 pixel
    int lampTextLength, lampX, lampY;
    int holdLeft, holdCount;
    int clientLeft, clientTop, clientRight, clientBottom;
    BrushHandle backBrush, scaleBrush, barBrush;
    PenHandle graticulePen;
    int ringPosition, ringLength; // 32 for MeterStereo (left and right alternately), else 16
    int delayRing[kMeterRingSlots];
};
typedef Meter *MeterHandle;

// Amplitude 0..32768 on a 90 dB scale: 0 dBFS at 32767, -90 dB at 0 (built by MeterInit).
extern int dbScaleTable[kDbScaleEntries];

// Clears the table, registers "METER", builds dbScaleTable and the null pen. 1, or 0 after its
// message (caption "Meters Module"). The lock is the program lock painting takes.
int MeterInit(InstanceHandle instance, CriticalSection *lock, const char *configPath);

// The lock given to MeterInit (null before it).
CriticalSection *MeterLock();

// A visible child meter of parent with a sunken edge; null after its message. Its surface is
// drawn by the capture notification thread, so it is presented under the program lock.
MeterHandle MeterCreate(WindowHandle parent, const MeterSettings *settings);
// The slot of table index i (tests); null outside 0..kMeterCapacity - 1.
MeterHandle MeterSlot(int index);

// Capture notification thread, under the program lock; nothing here allocates. A null meter or
// one without a window ignores the update and leaves its inputs as they are.
// Two amplitudes 0..32768; both inputs are set to 0 after they are taken.
void MeterUpdateStereo(MeterHandle meter, int *left, int *right);
// A gain in the upper 16 bits (0x7FFFFFFF: unity); the input is set to 0x7FFFFFFF afterwards.
void MeterUpdateDelayed(MeterHandle meter, int *value);
// The ratio reference / peak (reference at least 65536); the input is set to 0 afterwards.
void MeterUpdateRatio(MeterHandle meter, int *peak, int reference);
// Lights the lamp for a nonzero value (after the delay), holding it on for the hold count.
void MeterUpdateLamp(MeterHandle meter, int active);

// The arithmetic, apart from the window (tests). An amplitude as a fraction of the bar height
// (32768 = full height); dB meters clamp the amplitude into 0..32768 first.
int MeterScaleValue(const Meter *meter, int amplitude);
// Fall-back per update in 1/65536 pixel for bar height H, and the lamp's hold count; a rate of 0
// or less (a damaged configuration file) counts as kMeterDefaultRate.
int MeterDecayStep(int blockBytes, int decayRate, int barHeight, int sampleRate);
int MeterHoldCount(int hold, int sampleRate, int blockBytes);
// What painting draws (user-interface thread, the caller holds the program lock): the back
// fill, the graticule with its labels, and the name. No bar: the next update draws them.
void MeterPaintGraticule(Meter *meter);
