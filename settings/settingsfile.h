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

// Key names were once kept in 32-character buffers, so files written then hold a key longer
// than 31 characters cut to its first 31 ("Limiter Secondary Attack Contro").
constexpr int kSettingsOldKeyLength = 31;

// The CONTROLS value of the control with key name key: its initial value when the key is
// missing or empty, else ParseInt of the text. The whole key is looked up first; a file without
// it may hold the key cut to 31 characters. The caller then sets the row's slider to it (which
// clamps it). The program's control table and the windowless loader both read through here.
int32_t SettingsControlValueOf(const char *path, const char *key, int32_t initial);
int32_t SettingsControlValue(const char *path, const CatalogueRow *row);

// The SWITCHES flag of a switch: 0 (stage in) when the text is exactly "FALSE", which a missing
// key reads as; 1 (bypassed) for any other text.
int SettingsSwitchFlag(const char *path, const char *switchName);

// An EQ section's "Range", "Amp", "Q" and "Freq" from the section named like the record (defaults
// "0", "0", "5", "80"), stored into range, amp, qValue and freqValue and clamped (EqClampSection).
void SettingsReadEqSection(const char *path, EqSection *section);

// The SWITCHES text of a switch: "TRUE" when its flag is 1, else "FALSE".
const char *SettingsSwitchText(int flag);
