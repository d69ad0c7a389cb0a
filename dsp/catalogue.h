#pragma once
// The 41 processing controls: one constant table that the control table, the settings files and
// the offline renderer all read. Needs no window.
#include <cstddef>
#include <cstdint>

#include "dsp/params.h"

enum ControlKind { DbGain = 1, TenthDbGain = 2, RawValue = 3 };

enum ControlPanel {
    PanelInput,
    PanelAgc,
    PanelCompressor,
    PanelCompPrimary,
    PanelCompSecondary,
    PanelCompDrives,
    PanelLimiter,
    PanelOutput
};

constexpr int kCatalogueRows = 41;

struct CatalogueRow {
    ControlPanel panel;
    int x, y;          // slider position in its panel
    const char *label; // drawn on the slider
    const char *key;   // settings key in "CONTROLS"
    ControlKind kind;
    int minimum, maximum, initial; // slider range and initial value
    int scale, offset;
    size_t fieldOffset; // byte offset of the target word in ProcessingParameters
    int elementSize;    // 4 for every row
    int count;          // 1 for every row
};

extern const CatalogueRow kCatalogue[kCatalogueRows];

// offset + sliderValue * scale, in 32-bit signed (wrapping) arithmetic.
int32_t ControlValue(int32_t scale, int32_t offset, int32_t sliderValue);

// Converts slider value v by the row's rule and stores it into the target of the record
// (processingParameters by default). UI thread; one aligned store per word.
void ControlConvert(const CatalogueRow *row, int32_t v,
                    ProcessingParameters *params = &processingParameters);

// The same rule on an explicit target (element size 2 or 4, count copies).
void ConvertControlValue(ControlKind kind, int32_t scale, int32_t offset, int elementSize,
                         int count, void *target, int32_t v);
