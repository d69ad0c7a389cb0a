// Reading rules of the settings file.
#include "settings/settingsfile.h"

#include <cstring>

#include "app/core/util.h"
#include "platform/core/profile.h"

const char kSettingsControlsSection[] = "CONTROLS";
const char kSettingsSwitchesSection[] = "SWITCHES";

static int32_t ReadInt(const char *path, const char *section, const char *key,
                       const char *defaultText) {
    char text[kSettingsValueCapacity];
    ProfileReadString(section, key, defaultText, text, kSettingsValueCapacity, path);
    return ParseInt(text);
}

int32_t SettingsControlValue(const char *path, const CatalogueRow *row) {
    char text[kSettingsValueCapacity];
    ProfileReadString(kSettingsControlsSection, row->key, "", text, kSettingsValueCapacity, path);
    return text[0] == '\0' ? row->initial : ParseInt(text);
}

int SettingsSwitchFlag(const char *path, const char *switchName) {
    char text[kSettingsValueCapacity];
    ProfileReadString(kSettingsSwitchesSection, switchName, "FALSE", text, kSettingsValueCapacity,
                      path);
    return strcmp(text, "FALSE") == 0 ? 0 : 1;
}

void SettingsReadEqSection(const char *path, EqSection *section) {
    section->range = ReadInt(path, section->name, "Range", "0");
    section->amp = ReadInt(path, section->name, "Amp", "0");
    section->qValue = ReadInt(path, section->name, "Q", "5");
    section->freqValue = ReadInt(path, section->name, "Freq", "80");
    EqClampSection(section);
}
