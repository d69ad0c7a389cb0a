#pragma once
// The "PARA" editor window: three section buttons, eight range buttons, the selected section's
// Amp, Freq and Q sliders, and the combined response of the three sections drawn on a
// logarithmic grid. Created hidden at start-up, shown by the equaliser column's "Controls"
// button; its close box (or Esc, Q) only hides it. User-interface thread only; the coefficient
// stores of the slider callbacks take the program lock (eq/eq.h).
#include "controls/button.h"
#include "controls/slider.h"
#include "eq/eq.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"

constexpr int kEqEditorWidth = 800; // outer size of the window
constexpr int kEqEditorHeight = 600;

// Stores its arguments, clears the section table, registers "PARA" and creates the editor,
// hidden, centred on the screen. 0 after "Failed To Register Class" (caption "Parametric
// Equalizer"). 1 otherwise, also when the window could not be made (a button failed, after the
// button module's message): the editor is then missing, the sections still get their words.
int EqInit(InstanceHandle instance, WindowHandle owner, CriticalSection *lock,
           const char *configPath, const int *sampleRatePtr);

// Registers a section on the processor's words and makes its sliders in the editor (hidden),
// each calling back once; without an editor the same words are computed without sliders.
// 1, or 0 when all 16 records are in use.
int EqRegisterSection(EqCoefficients *coefficients, const char *name);

// Shows the editor in its normal state, pulled wholly onto the screen. Always 1.
int EqWindowShow();

// Makes section index (0..2) current, or the remembered one for -1: hides the old section's
// sliders, shows the new one's (recomputing its words) and lights its buttons. An index that
// names no registered section changes nothing.
void EqSelectSection(int index);

// Redraws the grid and the response curve into the editor (also while it is hidden).
void EqDrawResponse();
void EqDrawGrid();

// Button callbacks (callbackArg: the section index, the range index).
int EqOnSectionButton(ButtonHandle button, int index);
int EqOnRangeButton(ButtonHandle button, int index);
void EqLightRangeButton(int range);   // that range's button Down, the others Up; > 7: nothing
void EqLightSectionButton(int index); // that section's button Down, the others Up; > 2: nothing

// Slider callbacks (userData: the section's index in the table).
int EqOnAmp(Slider *slider, int section);
int EqOnFreq(Slider *slider, int section);
int EqOnQ(Slider *slider, int section);

// What the editor holds, for the program's settings code and for tests.
WindowHandle EqEditorWindow();           // null when the editor is missing
EqSection *EqCurrentSection();           // null until the first selection
int EqCurrentSectionIndex();             // the remembered section, 0..2
ButtonHandle EqSectionButton(int index); // 0..2, else null
ButtonHandle EqRangeButton(int range);   // 0..7, else null
