// The stream engine: every filled capture buffer produces exactly one output block, chosen in
// the output ring by the headroom control, filled by transport state, processed, recorded and
// queued. The capture notification is the program's clock.
#include "audio/engine.h"

#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"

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
    // EngineWatch (user-interface thread).
    int lossReported;                  // the lost devices of this start have been reported
    uint32_t shownLost, shownUnderrun; // dropout totals last printed
    int64_t lastPrinted;               // counter time of that print
    EngineDropoutHookFn dropoutHook;
    void *dropoutUser;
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

// The device layer's reason after the plain message, on a line of its own.
static void ReportWith(WindowHandle owner, const char *text, const char *why) {
    char message[2 * kPathCapacity];
    if (why && why[0])
        std::snprintf(message, sizeof message, "%s\r\n%s", text, why);
    else
        std::snprintf(message, sizeof message, "%s", text);
    Report(owner, message);
}

static void ReportOpenFailure(WindowHandle owner, const char *text) {
    ReportWith(owner, text, WaveOpenFailure());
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
    WaveSetAutoConnect(autoConnect);
    WaveSetThroughDelay(kHeadroomTarget * kBlockFrames + kChainDelayFrames);
    engine.lossReported = 0;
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
        ReportOpenFailure(owner, "Failed To Open Wave Out Device");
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
        char why[kPathCapacity];
        std::snprintf(why, sizeof why, "%s", WaveOpenFailure());
        StreamStop(owner);
        ReportWith(owner, "Failed To Open Wave In Device", why);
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

// ---- device loss and dropouts (user-interface thread)

void EngineSetDropoutHook(EngineDropoutHookFn hook, void *user) {
    engine.dropoutHook = hook;
    engine.dropoutUser = user;
}

void EngineDropoutCaption(char *text, int capacity) {
    std::snprintf(text, size_t(capacity), "Performance Meter - %u Frames Lost, %u Underrun",
                  WaveLostFrames(), WaveUnderrunFrames());
}

static void WatchDropouts() {
    uint32_t lost = WaveLostFrames(), underrun = WaveUnderrunFrames();
    if (lost == engine.shownLost && underrun == engine.shownUnderrun) return;
    int64_t now = CounterNow();
    if (engine.lastPrinted && now - engine.lastPrinted < CounterFrequency()) return;
    engine.lastPrinted = now;
    std::fprintf(stderr,
                 "Zorvane: dropouts: %u capture frames lost (+%u), %u output frames underrun "
                 "(+%u)\n",
                 lost, lost - engine.shownLost, underrun, underrun - engine.shownUnderrun);
    engine.shownLost = lost;
    engine.shownUnderrun = underrun;
    if (engine.dropoutHook) {
        char caption[96];
        EngineDropoutCaption(caption, sizeof caption);
        engine.dropoutHook(caption, engine.dropoutUser);
    }
}

int EngineWatch(WindowHandle owner) {
    WatchDropouts();
    int inLost = captureOpen && WaveIsLost(engine.capture);
    int outLost = outputOpen && WaveIsLost(engine.output);
    if ((!inLost && !outLost) || engine.lossReported) return 0;
    engine.lossReported = 1; // before the box: its message loop runs this watch again
    StreamStop(owner);
    Report(owner, outLost ? (inLost ? "Wave In And Wave Out Devices Lost\r\nChoose Devices Again "
                                      "From The Devices Menu"
                                    : "Wave Out Device Lost\r\nChoose Devices Again From The "
                                      "Devices Menu")
                          : "Wave In Device Lost\r\nChoose Devices Again From The Devices Menu");
    return 1;
}
