#pragma once
// Bypass switches: toggling buttons reading "Out" and "In", each driving an int flag of the
// processing parameters (1: the stage is switched out). The settings files save and restore
// the table. User-interface thread only.
#include "app/core/util.h"
#include "controls/button.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"

constexpr int kSwitchCapacity = 10; // the four bypass switches, with room to spare

struct SwitchEntry {
    ButtonHandle button; // null marks a free row
    int *flag;
    char name[kNameCapacity];
};

extern SwitchEntry switchTable[kSwitchCapacity];

// Clears the table; the arguments are kept but not used. Returns 1.
int SwitchInit(InstanceHandle instance, CriticalSection *lock, const char *configPath);
// A switch at (x, y) of parent, w x h, showing "In" (Down) with its flag set to 0. Null, without
// a message, when the table is full, the flag pointer is null or the button cannot be made.
SwitchEntry *SwitchCreate(WindowHandle parent, int x, int y, int width, int height, int *flag,
                          const char *name);
// The switches' button callback (at the press): flag = 1 when the press came from Down.
int SwitchCallback(ButtonHandle button, int row);
