#pragma once
// Time displays (class "TIMER"): a flat strip showing, for the WAV file bound to it, a time as
// hhh:mm:ss over a bar. The input kind shows how far playback has got into the file, the output
// kind how much recording room is left. Redrawn only when the shown second changes.
#include <cstdint>

#include "app/core/util.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/ui/draw.h"
#include "wavefile/wavefile.h"

constexpr int kTimeDisplayCapacity = 10;
constexpr int kHmsLength = 9;                     // "hhh:mm:ss"
constexpr uint32_t kNoSecondsShown = 0xFFFFFFFFu; // forces the next refresh to draw

enum TimeDisplayKind { InputDisplay = 1, OutputDisplay = 2 };
enum TimeDisplayDrawMode { DrawBarAndText = 2 };

struct TimeDisplay {
    char name[kNameCapacity]; // not drawn
    int elapsed;              // 1 for InputDisplay, 0 for OutputDisplay
    int drawMode;             // always DrawBarAndText
    BrushHandle whiteBrush, blueBrush, grayBrush;
    WindowHandle window;   // null marks a free slot
    SurfaceHandle surface; // the window's kept surface; null once destroyed
    int clientWidth, clientHeight;
    WaveFile *file; // bound file, or null; changed only under the program lock
    int kind;       // TimeDisplayKind
    int textX, textY;
    uint32_t lastSeconds; // the seconds last drawn, or kNoSecondsShown
};
typedef TimeDisplay *TimeDisplayHandle;

// The main window's "Input Timer" and "Output Timer"; null until the main window makes them.
extern TimeDisplayHandle inputTimeDisplay, outputTimeDisplay;

// User-interface thread, at start-up: keeps the lock and the sample-rate pointer (the path is not
// used), clears the table, registers "TIMER" and makes the null pen. 1, or 0 after its message
// (caption "Timers Module").
int TimeDisplayInit(InstanceHandle instance, CriticalSection *lock, const char *configPath,
                    const int *sampleRatePtr);
// A visible child with a sunken edge at (x, y), width x height of parent, unbound. Null after
// "Maximum Number Of Timers Has Been Exceeded", or when the window cannot be made.
TimeDisplayHandle TimeDisplayCreate(int x, int y, int width, int height, const char *name,
                                    WindowHandle parent, int kind);
// User-interface thread; each takes the program lock around its change, then asks for a repaint
// (a bound display is gray until the next refresh draws it). 1; 0 for a null display.
int TimeDisplayBind(TimeDisplayHandle display, WaveFile *file);
int TimeDisplayUnbind(TimeDisplayHandle display);
// Capture notification thread, inside the program lock held by the block step: redraws the bar
// and the text when the shown second changed. Nothing for a null or unbound display.
void TimeDisplayRefresh(TimeDisplayHandle display);

// The arithmetic, apart from the window.
// "hhh:mm:ss" and a terminator into out (at least kHmsLength + 1 characters).
void FormatHms(char *out, uint32_t seconds);
// Shown count n and whole-bar count t, in bytes, of a display of the given kind on the file. The
// position is first held within the bar (a position past the end counts as the end), and a file
// whose end lies before its data start has an empty bar.
void TimeDisplayCounts(int kind, const WaveFile *file, uint32_t *shown, uint32_t *total);
// Whole seconds in shown bytes at the rate (4 bytes a frame); 0 for a rate below 1.
uint32_t TimeDisplaySeconds(uint32_t shown, int sampleRate);
// Where the bar's light blue part ends: shown x width / total, rounded half up; -1 for total 0.
int TimeDisplaySplit(uint32_t shown, uint32_t total, int width);
