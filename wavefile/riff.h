#pragma once
// RIFF/WAVE layout helpers of the WAV module: the header image, the header check, the chunk walk
// and whole-buffer file I/O. No module state; the module's operations live in wavefile.cpp.
#include <cstddef>
#include <cstdint>

#include "wavefile/wavefile.h"

constexpr uint32_t kRiffHeaderBytes = 38;  // RIFF header and an 18-byte format chunk
constexpr uint32_t kShortHeaderBytes = 36; // RIFF header and a 16-byte format chunk
constexpr uint32_t kNewFileBytes = 70;     // header, fact, data header and marker of a new file

inline uint32_t GetLe32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t GetLe16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void PutLe32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutLe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Bytes of the header image that are on disk: 36 for a 16-byte format chunk, else 38.
uint32_t RiffHeaderLength(const WaveFile *file);

// 1 when the header is the program's format at sampleRate (bytes per second = 4 x rate; the
// sample-rate field itself is not compared).
int RiffHeaderCheck(const uint8_t header[kRiffHeaderBytes], uint32_t sampleRate);

// Fills the four chunk images, dataStart, factOffset and listOffset of a new, empty file.
void RiffBuildNew(WaveFile *file, uint32_t sampleRate);

// Walks the chunks from start while the offset is below end, reading headerBytes (8 or 12) of
// each into out. Returns the offset of the first chunk with the id, or -1 when there is none or a
// header cannot be read in full. Offsets are 64-bit, so the walk always moves forward and ends.
int64_t RiffFindChunk(int fd, uint64_t start, uint64_t end, const char *id, uint8_t *out,
                      int headerBytes);

// Whole-buffer positional I/O, retried across interruptions and partial transfers. Each returns
// the bytes transferred (fewer at the end of the file or on an error), or -1 when the very first
// call fails.
long RiffReadAt(int fd, void *buffer, size_t bytes, uint64_t offset);
long RiffWriteAt(int fd, const void *buffer, size_t bytes, uint64_t offset);
