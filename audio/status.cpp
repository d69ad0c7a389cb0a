// The status points: what the engine's start, stop and block step show in the main window.
#include "audio/status.h"

#include "app/core/config.h"
#include "audio/engine.h"
#include "audio/transport.h"
#include "controls/cpumeter.h"
#include "controls/timedisplay.h"
#include "wavefile/fileboxes.h"

// Forwards the engine's status points to the main window's controls, keeping no state between
// calls. Entries are positional, so their order must match the members of EngineStatusHooks; the
// last null is the user value.
const EngineStatusHooks engineStatusHooks = {
    StatusInputSettled,
    StatusOutputSettled,
    StatusBlockStarted,
    StatusBlockProcessed,
    StatusBlockFinished,
    StatusStreamStopped,
    nullptr,
};

void EngineStatusInit() {
    EngineSetStatusHooks(&engineStatusHooks);
}

void StatusInputSettled(void *) {
    FileBoxShowFile(InputFileBox, inputFile != nullptr, inputPath, inputFileName, kNoInputFileText);
    TimeDisplayBind(inputTimeDisplay, inputFile);
}

void StatusOutputSettled(void *) {
    FileBoxShowFile(OutputFileBox, outputFile != nullptr, outputPath, outputFileName,
                    kNoFileSelectedText);
    TimeDisplayBind(outputTimeDisplay, outputFile);
}

void StatusBlockStarted(void *) {
    CpuMeterMark();
}

// Runs with the program lock held on the capture thread, so slow work here delays the block step.
void StatusBlockProcessed(void *) {
    TimeDisplayRefresh(inputTimeDisplay);
    TimeDisplayRefresh(outputTimeDisplay);
}

// Also reached by device notifications that had no CpuMeterMark before them.
void StatusBlockFinished(void *) {
    CpuMeterUpdate();
}

// Sets lamps only; transportState is not touched here.
void StatusStreamStopped(void *) {
    TimeDisplayUnbind(inputTimeDisplay);
    TimeDisplayUnbind(outputTimeDisplay);
    TransportStreamStopped(nullptr);
}
