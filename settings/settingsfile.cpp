// Reading rules of the settings file.
#include "settings/settingsfile.h"

#include <cstring>

#include "app/core/util.h"
#include "platform/core/profile.h"

const char kSettingsControlsSection[] = "CONTROLS";
const char kSettingsSwitchesSection[] = "SWITCHES";

// The default is given as text and goes through ParseInt just as a stored value does, so a missing
// key and a written one follow one path.
static int32_t ReadInt(const char *path, const char *section, const char *key,
                       const char *defaultText) {
    char text[kSettingsValueCapacity];
    ProfileReadString(section, key, defaultText, text, kSettingsValueCapacity, path);
    return ParseInt(text);
}

// A default no file can hold as a value: line breaks are never part of one.
static const char kMissing[] = "\n";

int32_t SettingsControlValueOf(const char *path, const char *key, int32_t initial) {
    char text[kSettingsValueCapacity];
    ProfileReadString(kSettingsControlsSection, key, kMissing, text, kSettingsValueCapacity, path);
    // A key of 31 characters or fewer has no cut form, so a second lookup would only repeat the
    // first. An empty value under the whole key also stops here: it is not kMissing.
    if (strcmp(text, kMissing) == 0 && strlen(key) > size_t(kSettingsOldKeyLength)) {
        char oldKey[kSettingsOldKeyLength + 1];
        memcpy(oldKey, key, kSettingsOldKeyLength);
        oldKey[kSettingsOldKeyLength] = '\0';
        ProfileReadString(kSettingsControlsSection, oldKey, kMissing, text, kSettingsValueCapacity,
                          path);
    }
    // Text still equal to kMissing means that both lookups failed. Text that is present but not a
    // number goes on to ParseInt, not to initial.
    if (strcmp(text, kMissing) == 0 || text[0] == '\0') return initial;
    return ParseInt(text);
}

int32_t SettingsControlValue(const char *path, const CatalogueRow *row) {
    return SettingsControlValueOf(path, row->key, row->initial);
}

const char *SettingsSwitchText(int flag) {
    return flag == 1 ? "TRUE" : "FALSE";
}

int SettingsSwitchFlag(const char *path, const char *switchName) {
    char text[kSettingsValueCapacity];
    ProfileReadString(kSettingsSwitchesSection, switchName, "FALSE", text, kSettingsValueCapacity,
                      path);
    // The comparison is case-sensitive, so "false" gives 1.
    return strcmp(text, "FALSE") == 0 ? 0 : 1;
}

void SettingsReadEqSection(const char *path, EqSection *section) {
    section->range = ReadInt(path, section->name, "Range", "0");
    section->amp = ReadInt(path, section->name, "Amp", "0");
    section->qValue = ReadInt(path, section->name, "Q", "5");
    section->freqValue = ReadInt(path, section->name, "Freq", "80");
    // The clamp comes last because the four numbers are stored raw. EqLoadSections indexes
    // freqSliders with range straight afterwards, so an unclamped 99 would reach past the sliders.
    EqClampSection(section);
}
