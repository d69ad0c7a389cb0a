#pragma once
// WAV files in the program's own format (16-bit stereo PCM at the program's rate), read and
// written in whole blocks. Ten slots; callers hold pointers to them.
#include <cstdint>

#include "app/core/util.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"

constexpr int kWaveFileSlots = 10;

struct WaveFile {
    // Image of the on-disk chunks, in file order.
    uint8_t header[38]; // RIFF header and format chunk (36 bytes count for a 16-byte format)
    uint8_t factChunk[12];
    uint8_t dataChunk[8];
    uint8_t listChunk[12];
    uint32_t dataStart;  // offset of the first audio byte
    uint32_t factOffset; // offset of the fact chunk, 0 when there is none
    uint32_t listOffset; // offset of the marker chunk, 0 when there is none, ~0 for a new file
    int handle;          // open descriptor + 1; 0 marks a free slot
    uint32_t position;   // offset of the next audio byte to read or write
    uint32_t dataEnd;    // offset one past the last audio byte
    uint32_t recordLimit;
    char fileName[kPathCapacity];
    int modified;
    int writable;
    // The take being recorded (WaveFileTakeStart to WaveFileTakeEnd).
    uint32_t takeStart; // position at the start of the take
    uint32_t sizesAt;   // position that the sizes on disk declare, while the take runs
    int takeFailed;     // a block write of this take failed: the take writes no more
};

// User-interface thread, at start-up and shutdown.
int WaveFileInit(InstanceHandle instance, CriticalSection *lock, const char *configPath,
                 int blockBytes, const int *sampleRatePtr);
int WaveFileSaveSettings();
char *WaveFileDefaultPath(); // "Default Path" buffer, kPathCapacity characters
char *WaveFileExtension();   // "Extension" buffer, kPathCapacity characters
// A stored "Extension" that the filter dialog would refuse (ExtensionUsable) reads as "wav".

// User-interface thread, while the audio callback does not use the file; no lock. Every failure
// is reported in a message box captioned "Wave File Module" and gives null (or 0 from the close).
WaveFile *WaveFileOpenInput(const char *path, WindowHandle owner);
WaveFile *WaveFileOpenOutput(const char *path, WindowHandle owner);
int WaveFileClose(WaveFile *file, WindowHandle owner);
// As WaveFileOpenInput, but read-only and without the share lock, so other readers and the
// program holding the file open do not refuse it; a missing file is not created. For tools.
WaveFile *WaveFileOpenReader(const char *path, WindowHandle owner);

// Capture notification thread, under the program lock held by the block step.
int WaveFileReadBlock(WaveFile *file, void *buffer);
int WaveFileWriteBlock(WaveFile *file, const void *buffer);

// While a take runs, the sizes on disk follow the audio written at least every half second, so
// a killed program leaves a readable file; no fsync. A write that fails ends the take's writing
// (the file stays readable up to the last whole frame) and flags a notice for the operator.

// User-interface thread; each takes the program lock for its whole body.
int WaveFileSeek(WaveFile *file, uint32_t offset);
int WaveFileTruncate(WaveFile *file);
int WaveFileSkipBlocks(WaveFile *file, int blocks);
// RECORD: a take begins at the current position (it may write again after an earlier failure).
int WaveFileTakeStart(WaveFile *file);
// STOP: when the take wrote anything, the audio ends where it stopped and the file's headers are
// written at once (the bytes a close would write); a take that wrote nothing leaves the file as
// it was. Then the file is rewound for the next take. 0 when not open or a header write failed.
int WaveFileTakeEnd(WaveFile *file);
// 1 when the current take has written at least one byte.
int WaveFileTakeWritten(const WaveFile *file);

// User-interface thread: shows "Wave File Module" messages that the block step could not show,
// once per failed take (a failed write cannot open a box on the audio path). 1 when one was shown.
// The transport polls it while the program runs.
int WaveFileShowNotices(WindowHandle owner);
extern const char kWaveFileWriteFailedText[];

// Free bytes (f_bavail x f_frsize) of the volume holding the folder that contains the path,
// capped at 0xFFFFFFFF; 0 when it cannot be queried.
uint32_t DiskFreeBytes(const char *path);
