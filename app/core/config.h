#pragma once
// The configuration file "ZRV1.INI" and the program variables it remembers.
#include <cstdint>

#include "app/core/util.h"

struct WaveFile;

// The main window's placement, in the platform's layout.
struct WindowPlacement {
    uint32_t length; // always 44
    uint32_t flags;
    uint32_t showCommand; // 9 restore, 1 normal, 3 maximised, 2 minimised
    int32_t minX, minY;
    int32_t maxX, maxY;
    int32_t left, top, right, bottom; // normal rectangle
};

// Program variables: kept for the whole run; ConfigLoad and ConfigSave keep the remembered ones.
extern char configPath[kPathCapacity];
extern int sampleRate; // 44100 or 48000
extern int inputDevice;
extern int outputDevice;
extern int autoConnect; // "Auto Connect": JACK ports join the system ports at open (default 0)
extern char inputFileName[kPathCapacity];
extern char inputPath[kPathCapacity];
extern char outputFileName[kPathCapacity];
extern char outputPath[kPathCapacity];
extern WaveFile *inputFile;  // null: live input
extern WaveFile *outputFile; // null: no output file
extern WindowPlacement windowPlacement;

// Computes configPath from the current directory and reads section "GENERAL".
void ConfigLoad();
// Writes windowPlacement (which the main window fills just before) and the remembered values.
void ConfigSave();

int PlacementRead(const char *path, const char *section, WindowPlacement *placement);
int PlacementWrite(const char *path, const char *section, WindowPlacement *placement);
