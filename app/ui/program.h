#pragma once
// Program entry: start-up, the message loop and the processor check.
#include <cstdint>

#include "platform/core/lock.h"
#include "platform/core/types.h"

extern InstanceHandle programInstance;
extern CriticalSection programLock; // the one program lock, made first and never destroyed
// Seconds after which the main window closes itself as by its close box (0: never). Set by the
// executable for its self-check, before ProgramMain.
extern int selfTestSeconds;

// Runs start-up and the message loop; 1 when the loop ends, 0 when start-up ended early (failed
// processor check, no main window). Needs the window layer started (UiStartup).
int ProgramMain(InstanceHandle instance, InstanceHandle previousInstance, const char *commandLine,
                int showCommand);

// 1 when the processor has MMX and conditional moves, else 0 after the message.
int ProcessorCheck();
// The same test on the feature flags of CPUID function 1, register EDX.
int ProcessorCheckFlags(uint32_t edx);
