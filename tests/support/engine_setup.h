#pragma once
// The program as the engine tests need it: remembered values at their defaults, the WAV module
// started with a configuration file in the test's folder, the hand-driven test devices (one
// capture, one output) installed, and the engine given the program lock.
#include <string>

#include "app/core/config.h"
#include "audio/engine.h"
#include "dsp/processor.h"
#include "platform/wave/wavetest.h"
#include "wavefile/wavefile.h"

inline bool StartProgramOnTestDevices(const std::string &dir, CriticalSection *lock) {
    sampleRate = 44100;
    inputDevice = outputDevice = 0;
    inputFileName[0] = inputPath[0] = outputFileName[0] = outputPath[0] = 0;
    static std::string config; // the WAV module keeps the pointer
    config = dir + "/ZRV1.INI";
    WaveFileInit(nullptr, lock, config.c_str(), kBlockBytes, &sampleRate);
    if (!WaveTestInstall(1, 1)) return false;
    EngineInit(lock);
    return true;
}
