// The settings file's sections walked over the program's tables.
#include "settings/selector/settings.h"

#include <atomic>

#include "controls/button.h"
#include "controls/slider.h"
#include "controls/switch.h"
#include "dsp/controltable.h"
#include "eq/editor/editor.h"
#include "eq/eq.h"
#include "platform/core/profile.h"
#include "settings/settingsfile.h"

static const char *const kEqKeys[] = {"Range", "Amp", "Q", "Freq"};

static void WriteInt(const char *path, const char *section, const char *key, int32_t value) {
    char text[12];
    FormatInt(text, value, sizeof text);
    ProfileWriteString(section, key, text, path);
}

int ControlsSave(const char *path) {
    const int rows = ControlTableCount();
    for (int i = 0; i < rows; i++) {
        const ControlEntry &row = controlTable[i];
        WriteInt(path, kSettingsControlsSection, row.keyName, SliderGetValue(row.slider));
    }
    return 1;
}

int ControlsLoad(const char *path) {
    const int rows = ControlTableCount();
    for (int i = 0; i < rows; i++) {
        const ControlEntry &row = controlTable[i];
        SliderSetValue(row.slider, SettingsControlValueOf(path, row.keyName, row.initialValue));
    }
    return 1;
}

int SwitchesSave(const char *path) {
    for (const SwitchEntry &s : switchTable) {
        if (!s.button) continue;
        ProfileWriteString(kSettingsSwitchesSection, s.name, SettingsSwitchText(*s.flag), path);
    }
    return 1;
}

int SwitchesLoad(const char *path) {
    for (SwitchEntry &s : switchTable) {
        if (!s.button) continue;
        const int flag = SettingsSwitchFlag(path, s.name);
        // The block step reads the flag without the lock: one aligned word, stored whole.
        std::atomic_ref<int>(*s.flag).store(flag, std::memory_order_relaxed);
        ButtonSetState(s.button, flag ? Up : Down);
    }
    return 1;
}

int EqSaveSections(const char *path) {
    for (int i = 0; i < EqSectionCount(); i++) {
        const EqSection *s = EqSectionAt(i);
        const int32_t values[] = {s->range, s->amp, s->qValue, s->freqValue};
        for (int k = 0; k < 4; k++)
            WriteInt(path, s->name, kEqKeys[k], values[k]);
    }
    return 1;
}

int EqLoadSections(const char *path) {
    for (int i = 0; i < EqSectionCount(); i++) {
        EqSection *s = EqSectionAt(i);
        // The loaded range may differ: the selected section's present Freq slider goes.
        if (s == EqCurrentSection()) SliderHide(s->freqSliders[s->range]);
        SettingsReadEqSection(path, s); // stores and clamps range, amp, qValue, freqValue
        SliderSetValue(s->ampSlider, s->amp);
        SliderSetValue(s->freqSliders[s->range], s->freqValue);
        SliderSetValue(s->qSlider, s->qValue);
        // The words follow the loaded values even where no slider's value changed.
        EqSectionApply(s);
    }
    EqSelectSection(-1);
    return 1;
}

int SettingsSave(const char *path) {
    if (!path || !path[0]) return 0;
    const int held = ProfileBatchBegin(path);
    ControlsSave(path);
    SwitchesSave(path);
    EqSaveSections(path);
    return held ? ProfileBatchEnd(path) : 1;
}

int SettingsLoad(const char *path) {
    if (!path || !path[0]) return 1;
    const int held = ProfileBatchBegin(path); // one read of the file for all its keys
    ControlsLoad(path);
    SwitchesLoad(path);
    EqLoadSections(path);
    if (held) ProfileBatchEnd(path);
    return 1;
}
