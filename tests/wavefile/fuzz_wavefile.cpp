// libFuzzer target for the WAV module: the input bytes become a file that is opened for input,
// read to the end, wound and closed. When the reader accepts it, it is also recorded into and
// reopened, and the rewrite must leave every byte in front of the audio intact apart from the
// size fields, and must give back exactly the audio written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/lock.h"
#include "platform/core/msgbox.h"
#include "wavefile/wavefile.h"

static CriticalSection programLock;
static int sampleRate = 44100;
static char filePath[256];
static int boxesShown;

static int Hook(void *, WindowHandle, const char *text, const char *caption, int buttons) {
    if (!text || !*text || !caption || std::strcmp(caption, "Wave File Module") != 0) std::abort();
    boxesShown++;
    return buttons == 4 ? IdNo : IdOk; // never create: the file always exists here
}

static void Check(bool condition) {
    if (!condition) std::abort();
}

static std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> b;
    FILE *f = std::fopen(filePath, "rb");
    if (!f) return b;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::snprintf(filePath, sizeof filePath, "%s/zrv-fuzz-%d.wav", tmp && *tmp ? tmp : "/tmp",
                  int(getpid()));
    MessageBoxSetHook(Hook, nullptr);
    WaveFileInit(nullptr, &programLock, nullptr, 4096, &sampleRate);
    return 0;
}

static void Write(const uint8_t *data, size_t size) {
    int fd = open(filePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0);
    Check(write(fd, data, size) == ssize_t(size));
    close(fd);
}

// Reads to the end: at most one whole block per 4096 bytes of file, then silence for good.
static void ReadToEnd(WaveFile *f, size_t fileSize) {
    static uint8_t block[4096];
    size_t whole = 0;
    for (size_t i = 0; i < fileSize / 4096 + 3; i++) {
        uint32_t before = f->position;
        int got = WaveFileReadBlock(f, block);
        Check(f->dataStart <= f->position && f->position <= f->dataEnd);
        Check(f->position >= before);
        if (got) whole++;
        if (!got && f->position == f->dataEnd)
            for (uint32_t j = f->position - before; j < 4096; j++)
                Check(block[j] == 0);
    }
    Check(whole <= fileSize / 4096);
    Check(f->position == f->dataEnd);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    sampleRate = size > 0 && (data[size - 1] & 1) ? 48000 : 44100;
    Write(data, size);
    boxesShown = 0;
    WaveFile *f = WaveFileOpenInput(filePath, nullptr);
    Check((f != nullptr) == (boxesShown == 0));
    if (!f) return 0;
    Check(f->dataStart <= f->dataEnd && f->dataEnd <= size && f->dataStart >= 44);
    ReadToEnd(f, size);
    WaveFileSkipBlocks(f, -3);
    WaveFileSkipBlocks(f, 1 << 30);
    Check(f->position == f->dataEnd);
    WaveFileSeek(f, size > 0 ? data[0] * 97u : 0);
    Check(f->dataStart <= f->position && f->position <= f->dataEnd);
    WaveFileSeek(f, 0);
    Check(f->position == f->dataStart);
    Check(WaveFileClose(f, nullptr) == 1);
    std::vector<uint8_t> original(data, data + size);
    Check(ReadAll() == original); // reading never changes the file

    // Record one block over the start of the audio, cut, close, and read it back.
    WaveFile *out = WaveFileOpenOutput(filePath, nullptr);
    Check(out != nullptr);
    uint32_t dataStart = out->dataStart;
    static uint8_t block[4096];
    for (int i = 0; i < 4096; i++)
        block[i] = uint8_t(i * 7 + size);
    Check(WaveFileWriteBlock(out, block) == 1);
    Check(WaveFileTruncate(out) == 1);
    Check(WaveFileClose(out, nullptr) == 1);
    Check(boxesShown == 0);
    std::vector<uint8_t> after = ReadAll();
    Check(after.size() >= dataStart + 4096u);
    Check(std::memcmp(after.data() + dataStart, block, 4096) == 0);
    uint32_t factAt = 0xFFFFFFFFu;
    WaveFile *again = WaveFileOpenInput(filePath, nullptr);
    Check(again != nullptr && again->dataStart == dataStart);
    Check(again->dataEnd - again->dataStart == 4096u);
    if (again->factOffset && again->factOffset < dataStart) factAt = again->factOffset;
    Check(WaveFileClose(again, nullptr) == 1);
    // In front of the audio only the RIFF size, the fact count and the data size may change.
    for (uint32_t i = 0; i < dataStart; i++) {
        bool sizeField = (i >= 4 && i < 8) || (i >= dataStart - 4) ||
                         (factAt != 0xFFFFFFFFu && i >= factAt + 8 && i < factAt + 12);
        if (!sizeField) Check(after[i] == original[i]);
    }
    return 0;
}
