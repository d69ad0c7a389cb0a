#pragma once
// The "Setting File Selector" (dialog 109): the one current settings file, chosen, opened,
// created and saved through the folder browser. Modeless and hidden until "&Settings" shows it;
// its creation loads the current file, its destruction saves the settings in use back into it.
// User-interface thread only.
#include "app/core/util.h"
#include "platform/core/types.h"

class QWidget;

// Control identifiers of dialog 109 (each control's object name is its number).
enum SettingsSelectorControl {
    SettingsCloseButton = 103,
    SettingsUpButton = 1000,
    SettingsPathEdit = 1001,
    SettingsFolderList = 1002,
    SettingsFileEdit = 1004,
    SettingsFileList = 1005,
    SettingsOpenButton = 1006,
    SettingsSaveButton = 1007,
    SettingsFilterButton = 1008,
    SettingsNewButton = 1009,
    SettingsSaveAsButton = 1010,
};

// The current settings file is JoinPath(settingsPath, settingsFile); kept in section "GENERAL"
// of the configuration file as "Settings Path", "Settings File" and "Settings Extension".
extern char settingsPath[kPathCapacity];
extern char settingsFile[kPathCapacity];
extern char settingsExtension[kPathCapacity];

// Makes the dialog, hidden and topmost, owned by owner (the main window), and runs its start-up:
// the three keys, the load of the current file (or no current file and the remembered EQ section
// selected), the caption, the lists and the edits. Called after the EQ sections are registered.
// Null when the dialog could not be made.
QWidget *SettingsSelectorCreate(WindowHandle owner);
// Command 106: restores the dialog and pulls it wholly onto the screen.
void SettingsSelectorShow();
// Program end, after the main window's exit: writes the three keys, then, when there is a
// current file, saves the settings in use into it; the dialog goes.
void SettingsSelectorDestroy();

// The dialog's buttons and the folder browser's selections, as the controls give them (tests
// call them too): a button's identifier; list selections by entry text.
int SettingsSelectorCommand(int command);
void SettingsSelectorChooseFolder(const char *entry);
void SettingsSelectorChooseFile(const char *name);
void SettingsCaptionUpdate();

QWidget *SettingsSelectorDialog(); // null before SettingsSelectorCreate or after its end
