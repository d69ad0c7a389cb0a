#pragma once
// The pop-up control panels and the main window's strip below the column captions: a
// "Controls" button per column, a bypass switch for each of the four processing stages, and the
// panels of sliders those buttons bring up. Panels are made hidden with the main window, shown
// by their buttons, pulled onto the screen at every show and hidden (never destroyed) by their
// close box or Esc/Q. User-interface thread only.
#include <cstdint>

#include "controls/button.h"
#include "dsp/catalogue.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/ui/window.h"

constexpr int kPanelCount = 8; // input, AGC, compressor and its three, limiter, output

// The window procedures of the panel classes, in registration order.
extern const WindowHandlers InputPanelProc;         // "popup1"
extern const WindowHandlers AgcPanelProc;           // "popup3"
extern const WindowHandlers CompressorPanelProc;    // "popup4"
extern const WindowHandlers CompPrimaryPanelProc;   // "popup41"
extern const WindowHandlers CompSecondaryPanelProc; // "popup42"
extern const WindowHandlers CompDrivesPanelProc;    // "popup43"
extern const WindowHandlers LimiterPanelProc;       // "popup5"
extern const WindowHandlers OutputPanelProc;        // "popup6"

// Stores its arguments, runs the processor check and registers the eight classes. 0 at once when
// the processor check fails (nothing registered: start-up ends); after "Failed To Register
// Class" (caption "Zorvane"), 0 when "popup1", "popup3" or "popup4" failed and -1 for a later
// one, leaving the rest unregistered. 1 otherwise.
int PanelClassesInit(int blockBytes, InstanceHandle instance, CriticalSection *lock,
                     int *sampleRatePtr, const char *configPath);

// From the main window's creation: the four bypass switches, then the panels (hidden) with their
// control rows, then the equaliser editor and the settings-file keys. 0 when a switch, the input
// panel or the compressor panel could not be made (the main window's creation then fails).
int MainPanelCreate(WindowHandle mainWindow);

// The six "Controls" buttons, left to right; 0 as soon as one cannot be made.
int ControlsButtonsCreate(WindowHandle mainWindow);

// The "Controls" buttons' callbacks: restore the column's panel and pull it onto the screen.
int ShowInputPanel(ButtonHandle button, int arg);
int ShowAgcPanel(ButtonHandle button, int arg);
int ShowCompressorPanel(ButtonHandle button, int arg);
int ShowLimiterPanel(ButtonHandle button, int arg);
int ShowOutputPanel(ButtonHandle button, int arg);

// The panel window of a catalogue panel (null before MainPanelCreate or when it failed), and the
// "Controls" button of column 0..5 (tests and the main window's commands).
WindowHandle PanelWindow(ControlPanel panel);
ButtonHandle ControlsButton(int column);
