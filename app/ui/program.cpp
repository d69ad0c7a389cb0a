#include "app/ui/program.h"

#include "app/core/config.h"
#include "app/ui/mainwindow.h"
#include "app/ui/panels.h"
#include "audio/engine.h"
#include "audio/status.h"
#include "controls/button.h"
#include "controls/cpumeter.h"
#include "controls/meter.h"
#include "controls/slider.h"
#include "controls/switch.h"
#include "controls/timedisplay.h"
#include "dsp/controltable.h"
#include "dsp/processor.h"
#include "platform/core/msgbox.h"
#include "platform/ui/window.h"
#include "wavefile/wavefile.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Program state.
InstanceHandle programInstance;
CriticalSection programLock;
int selfTestSeconds;

int ProcessorCheckFlags(uint32_t edx) {
    const uint32_t kMmx = 1u << 23, kCmov = 1u << 15;
    if (!(edx & kMmx)) {
        MessageBox(nullptr,
                   "MMX Instructions Not Available On This Processor.\r\nThis Program Cannot Run",
                   "Zorvane", MbOk);
        return 0;
    }
    if (!(edx & kCmov)) {
        MessageBox(nullptr,
                   "CMOV Instructions Not Available On This Processor.\r\nThis Program Cannot Run",
                   "Zorvane", MbOk);
        return 0;
    }
    return 1;
}

int ProcessorCheck() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) d = 0;
    return ProcessorCheckFlags(d);
#else
    return 1; // no code of the program needs those instructions on other processors
#endif
}

// The CPU meter's caption carries the dropout totals once there are any.
static void ShowDropouts(const char *caption, void *) {
    if (WindowHandle meter = CpuMeterWindow()) WindowSetTitle(meter, caption);
}

int ProgramMain(InstanceHandle instance, InstanceHandle, const char *, int) {
    programInstance = instance;

    // The program lock comes before every module and device; then the accelerators.
    EngineInit(&programLock);
    UiSetDrawLock(&programLock);
    UiLoadAccelerators();

    ConfigLoad();

    // Module start-up. Each module reports its own failures; only the processor check ends
    // start-up.
    MeterInit(instance, &programLock, configPath);
    ButtonInit(instance);
    WaveFileInit(instance, &programLock, configPath, kBlockBytes, &sampleRate);
    TimeDisplayInit(instance, &programLock, configPath, &sampleRate);
    // Runs the processor check first: 0 ends start-up (a failed check, or the input or
    // compressor panel's class missing, without which the main window cannot be made).
    if (!PanelClassesInit(kBlockBytes, instance, &programLock, &sampleRate, configPath)) return 0;
    SwitchInit(instance, &programLock, configPath);
    SliderInit(instance, &programLock, configPath);
    ControlTableInit(instance, &programLock, configPath);

    if (!MainWindowRegister()) return 0;
    // Always the fixed size, in the normal state, wherever the placement puts it.
    if (!MainWindowCreate(windowPlacement.left, windowPlacement.top)) return 0;
    WindowShow(mainWindow, ShowRestore);

    // Start-up that needs the main window as owner.
    CpuMeterInit(instance, mainWindow, sampleRate * 4, kBlockBytes, &programLock);
    EngineSetDropoutHook(ShowDropouts, nullptr);
    EngineStatusInit(); // the file boxes, time displays, CPU meter and lamps follow the engine
    if (selfTestSeconds > 0) WindowCloseAfter(mainWindow, selfTestSeconds * 1000);

    StreamStart(mainWindow); // after a device failure the program runs without audio
    UiRun();
    return 1;
}
