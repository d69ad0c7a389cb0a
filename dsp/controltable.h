#pragma once
// The control table: each processing control's slider bound to its word of the processing
// parameters. A slider's every change is converted by the catalogue's rule (ConvertControlValue,
// the same rule the windowless settings loader applies) and stored into the row's target. The
// settings files walk the rows from the first to the first free one, by key name.
// User-interface thread only; no lock (each stored word is one aligned store).
#include <cstdint>

#include "app/core/util.h"
#include "controls/slider.h"
#include "dsp/catalogue.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"

constexpr int kControlTableCapacity = 70; // the program fills 41; room for more controls
// Key names are the settings files' keys and must never be cut: "Limiter Secondary Attack
// Control" alone is 32 characters, one more than a 32-character name buffer holds.
constexpr int kControlKeyCapacity = 64;

struct ControlEntry {
    Slider *slider; // null marks a free row
    int32_t maximum;
    int32_t minimum;
    void *target; // first element written
    int32_t initialValue;
    int32_t scale;
    int32_t offset;
    int32_t kind; // ControlKind
    int32_t elementSize;
    int32_t count;
    char label[kNameCapacity];
    char keyName[kControlKeyCapacity]; // whole, terminator included
};

extern ControlEntry controlTable[kControlTableCapacity];

// Empties the table; the arguments are kept but not used. Returns 1.
int ControlTableInit(InstanceHandle instance, CriticalSection *lock, const char *configPath);

// Takes the first free row and makes its slider (title label, name keyName, 0 decimals, no
// units); the slider's creation converts the initial value into the target before this returns.
// Null without a message when all rows are taken; null, with the row left free, when the slider
// could not be made (the slider module has said why).
ControlEntry *ControlCreate(WindowHandle parent, int x, int y, void *target, int kind,
                            const char *label, const char *keyName, int32_t initialValue,
                            int32_t minimum, int32_t maximum, int32_t scale, int32_t offset,
                            int elementSize, int count);

// A catalogue row's control, writing into params (the program's record by default).
ControlEntry *ControlCreateFromCatalogue(WindowHandle parent, const CatalogueRow *row,
                                         ProcessingParameters *params = &processingParameters);

// Every row's slider callback: converts the slider's value into the target of row rowIndex.
// Uses its slider argument, since at creation the row does not hold the handle yet.
int ControlChanged(Slider *slider, int rowIndex);

// Rows filled, counted from the first to the first free row (the settings walk's length).
int ControlTableCount();
