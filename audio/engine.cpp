// The stream engine: every filled capture buffer produces exactly one output block, chosen in
// the output ring by the headroom control, filled by transport state, processed, recorded and
// queued. The capture notification is the program's clock.
#include "audio/engine.h"

#include <cstring>

#include "app/core/config.h"
#include "app/core/util.h"
#include "platform/core/msgbox.h"
#include "wavefile/wavefile.h"

static const char kCaption[] = "Zorvane";

// Engine variables.
TransportState transportState = Stopped;
std::atomic<int> paused{0};
TransportState lastBlockState = Stopped;
int streamHalted = 1;
int captureOpen;
int outputOpen;
unsigned writeIndex;
std::atomic<unsigned> doneIndex{0};
unsigned headroom;
unsigned driftCount;

// Module state. The 64 blocks and their headers live for the whole run.
static AudioBlock captureBuffers[kCaptureBuffers];
static AudioBlock outputRing[kRingBlocks];
static struct {
    CriticalSection fallbackLock; // used until EngineInit hands over the program lock
    CriticalSection *lock;
    EngineStatusHooks hooks;
    BlockProcessorFn process;
    WaveHandle capture;
    WaveHandle output;
    WaveHeader captureHeaders[kCaptureBuffers];
    WaveHeader outputHeaders[kRingBlocks];
} engine;

static CriticalSection *Lock() {
    return engine.lock ? engine.lock : &engine.fallbackLock;
}

void EngineInit(CriticalSection *lock) {
    engine.lock = lock;
}
CriticalSection *EngineLock() {
    return Lock();
}

void EngineSetStatusHooks(const EngineStatusHooks *hooks) {
    EnterCriticalSection(Lock());
    if (hooks) {
        engine.hooks = *hooks;
    } else {
        engine.hooks = EngineStatusHooks{};
    }
    LeaveCriticalSection(Lock());
}

void EngineSetBlockProcessor(BlockProcessorFn process) {
    engine.process = process;
}

static void Point(void (*fn)(void *)) {
    if (fn) fn(engine.hooks.user);
}

static void Report(WindowHandle owner, const char *text) {
    MessageBox(owner, text, kCaption, MbOk);
}

// ---- output notification

void OnPlaybackDone(WaveHandle, unsigned message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != WomDone || !param1) return;
    uintptr_t position = reinterpret_cast<WaveHeader *>(param1)->user;
    if (position < unsigned(kRingBlocks)) doneIndex.store(unsigned(position));
}

// ---- the block step

// Queues ring blocks from writeIndex on, as they stand, until the headroom is back at 16.
static void Requeue() {
    while (headroom > kHeadroomTarget) {
        WaveOutWrite(engine.output, &engine.outputHeaders[writeIndex]);
        writeIndex = (writeIndex + 1) % kRingBlocks;
        headroom--;
    }
}

// Writes the next block 16 positions past the last finished one, over blocks still queued.
static void SkipBack(unsigned done) {
    writeIndex = (done + kRingBlocks - kHeadroomTarget) % kRingBlocks;
}

static void ControlHeadroom(TransportState state) {
    unsigned done = doneIndex.load();
    headroom = done > writeIndex ? done - writeIndex : done + kRingBlocks - writeIndex;
    if (state != lastBlockState) {
        if (headroom > kHeadroomTarget) {
            Requeue();
        } else if (headroom < kHeadroomTarget) {
            SkipBack(done);
        }
    } else if (headroom > kHeadroomHigh) {
        if (++driftCount > kDriftLimit) {
            Requeue();
            driftCount = 0;
        }
    } else if (headroom < kHeadroomLow) {
        if (++driftCount > kDriftLimit) {
            SkipBack(done);
            driftCount = 0;
        }
    }
}

// The fill table. inputFile is read only outside Stopped: the user-interface thread replaces the
// files while stopped.
static void FillBlock(AudioBlock *block, const AudioBlock *captured, TransportState state,
                      int pausedNow) {
    if (state == Stopped || (state == Playing && pausedNow)) {
        std::memset(block, 0, sizeof *block);
    } else if (!inputFile) {
        std::memcpy(block, captured, sizeof *block); // recording armed still monitors live input
    } else if (pausedNow) {
        std::memset(block, 0, sizeof *block); // armed on a file: neither file moves
    } else {
        WaveFileReadBlock(inputFile, block);
    }
}

static void BlockStep(WaveHeader *captureHeader) {
    CriticalSection *lock = Lock();
    EnterCriticalSection(lock);
    if (streamHalted) {
        LeaveCriticalSection(lock); // the buffer stays with us: a reset is collecting it
        return;
    }
    Point(engine.hooks.blockStarted);

    TransportState state = transportState;
    int pausedNow = paused.load();
    ControlHeadroom(state);

    unsigned w = writeIndex;
    AudioBlock *block = &outputRing[w];
    const AudioBlock *captured = &captureBuffers[captureHeader->user % kCaptureBuffers];
    FillBlock(block, captured, state, pausedNow);
    (engine.process ? engine.process : ProcessBlock)(block);
    Point(engine.hooks.blockProcessed);

    if (state == Recording && !pausedNow && outputFile) WaveFileWriteBlock(outputFile, block);
    WaveOutWrite(engine.output, &engine.outputHeaders[w]);
    lastBlockState = state;
    writeIndex = (w + 1) % kRingBlocks;
    WaveInAddBuffer(engine.capture, captureHeader);

    Point(engine.hooks.blockFinished);
    LeaveCriticalSection(lock);
}

void OnCaptureBlock(WaveHandle, unsigned message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message == WimData) {
        WaveHeader *h = reinterpret_cast<WaveHeader *>(param1);
        if (h && h->user < unsigned(kCaptureBuffers)) BlockStep(h);
        return;
    }
    EnterCriticalSection(Lock());
    Point(engine.hooks.blockFinished);
    LeaveCriticalSection(Lock());
}

// ---- start and stop

static void SetHeader(WaveHeader *h, AudioBlock *block, unsigned index) {
    h->data = block;
    h->length = kBlockBytes;
    h->bytesRecorded = 0;
    h->user = index;
    h->flags = 0;
    h->loops = 0;
}

// Step 7 and 8: the remembered file if it still exists and opens; otherwise none, and a folder
// that is gone is forgotten.
static WaveFile *OpenRemembered(const char *name, char *folder, int output, WindowHandle owner) {
    WaveFile *file = nullptr;
    if (name[0]) {
        char path[kPathCapacity];
        JoinPath(path, folder, name, kPathCapacity);
        if (FileExists(path))
            file = output ? WaveFileOpenOutput(path, owner) : WaveFileOpenInput(path, owner);
    }
    if (!file && !DirectoryExists(folder)) folder[0] = 0;
    return file;
}

int StreamStart(WindowHandle owner) {
    // A running engine's devices hold the headers set up below: stop it first.
    if ((captureOpen || outputOpen) && !StreamStop(owner)) return 0;

    WaveFormat format{2, sampleRate, 16};
    streamHalted = 1;
    outputOpen = 0;
    captureOpen = 0;
    transportState = Stopped;
    lastBlockState = Stopped;
    paused = 0;
    engine.capture = nullptr;
    engine.output = nullptr;
    doneIndex = 0;
    writeIndex = 0;
    for (unsigned i = 0; i < kCaptureBuffers; i++)
        SetHeader(&engine.captureHeaders[i], &captureBuffers[i], i);
    for (unsigned i = 0; i < kRingBlocks; i++)
        SetHeader(&engine.outputHeaders[i], &outputRing[i], i);

    if (!WaveOutOpen(&engine.output, outputDevice, &format, OnPlaybackDone, 0)) {
        engine.output = nullptr;
        Report(owner, "Failed To Open Wave Out Device");
        return 0;
    }
    for (WaveHeader &h : engine.outputHeaders)
        WaveOutPrepareHeader(engine.output, &h);
    for (unsigned i = 0; i < kHeadroomTarget; i++)
        WaveOutWrite(engine.output, &engine.outputHeaders[i]);
    writeIndex = kHeadroomTarget;
    outputOpen = 1;

    if (!WaveInOpen(&engine.capture, inputDevice, &format, OnCaptureBlock, 0)) {
        engine.capture = nullptr;
        StreamStop(owner);
        Report(owner, "Failed To Open Wave In Device");
        return 0;
    }
    captureOpen = 1;

    for (WaveHeader &h : engine.captureHeaders) {
        if (!WaveInPrepareHeader(engine.capture, &h)) {
            StreamStop(owner);
            Report(owner, "Prepare Header Failure");
            return 0;
        }
        if (!WaveInAddBuffer(engine.capture, &h)) {
            StreamStop(owner);
            Report(owner, "Add Buffer Failure");
            return 0;
        }
    }

    EnterCriticalSection(Lock());
    streamHalted = 0;
    LeaveCriticalSection(Lock());
    if (!WaveInStart(engine.capture)) {
        StreamStop(owner);
        Report(owner, "Start Wave In Failure");
        return 0;
    }

    inputFile = OpenRemembered(inputFileName, inputPath, 0, owner);
    Point(engine.hooks.inputSettled);
    outputFile = OpenRemembered(outputFileName, outputPath, 1, owner);
    Point(engine.hooks.outputSettled);
    return 1;
}

static void CloseFile(WaveFile **file, WindowHandle owner) {
    if (!*file) return;
    WaveFileClose(*file, owner);
    *file = nullptr;
}

static void SetStopped() {
    EnterCriticalSection(Lock());
    transportState = Stopped;
    LeaveCriticalSection(Lock());
}

int StreamStop(WindowHandle owner) {
    switch (transportState) {
    case Recording:
        SetStopped();
        if (outputFile) {
            WaveFileTakeEnd(outputFile); // the audio ends at the last block written, if any
            CloseFile(&outputFile, owner);
        }
        CloseFile(&inputFile, owner);
        break;
    case Playing:
        SetStopped();
        CloseFile(&inputFile, owner); // the output file stays open until exit
        break;
    case Stopped:
        CloseFile(&inputFile, owner);
        CloseFile(&outputFile, owner);
        break;
    }
    Point(engine.hooks.streamStopped);
    paused = 0;

    EnterCriticalSection(Lock());
    streamHalted = 1;
    LeaveCriticalSection(Lock());

    // Never under the lock: the reset returns the buffers through OnCaptureBlock, which takes it.
    if (captureOpen) {
        if (!WaveInStop(engine.capture)) {
            Report(owner, "Failed To Stop Wave In\r\nSystem May Be Unstable");
            return 0;
        }
        if (!WaveInReset(engine.capture)) {
            Report(owner, "Failed To Reset Wave In\r\nSystem May Be Unstable");
            return 0;
        }
        for (WaveHeader &h : engine.captureHeaders)
            WaveInUnprepareHeader(engine.capture, &h);
        WaveInClose(engine.capture);
        engine.capture = nullptr;
        captureOpen = 0;
    }
    if (outputOpen) {
        if (!WaveOutReset(engine.output)) {
            Report(owner, "Failed To Reset Wave Out\r\nSystem May Be Unstable");
            return 0;
        }
        for (WaveHeader &h : engine.outputHeaders)
            WaveOutUnprepareHeader(engine.output, &h);
        WaveOutClose(engine.output);
        engine.output = nullptr;
        outputOpen = 0;
    }
    return 1;
}
