/*
 * Builds the row of meters from a fixed table and passes each block's peaks and lowest gains on to
 * them. MeterPanelCreate clears the handles, installs MeterPanelFeed as the sink and then makes
 * the meters one at a time, so the feed can run while part of the array is still null. Each new
 * handle is stored under the meter lock, which keeps a running feed from seeing the array change.
 */
#include "controls/meterpanel.h"

#include <cstring>

#include "app/core/config.h"
#include "dsp/params.h"
#include "dsp/processor.h"

MeterHandle meterPanel[kMeterPanelCount];

// These are indices into kPanel and meterPanel, so their order must match the table's rows: Hf is
// 4, and row 4 is "HF".
enum PanelIndex { LevelIn, LevelEq, GainControl, Gate, Hf, Mid1, Mid2, Bass, Limiter, Output };

static const struct {
    const char *name;
    int x, y, width, height, kind, hold;
} kPanel[kMeterPanelCount] = {
    {"Level", 5, 248, 80, 300, MeterStereo, 70},     {"Level", 91, 248, 80, 300, MeterStereo, 70},
    {"GR", 188, 248, 60, 300, MeterSingle, 70},      {"Gate", 188, 215, 60, 25, MeterLamp, 100},
    {"HF", 286, 248, 60, 300, MeterSingle, 70},      {"Mid1", 368, 248, 60, 300, MeterSingle, 70},
    {"Mid2", 450, 248, 60, 300, MeterSingle, 70},    {"Bass", 532, 248, 60, 300, MeterSingle, 70},
    {"Limiter", 628, 248, 60, 300, MeterSingle, 70}, {"Output", 706, 248, 80, 300, MeterStereo, 70},
};

void MeterPanelFeed(void *, MeterFeeds *f) {
    // The levels take the peaks as int words; the upper halves already fit in 0..32768.
    MeterUpdateStereo(meterPanel[LevelIn], &f->inputArgs[0], &f->inputArgs[1]);
    MeterUpdateStereo(meterPanel[LevelEq], reinterpret_cast<int *>(&f->eqPeak[0]),
                      reinterpret_cast<int *>(&f->eqPeak[1]));
    MeterUpdateStereo(meterPanel[Output], reinterpret_cast<int *>(&f->outputPeak[0]),
                      reinterpret_cast<int *>(&f->outputPeak[1]));
    MeterUpdateDelayed(meterPanel[GainControl], &f->agcMinGain);
    // Maps the feed's band order, high to low, to panel positions.
    static const int kBandMeter[4] = {Hf, Mid1, Mid2, Bass};
    for (int band = 0; band < 4; band++)
        MeterUpdateDelayed(meterPanel[kBandMeter[band]], &f->bandMinGain[band]);
    MeterUpdateRatio(meterPanel[Limiter], &f->limiterMax,
                     ParamLoad(processingParameters.limiterThreshold));
    MeterUpdateLamp(meterPanel[Gate], f->gateClosed);
}

int MeterPanelCreate(WindowHandle parent) {
    std::memset(meterPanel, 0, sizeof meterPanel);
    CriticalSection *lock = MeterLock();
    if (lock) EnterCriticalSection(lock);
    MeterFeedSetSink(MeterPanelFeed, nullptr);
    if (lock) LeaveCriticalSection(lock);

    MeterSettings s = {};
    // With dbScale set, the graticule gets 40 / 10 + 1 = 5 major lines, labelled 40 at the bottom
    // to 0 at the top.
    s.range = 40;
    s.dbScale = 1;
    s.decayRate = 200;
    s.sampleRate = sampleRate;
    s.blockBytes = kBlockBytes;
    s.backColour = Rgb(192, 192, 192);
    s.scaleColour = Rgb(255, 255, 255);
    s.barColour = Rgb(255, 0, 0);
    s.textColour = Rgb(0, 0, 0);
    s.graticuleColour = Rgb(0, 0, 0);
    for (int i = 0; i < kMeterPanelCount; i++) {
        s.x = kPanel[i].x;
        s.y = kPanel[i].y;
        s.width = kPanel[i].width;
        s.height = kPanel[i].height;
        s.kind = kPanel[i].kind;
        s.hold = kPanel[i].hold;
        // The copy stops one byte short, so the zeroed last byte ends the name.
        std::memset(s.name, 0, sizeof s.name);
        std::strncpy(s.name, kPanel[i].name, kNameCapacity - 1);
        MeterHandle m = MeterCreate(parent, &s);
        // Meters made so far stay in place with the sink installed; the later entries stay null.
        if (!m) return 0;
        if (lock) EnterCriticalSection(lock);
        meterPanel[i] = m;
        if (lock) LeaveCriticalSection(lock);
    }
    return 1;
}
