// Windowless start-up and settings loading: the sliders are modelled by their knobs, so every
// value passes through the same row clamp and the callbacks run exactly when a slider's would.
#include "settings/offline.h"

#include <cstddef>

#include "dsp/catalogue.h"
#include "eq/eq.h"
#include "platform/core/profile.h"
#include "settings/settingsfile.h"
#include "settings/sliderrule.h"

struct OfflineSwitch {
    const char *name;
    size_t flagOffset;
};

// The slider knobs of one EQ section, as the editor creates them.
struct OfflineEqSliders {
    SliderKnob amp;
    SliderKnob freq[kEqRangeCount];
    SliderKnob q;
};

static const OfflineSwitch kSwitches[kOfflineSwitches] = {
    {"EQ Bypass", offsetof(ProcessingParameters, eqBypass)},
    {"AGC Bypass", offsetof(ProcessingParameters, agcBypass)},
    {"Comp Bypass", offsetof(ProcessingParameters, compBypass)},
    {"Limit Bypass", offsetof(ProcessingParameters, limitBypass)},
};

static const char *const kSectionNames[kEqSections] = {
    "Parametric EQ Section 1", "Parametric EQ Section 2", "Parametric EQ Section 3"};

// Module state.
static ProcessingParameters *params;
static SliderKnob controls[kCatalogueRows];
static OfflineEqSliders eqSliders[kEqSections];
static int currentSection; // the remembered section, selected after the start-up load

static int32_t *Flag(const OfflineSwitch &s) {
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(params) + s.flagOffset);
}

const char *SettingsOfflineSwitchName(int index) {
    return index >= 0 && index < kOfflineSwitches ? kSwitches[index].name : nullptr;
}

// The slider callbacks of a section: read the slider, recompute, with the editor's own steps.
static void OnAmp(EqSection *s, const OfflineEqSliders &k) {
    EqSetAmp(s, k.amp.value);
}
static void OnFreq(EqSection *s, const SliderKnob &freq) {
    EqSetFreq(s, freq.value);
}
static void OnQ(EqSection *s, const OfflineEqSliders &k) {
    EqSetQ(s, k.q.value);
}

void SettingsOfflineStart(ProcessingParameters *p, CriticalSection *lock, const int *sampleRatePtr,
                          int rememberedSection) {
    params = p;
    for (int i = 0; i < kOfflineSwitches; i++)
        ParamStore(*Flag(kSwitches[i]), 0);
    for (int i = 0; i < kCatalogueRows; i++) {
        const CatalogueRow &row = kCatalogue[i];
        controls[i] = SliderKnobCreate(row.initial, row.minimum, row.maximum);
        ControlConvert(&row, controls[i].value, params);
    }

    // Registering creates Amp, the eight Freq sliders and Q, each calling back once; the Freq
    // callbacks store nothing (no Q yet), so the Q callback designs from the last Freq value.
    EqSectionsInit(lock, sampleRatePtr);
    for (int i = 0; i < kEqSections; i++) {
        EqSection *s = EqSectionAdd(&params->eq[i], kSectionNames[i]);
        OfflineEqSliders &k = eqSliders[i];
        k.amp = SliderKnobCreate(kEqAmpInitial, kEqAmpMinimum, kEqAmpMaximum);
        OnAmp(s, k);
        for (int r = 0; r < kEqRangeCount; r++) {
            k.freq[r] =
                SliderKnobCreate(kEqRange[r].initial, kEqRange[r].minimum, kEqRange[r].maximum);
            OnFreq(s, k.freq[r]);
        }
        k.q = SliderKnobCreate(kEqQInitial, kEqQMinimum, kEqQMaximum);
        OnQ(s, k);
    }
    currentSection =
        rememberedSection >= 0 && rememberedSection < kEqSections ? rememberedSection : 0;
}

void SettingsOfflineSelectSection(int index) {
    if (index >= 0 && index < kEqSections) currentSection = index;
    EqSection *s = EqSectionAt(currentSection);
    if (!s) return;
    const OfflineEqSliders &k = eqSliders[currentSection];
    OnAmp(s, k);
    OnFreq(s, k.freq[s->range]);
    OnQ(s, k);
}

static void ControlsLoad(const char *path) {
    for (int i = 0; i < kCatalogueRows; i++) {
        const CatalogueRow &row = kCatalogue[i];
        const int32_t v = SettingsControlValue(path, &row);
        if (SliderKnobSetValue(&controls[i], v, row.minimum, row.maximum))
            ControlConvert(&row, controls[i].value, params);
    }
}

static void SwitchesLoad(const char *path) {
    for (int i = 0; i < kOfflineSwitches; i++)
        ParamStore(*Flag(kSwitches[i]), SettingsSwitchFlag(path, kSwitches[i].name));
}

static void EqLoadSections(const char *path) {
    for (int i = 0; i < kEqSections; i++) {
        EqSection *s = EqSectionAt(i);
        if (!s) break;
        OfflineEqSliders &k = eqSliders[i];
        SettingsReadEqSection(path, s);
        if (SliderKnobSetValue(&k.amp, s->amp, kEqAmpMinimum, kEqAmpMaximum)) OnAmp(s, k);
        const EqRange &r = kEqRange[s->range];
        if (SliderKnobSetValue(&k.freq[s->range], s->freqValue, r.minimum, r.maximum))
            OnFreq(s, k.freq[s->range]);
        if (SliderKnobSetValue(&k.q, s->qValue, kEqQMinimum, kEqQMaximum)) OnQ(s, k);
        EqSectionApply(s);
    }
}

void SettingsOfflineLoad(const char *path) {
    if (!params) return;     // before SettingsOfflineStart there is nothing to load into
    ProfileBatchBegin(path); // the file is read once for all its keys
    ControlsLoad(path);
    SwitchesLoad(path);
    EqLoadSections(path);
    ProfileBatchEnd(path); // nothing was written: nothing is
    SettingsOfflineSelectSection(-1);
}

int SettingsOfflineControlValue(int row) {
    return row >= 0 && row < kCatalogueRows ? controls[row].value : 0;
}
