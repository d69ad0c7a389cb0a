#pragma once
// Shared set-up of the engine tests: the engine on the hand-driven test devices, a block
// processor that leaves blocks as they are (so a block's stamp shows where it came from),
// counters for the status points and a record of every message box.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/config.h"
#include "audio/engine.h"
#include "platform/core/msgbox.h"
#include "platform/wave/wavetest.h"
#include "wavefile/wavefile.h"

struct Box {
    std::string caption;
    std::string text;
};

// What the status points and the block processor saw.
struct EngineProbe {
    std::atomic<int> inputSettled{0}, outputSettled{0}, started{0}, processed{0}, finished{0},
        stopped{0};
    std::atomic<int> lastStamp{-1};       // first sample of the block the processor last saw
    std::atomic<int> inputSettledOpen{0}; // inputFile was open when point A (input) ran
    void Clear() {
        inputSettled = outputSettled = started = processed = finished = stopped = 0;
        lastStamp = -1;
        inputSettledOpen = 0;
    }
};

extern EngineProbe probe;

// alloc_count.cpp: operator new counts its calls on a thread while inStep is set there.
extern thread_local int inStep;
extern std::atomic<int> stepAllocations;
extern CriticalSection programLock;

// A block whose every sample is the stamp: what the test capture device delivers.
inline AudioBlock Stamped(int16_t stamp) {
    AudioBlock b;
    for (int16_t &s : b.samples)
        s = stamp;
    return b;
}

class EngineTest : public ::testing::Test {
  public:
    std::vector<Box> boxes;
    std::string dir;

    void SetUp() override;
    void TearDown() override;

    static int Hook(void *user, WindowHandle, const char *text, const char *caption, int buttons);

    // The test capture device fills its oldest buffer with the stamp; returns once the block
    // step has run. 0 when the device held no buffer.
    int Capture(int16_t stamp) {
        AudioBlock b = Stamped(stamp);
        return WaveTestCapture(&b, sizeof b, 1);
    }
    // The test output device finishes its oldest block; its stamp, or -1 when nothing queued.
    int Play() {
        AudioBlock b;
        if (!WaveTestPlay(&b, sizeof b, 1)) return -1;
        return b.samples[0];
    }
    // The headroom the next block step will measure.
    static unsigned NextHeadroom() {
        unsigned d = doneIndex.load(), w = writeIndex;
        return d > w ? d - w : d + kRingBlocks - w;
    }
    static void SetState(TransportState s) {
        EnterCriticalSection(EngineLock());
        transportState = s;
        LeaveCriticalSection(EngineLock());
    }
    // A WAV file of the program's format in the scratch folder, with blocks stamped first,
    // first + 1, ...; returns its name (the folder is dir).
    std::string MakeWave(const char *name, int blocks, int16_t first);
    // The stamps of a WAV file's blocks, read through the WAV module.
    std::vector<int> ReadStamps(const std::string &name);
    void Remember(int output, const std::string &name) {
        std::strcpy(output ? outputPath : inputPath, dir.c_str());
        std::strcpy(output ? outputFileName : inputFileName, name.c_str());
    }
};
