#pragma once
// Saving and loading a settings file through the program's own controls: the control table's
// sliders, the bypass switches and the equaliser sections with their editor's sliders. Reading
// goes through the same rules as the windowless loader (settings/settingsfile), so a file gives
// the same words in the program and in the renderer. A save writes the file once, as one
// replace, keeping every line it does not own. User-interface thread only.

// ControlsSave, SwitchesSave, EqSaveSections into the file (created if missing). 1 when the
// file was written (or already held those values), 0 when it could not be.
int SettingsSave(const char *path);
// ControlsLoad, SwitchesLoad, EqLoadSections; the file is read once. A missing or unreadable
// file reads as all defaults. Returns 1.
int SettingsLoad(const char *path);

// One section each. Each returns 1.
int ControlsSave(const char *path);
int ControlsLoad(const char *path);
int SwitchesSave(const char *path);
int SwitchesLoad(const char *path);
int EqSaveSections(const char *path);
int EqLoadSections(const char *path);
