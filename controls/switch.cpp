/*
 * Ties toggle buttons to integer flags through a fixed table. SwitchCreate takes the first row
 * without a button and gives the row number to the button as its callback argument; at a press,
 * SwitchCallback uses that number to find the flag and stores the new state. SwitchInit empties
 * the table, so it has to run before any switch is made.
 */
#include "controls/switch.h"

#include <atomic>
#include <cstring>

// Module state.
SwitchEntry switchTable[kSwitchCapacity];
static InstanceHandle switchInstance;
static CriticalSection *switchLock;
static const char *switchConfigPath;

int SwitchInit(InstanceHandle instance, CriticalSection *lock, const char *configPath) {
    std::memset(switchTable, 0, sizeof switchTable);
    switchInstance = instance;
    switchLock = lock;
    switchConfigPath = configPath;
    return 1;
}

// The block step reads the flag without the lock: one aligned word, stored whole.
static void StoreFlag(int *flag, int value) {
    std::atomic_ref<int>(*flag).store(value, std::memory_order_relaxed);
}

int SwitchCallback(ButtonHandle button, int row) {
    if (row < 0 || row >= kSwitchCapacity || !switchTable[row].flag) return 0;
    StoreFlag(switchTable[row].flag, ButtonGetState(button) == PressedDown ? 1 : 0);
    return 1;
}

SwitchEntry *SwitchCreate(WindowHandle parent, int x, int y, int width, int height, int *flag,
                          const char *name) {
    int row = 0;
    while (row < kSwitchCapacity && switchTable[row].button)
        row++;
    if (row == kSwitchCapacity || !flag) return nullptr;
    SwitchEntry *e = &switchTable[row];
    // The flag is in place before the button exists, so a callback finds a complete row.
    e->flag = flag;
    std::memset(e->name, 0, sizeof e->name);
    if (name) std::strncpy(e->name, name, kNameCapacity - 1);

    ButtonSettings s = {};
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    std::memcpy(s.name, e->name, sizeof s.name);
    std::strcpy(s.text, "Out");
    std::strcpy(s.altText, "In");
    s.lampColour = Rgb(0, 255, 0);
    s.hasLamp = 1;
    s.kind = Toggle;
    s.callbackMode = OnPress;
    s.callback = SwitchCallback;
    s.callbackArg = row;
    e->button = ButtonCreate(parent, &s);
    if (!e->button) {
        // SwitchCallback ignores a row with a null flag, and the null button leaves it free.
        e->flag = nullptr;
        return nullptr;
    }
    // Button and flag are set together so that they agree from the start.
    ButtonSetState(e->button, Down);
    StoreFlag(flag, 0);
    return e;
}
