#pragma once
// The settings file's reading rules, one value at a time, shared by the program's slider-based
// loading and the windowless loader: which key, which default, how the text becomes a value.
// A settings file is untrusted text; every rule here gives a value for any content.
#include <cstdint>

#include "dsp/catalogue.h"
#include "eq/eq.h"

constexpr int kSettingsValueCapacity = 260; // values are cut at 259 characters

extern const char kSettingsControlsSection[]; // "CONTROLS"
extern const char kSettingsSwitchesSection[]; // "SWITCHES"

// The CONTROLS value of a row: the row's initial value when the key is missing or empty, else
// ParseInt of the text. The caller then sets the row's slider to it (which clamps it).
int32_t SettingsControlValue(const char *path, const CatalogueRow *row);

// The SWITCHES flag of a switch: 0 (stage in) when the text is exactly "FALSE", which a missing
// key reads as; 1 (bypassed) for any other text.
int SettingsSwitchFlag(const char *path, const char *switchName);

// An EQ section's "Range", "Amp", "Q" and "Freq" from the section named like the record (defaults
// "0", "0", "5", "80"), stored into range, amp, qValue and freqValue and clamped (EqClampSection).
void SettingsReadEqSection(const char *path, EqSection *section);
