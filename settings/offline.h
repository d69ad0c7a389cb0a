#pragma once
// The program's processing state without any window: what the panels, switches and equaliser
// sections leave in the processing parameters right after start-up, and the settings-file load
// on top of it, with the same rules and words as the program's sliders. Used by the offline
// renderer. One thread; the equaliser's coefficient stores take the lock given here.
#include "dsp/params.h"
#include "platform/core/lock.h"

constexpr int kOfflineSwitches = 4; // the four bypass switches, in switch-table order

// Name of the index-th bypass switch ("EQ Bypass", "AGC Bypass", "Comp Bypass", "Limit Bypass").
const char *SettingsOfflineSwitchName(int index);

// Start-up: every catalogue row converted from its initial value, every bypass flag 0, and the
// three EQ sections registered on params->eq (each computed once from its sliders' creation
// values: 0 dB, Q 5.0, Freq 15 in range 0). rememberedSection (0..2; another value counts as 0)
// is the section the editor selects after the start-up load. Nothing is selected yet.
void SettingsOfflineStart(ProcessingParameters *params, CriticalSection *lock,
                          const int *sampleRatePtr, int rememberedSection);

// Loads a settings file: CONTROLS, SWITCHES and the EQ sections, then re-selects the remembered
// section. A missing or unreadable file reads as all defaults.
void SettingsOfflineLoad(const char *path);

// The editor's section selection: index 0..2, or -1 for the remembered section. The selected
// section's Amp slider, Freq slider of its range and Q slider are shown, each recomputing.
void SettingsOfflineSelectSection(int index);

// The slider values the offline state holds (tests compare them with the words).
int SettingsOfflineControlValue(int row);
