// The 41 processing controls and the rule that turns a slider value into its stored word.
#include "dsp/catalogue.h"

#include <atomic>
#include <cmath>
#include <cstring>

// Turns slider positions into the parameter words that the processing chain reads. ControlConvert
// locates a row's target word by its byte offset, and ConvertControlValue picks the rule by kind:
// raw values are stored as they are, while decibel values pass through ControlValue, a power of
// ten and GainWord. Nothing is remembered between calls, so the same slider value gives the same
// word whether it comes from a row here or through the control table's callback.
#define FIELD(f) offsetof(ProcessingParameters, f)

// A RawValue row carries scale 1 and offset 0; every row writes one 32-bit word.
#define DB(panel, x, y, label, key, lo, hi, init, scale, offset, f)                                \
    { panel, x, y, label, key, DbGain, lo, hi, init, scale, offset, FIELD(f), 4, 1 }
// The scale and offset are fillers, since the RawValue rule does not read them. Attack and decay
// words serve as shift counts, so a larger value means a slower envelope: at the initial AGC
// attack of 16, a rise closes about 1/65536 of the gap per frame.
#define RAW(panel, x, y, label, key, lo, hi, init, f)                                              \
    { panel, x, y, label, key, RawValue, lo, hi, init, 1, 0, FIELD(f), 4, 1 }

// Band subscripts run HF, Mid1, Mid2, Bass, and the compressor relies on 0 being HF. The keys name
// the values in settings files, so renaming one cuts it off from values already saved. Too many
// rows fail to compile, but a missing one leaves a zeroed row whose kind 0 converts to nothing.
// The offset places 0 dB on the track: input level 0 with offset -10 gives -10 dB, and the top
// position 10 gives full scale.
const CatalogueRow kCatalogue[kCatalogueRows] = {
    DB(PanelInput, 0, 0, "Attn Left(dB)", "Input Level Control Left", -30, 10, 0, 1, -10,
       inputGain[0]),
    DB(PanelInput, 125, 0, "Attn Right(dB)", "Input Level Control Right", -30, 10, 0, 1, -10,
       inputGain[1]),
    DB(PanelAgc, 0, 0, "Attn (dB)", "AGC Level Control", -40, 0, 0, 1, 0, agcLevel),
    RAW(PanelAgc, 125, 0, "Attack", "AGC Attack Control", 5, 20, 16, agcAttack),
    RAW(PanelAgc, 250, 0, "Decay", "AGC Decay Control", 10, 25, 20, agcDecay),
    DB(PanelAgc, 0, 210, "Gate Thresh", "AGC Gate Thresh Control", -60, -20, -40, 1, 0,
       gateThreshold),
    RAW(PanelAgc, 125, 210, "Gate Attack", "AGC Gate Attack Control", 0, 10, 6, gateAttack),
    RAW(PanelAgc, 250, 210, "Gate Decay", "AGC Gate Decay Control", 10, 20, 13, gateDecay),
    DB(PanelAgc, 375, 210, "Resting Gain", "AGC Resting Gain", -30, 0, -10, -1, -30, restingLevel),
    RAW(PanelAgc, 375, 0, "Gating Speed", "AGC Gated Decay Control", 10, 30, 20, gatedDecay),
    DB(PanelCompressor, 0, 0, "Drive (dB)", "Compressor Drive Control", 0, 20, 15, 1, -20,
       compDrive),
    RAW(PanelCompPrimary, 0, 0, "HF Attack", "Comp Primary Attack HF", 0, 10, 4,
        bandPrimaryAttack[0]),
    RAW(PanelCompPrimary, 125, 0, "Mid1 Attack", "Comp Primary Attack Mid1", 0, 10, 4,
        bandPrimaryAttack[1]),
    RAW(PanelCompPrimary, 250, 0, "Mid2 Attack", "Comp Primary Attack Mid2", 0, 10, 4,
        bandPrimaryAttack[2]),
    RAW(PanelCompPrimary, 375, 0, "Bass Attack", "Comp Primary Attack Bass", 0, 10, 4,
        bandPrimaryAttack[3]),
    RAW(PanelCompPrimary, 0, 210, "HF Decay", "Comp Primary Decay HF", 10, 20, 13,
        bandPrimaryDecay[0]),
    RAW(PanelCompPrimary, 125, 210, "Mid1 Decay", "Comp Primary Decay Mid1", 10, 20, 13,
        bandPrimaryDecay[1]),
    RAW(PanelCompPrimary, 250, 210, "Mid2 Decay", "Comp Primary Decay Mid2", 10, 20, 13,
        bandPrimaryDecay[2]),
    RAW(PanelCompPrimary, 375, 210, "Bass Decay", "Comp Primary Decay Bass", 10, 20, 13,
        bandPrimaryDecay[3]),
    RAW(PanelCompSecondary, 0, 0, "HF Attack", "Comp Secondary Attack HF", 5, 15, 13,
        bandSecondaryAttack[0]),
    RAW(PanelCompSecondary, 125, 0, "Mid1 Attack", "Comp Secondary Attack Mid1", 5, 15, 13,
        bandSecondaryAttack[1]),
    RAW(PanelCompSecondary, 250, 0, "Mid2 Attack", "Comp Secondary Attack Mid2", 5, 15, 13,
        bandSecondaryAttack[2]),
    RAW(PanelCompSecondary, 375, 0, "Bass Attack", "Comp Secondary Attack Bass", 5, 15, 13,
        bandSecondaryAttack[3]),
    RAW(PanelCompSecondary, 0, 210, "HF Decay", "Comp Secondary Decay HF", 10, 20, 16,
        bandSecondaryDecay[0]),
    RAW(PanelCompSecondary, 125, 210, "Mid1 Decay", "Comp Secondary Decay Mid1", 10, 20, 16,
        bandSecondaryDecay[1]),
    RAW(PanelCompSecondary, 250, 210, "Mid2 Decay", "Comp Secondary Decay Mid2", 10, 20, 16,
        bandSecondaryDecay[2]),
    RAW(PanelCompSecondary, 375, 210, "Bass Decay", "Comp Secondary Decay Bass", 10, 20, 16,
        bandSecondaryDecay[3]),
    DB(PanelCompDrives, 0, 0, "HF Drive", "Comp Drive1", -10, 10, 4, 1, -10, bandDrive[0]),
    DB(PanelCompDrives, 125, 0, "Mid1 Drive", "Comp Drive2", -10, 10, 4, 1, -10, bandDrive[1]),
    DB(PanelCompDrives, 250, 0, "Mid2 Drive", "Comp Drive3", -10, 10, 4, 1, -10, bandDrive[2]),
    DB(PanelCompDrives, 375, 0, "Bass Drive", "Comp Drive4", -10, 10, 4, 1, -10, bandDrive[3]),
    DB(PanelCompDrives, 0, 210, "HF Gain", "Comp Gain1", -10, 10, 0, 1, -10, bandGain[0]),
    DB(PanelCompDrives, 125, 210, "Mid1 Gain", "Comp Gain2", -10, 10, 0, 1, -10, bandGain[1]),
    DB(PanelCompDrives, 250, 210, "Mid2 Gain", "Comp Gain3", -10, 10, 0, 1, -10, bandGain[2]),
    DB(PanelCompDrives, 375, 210, "Bass Gain", "Comp Gain4", -10, 10, 0, 1, -10, bandGain[3]),
    DB(PanelLimiter, 0, 0, "Drive (dB)", "Limiter Drive Control", -10, 10, 0, 1, -10, limiterDrive),
    RAW(PanelLimiter, 125, 0, "Pri Attack", "Limiter Primary Attack Control", 0, 10, 6,
        limiterPrimaryAttack),
    RAW(PanelLimiter, 250, 0, "Pri Decay", "Limiter Primary Decay Control", 5, 15, 13,
        limiterPrimaryDecay),
    RAW(PanelLimiter, 125, 210, "Sec Attack", "Limiter Secondary Attack Control", 5, 20, 13,
        limiterSecondaryAttack),
    RAW(PanelLimiter, 250, 210, "Sec Decay", "Limiter Secondary Decay Control", 10, 20, 16,
        limiterSecondaryDecay),
    DB(PanelOutput, 0, 0, "Attn (dB)", "Output Level Control", -20, 0, 0, 1, 0, outputGain),
};

// The sum and product are formed unsigned because signed overflow would be undefined. A scale of
// -1 turns a track round: Resting Gain at -10 with offset -30 gives -30 + 10 = -20 dB.
int32_t ControlValue(int32_t scale, int32_t offset, int32_t sliderValue) {
    return static_cast<int32_t>(static_cast<uint32_t>(offset) +
                                static_cast<uint32_t>(sliderValue) * static_cast<uint32_t>(scale));
}

// g * fullScale truncated toward zero. A gain above 1.0 cannot come from any row, but a value
// past the end of a track could ask for one: it saturates instead of leaving the integer range.
static int32_t GainWord(double g, double fullScale) {
    // The limit is tested in floating point, before the cast, because casting a double beyond the
    // integer range is undefined. Even an infinite gain ends at full scale, and a very small one
    // truncates to 0.
    double w = g * fullScale;
    return w >= fullScale ? static_cast<int32_t>(fullScale) : static_cast<int32_t>(w);
}

// The target must have room for count elements, and the decibel kinds need it aligned to the
// element size. An element size other than 2 or 4 stores nothing for those kinds.
void ConvertControlValue(ControlKind kind, int32_t scale, int32_t offset, int elementSize,
                         int count, void *target, int32_t v) {
    double g;
    switch (kind) {
    case RawValue:
        // One 32-bit word into the first element, whatever the element size and count.
        if (reinterpret_cast<uintptr_t>(target) % alignof(int32_t) == 0)
            ParamStore(*static_cast<int32_t *>(target), v);
        else
            std::memcpy(target, &v, sizeof v);
        return;
    // Decibels of amplitude, 20 to a factor of ten: -20 * 0.05 = -1 gives a gain of 0.1.
    case DbGain:
        g = std::pow(10.0, ControlValue(scale, offset, v) * 0.05);
        break;
    // The same law with the value in tenths of a decibel: -200 * 0.005 = -1 also gives 0.1.
    case TenthDbGain:
        g = std::pow(10.0, ControlValue(scale, offset, v) * 0.005);
        break;
    // A zeroed control table row has kind 0 and a null target, so returning here keeps a callback
    // for a free row from writing.
    default:
        return;
    }
    if (elementSize == 2) {
        // At -6 dB the gain is about 0.5012, which gives the word 16422.
        int16_t w = static_cast<int16_t>(GainWord(g, 32767.0));
        int16_t *p = static_cast<int16_t *>(target);
        // Each element is stored whole, but relaxed order ties none to the next: a concurrent
        // reader may find some copies new and others still old.
        for (int i = 0; i < count; i++)
            std::atomic_ref<int16_t>(p[i]).store(w, std::memory_order_relaxed);
    } else if (elementSize == 4) {
        // Full scale is 2^31 - 1, which a double holds exactly, so 0 dB gives exactly that word
        // and -20 dB gives 214748364.
        int32_t w = GainWord(g, 2147483647.0);
        int32_t *p = static_cast<int32_t *>(target);
        for (int i = 0; i < count; i++)
            ParamStore(p[i], w);
    }
}

// The row's minimum and maximum are not applied here: a value outside the track is converted as it
// stands.
void ControlConvert(const CatalogueRow *row, int32_t v, ProcessingParameters *params) {
    void *target = reinterpret_cast<char *>(params) + row->fieldOffset;
    ConvertControlValue(row->kind, row->scale, row->offset, row->elementSize, row->count, target,
                        v);
}
