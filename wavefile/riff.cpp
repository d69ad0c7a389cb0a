/*
 * Checks, builds and searches the chunk headers of WAVE files, and does positioned reads and
 * writes that finish partial transfers. Headers are handled as little-endian bytes at fixed
 * offsets in WaveFile's buffers; RiffBuildNew only fills these and writes nothing to disk.
 * RiffFindChunk steps through a file by means of RiffReadAt.
 */
#include "wavefile/riff.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

uint32_t RiffHeaderLength(const WaveFile *file) {
    return GetLe32(file->header + 16) == 16 ? kShortHeaderBytes : kRiffHeaderBytes;
}

int RiffHeaderCheck(const uint8_t header[kRiffHeaderBytes], uint32_t sampleRate) {
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
        std::memcmp(header + 12, "fmt ", 4) != 0)
        return 0;
    uint32_t formatSize = GetLe32(header + 16);
    if (formatSize != 16 && formatSize != 18) return 0;
    if (GetLe16(header + 20) != 1 || GetLe16(header + 22) != 2) return 0; // PCM, stereo
    // The rate is judged by bytes per second: 44100 needs 44100 * 4 = 176400.
    if (GetLe32(header + 28) != sampleRate * 4u) return 0;                // bytes per second
    return GetLe16(header + 32) == 4 && GetLe16(header + 34) == 16;
}

void RiffBuildNew(WaveFile *file, uint32_t sampleRate) {
    uint8_t *h = file->header;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own id and size field, 8 bytes.
    PutLe32(h + 4, kNewFileBytes - 8);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    PutLe32(h + 16, 18);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, sampleRate);
    PutLe32(h + 28, sampleRate * 4u);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    PutLe16(h + 36, 0);
    std::memcpy(file->factChunk, "fact", 4);
    PutLe32(file->factChunk + 4, 4);
    PutLe32(file->factChunk + 8, 0);
    std::memcpy(file->dataChunk, "data", 4);
    PutLe32(file->dataChunk + 4, 0);
    std::memcpy(file->listChunk, "list", 4);
    PutLe32(file->listChunk + 4, 4);
    std::memcpy(file->listChunk + 8, "MINE", 4);
    // Offsets add up from the parts: 20 + 18 = 38 for fact, 12 more for data at 50, and its 8-byte
    // header ends at 58.
    file->dataStart = 58;
    file->factOffset = 38;
    file->listOffset = 0xFFFFFFFFu;
}

// On success out holds the found chunk's header. It is overwritten at each step, so after -1 its
// contents mean nothing. The headerBytes value must be at least 8, to cover id and size.
int64_t RiffFindChunk(int fd, uint64_t start, uint64_t end, const char *id, uint8_t *out,
                      int headerBytes) {
    for (uint64_t offset = start; offset < end;) {
        if (RiffReadAt(fd, out, size_t(headerBytes), offset) != headerBytes) return -1;
        if (std::memcmp(out, id, 4) == 0) return int64_t(offset);
        // The sum is 64 bits wide: a size of 0xFFFFFFF8 plus 8 would wrap to 0 in 32 bits and the
        // loop would never advance.
        offset += 8 + uint64_t(GetLe32(out + 4)); // no pad byte after odd sizes
    }
    return -1;
}

long RiffReadAt(int fd, void *buffer, size_t bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t n =
            pread(fd, static_cast<uint8_t *>(buffer) + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // An error counts as -1 only when nothing was read; later ones return the bytes so far, so
        // callers compare the result with the length they asked for.
        if (n < 0 && done == 0) return -1;
        if (n <= 0) break;
        done += size_t(n);
    }
    return long(done);
}

long RiffWriteAt(int fd, const void *buffer, size_t bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(fd, static_cast<const uint8_t *>(buffer) + done, bytes - done,
                           off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return -1;
        // A partial write is reported as a short count, by the same rule as in RiffReadAt.
        if (n <= 0) break;
        done += size_t(n);
    }
    return long(done);
}
