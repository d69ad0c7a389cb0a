// The control table: the catalogue's controls as sliders, converted into their words.
#include "dsp/controltable.h"

#include <cstring>

#include "app/core/util.h"

// Module state. Rows are taken from the front and never freed, so the filled rows are a prefix.
ControlEntry controlTable[kControlTableCapacity];
static InstanceHandle moduleInstance;
static CriticalSection *moduleLock;
static const char *moduleConfigPath;

int ControlTableInit(InstanceHandle instance, CriticalSection *lock, const char *configPath) {
    moduleInstance = instance;
    moduleLock = lock;
    moduleConfigPath = configPath;
    (void)moduleInstance;
    (void)moduleLock;
    (void)moduleConfigPath;
    memset(controlTable, 0, sizeof controlTable);
    return 1;
}

int ControlChanged(Slider *slider, int rowIndex) {
    if (rowIndex < 0 || rowIndex >= kControlTableCapacity || !slider) return 0;
    const ControlEntry &e = controlTable[rowIndex];
    ConvertControlValue(static_cast<ControlKind>(e.kind), e.scale, e.offset, e.elementSize, e.count,
                        e.target, SliderGetValue(slider));
    return 0;
}

ControlEntry *ControlCreate(WindowHandle parent, int x, int y, void *target, int kind,
                            const char *label, const char *keyName, int32_t initialValue,
                            int32_t minimum, int32_t maximum, int32_t scale, int32_t offset,
                            int elementSize, int count) {
    int i = 0;
    while (i < kControlTableCapacity && controlTable[i].slider)
        i++;
    if (i == kControlTableCapacity) return nullptr;
    ControlEntry *e = &controlTable[i];
    e->maximum = maximum;
    e->minimum = minimum;
    e->target = target;
    e->initialValue = initialValue;
    e->scale = scale;
    e->offset = offset;
    e->kind = kind;
    e->elementSize = elementSize;
    e->count = count;
    CopyText(e->label, label, kNameCapacity);
    CopyText(e->keyName, keyName, kControlKeyCapacity);
    e->slider = SliderCreate(parent, x, y, e->keyName, e->label, initialValue, minimum, maximum, 0,
                             ControlChanged, i, "");
    if (!e->slider) {
        // A row without its slider would stop the settings walk here and hide every later
        // control from saving and loading: leave it free and report the failure.
        memset(e, 0, sizeof *e);
        return nullptr;
    }
    return e;
}

ControlEntry *ControlCreateFromCatalogue(WindowHandle parent, const CatalogueRow *row,
                                         ProcessingParameters *params) {
    char *target = reinterpret_cast<char *>(params) + row->fieldOffset;
    return ControlCreate(parent, row->x, row->y, target, row->kind, row->label, row->key,
                         row->initial, row->minimum, row->maximum, row->scale, row->offset,
                         row->elementSize, row->count);
}

int ControlTableCount() {
    int n = 0;
    while (n < kControlTableCapacity && controlTable[n].slider)
        n++;
    return n;
}
