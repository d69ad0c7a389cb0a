// The WAV module: ten file slots, opening with the header check and chunk search, block reads and
// writes for the audio callback, winding and cutting for the transport, and finalising at close.
#include "wavefile/wavefile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "wavefile/riff.h"

// The largest dataEnd a write may reach: the RIFF size (dataEnd + 12 - 8 with the marker chunk)
// must still fit in 32 bits, and position must never wrap into the header.
constexpr uint64_t kMaxDataEnd = 0xFFFFFFFFu - 4;
constexpr uint32_t kDefaultBlockBytes = 4096; // one AudioBlock

static const char kCaption[] = "Wave File Module";
static const char kSection[] = "WAVEFILE MODULE";
static const char kMsgTooMany[] = "Too Many Open Files";
static const char kMsgCreateQuestion[] = "File Does Not Exist.\r\nDo You Want To Create It?";
static const char kMsgCreateFailed[] = "Unable To Create File";
static const char kMsgShare[] = "File Share Error";
static const char kMsgOpenInput[] = "Unable To Open File";
static const char kMsgOpenOutput[] = "Unable To Open The File";
static const char kMsgReadError[] = "Read File Error";
static const char kMsgHeader[] =
    "Wave Header Format Incorrect\r\nMake Sure The Sample Rate Of This "
    "Program Matches The Sample Rate Of The File ";
static const char kMsgNoData[] = "The Wave File Appears To Have No Audio Data";
static const char kMsgSaveError[] = "Save Error.Corrupt Wave File";
static const char kMsgNameTooLong[] = "File Name Too Long";
static const char kMsgFolder[] = "The Path Names A Folder, Not A Wave File";
static const char kMsgNotFile[] = "The Path Names A Device Or Pipe, Not A Wave File";
const char kWaveFileWriteFailedText[] =
    "Write Error.The Output File Could Not Be Written (Is The Disk Full?)\r\n"
    "Recording Into It Has Stopped; The Audio Written Up To Now Is Kept";

static struct {
    WaveFile slots[kWaveFileSlots];
    InstanceHandle instance;
    CriticalSection *lock; // the program lock, shared with the audio callback
    const char *configPath;
    uint32_t blockBytes;
    const int *sampleRatePtr; // read at each open, so a new rate applies to files opened later
    char defaultPath[kPathCapacity];
    char extension[kPathCapacity];
    std::atomic<unsigned> failedTakes; // counted by the block step, once per take
    unsigned shownFailures;            // of those, the ones the operator has been told of
} wave;

static void Report(WindowHandle owner, const char *text) {
    MessageBox(owner, text, kCaption, MbOk);
}

static uint32_t CurrentRate() {
    return wave.sampleRatePtr ? uint32_t(*wave.sampleRatePtr) : 44100u;
}

static int FileDescriptor(const WaveFile *file) {
    return file->handle - 1;
}

static int IsOpen(const WaveFile *file) {
    return file && file->handle != 0;
}

static void Lock() {
    if (wave.lock) EnterCriticalSection(wave.lock);
}
static void Unlock() {
    if (wave.lock) LeaveCriticalSection(wave.lock);
}

int WaveFileInit(InstanceHandle instance, CriticalSection *lock, const char *configPath,
                 int blockBytes, const int *sampleRatePtr) {
    std::memset(wave.slots, 0, sizeof wave.slots);
    wave.failedTakes = 0;
    wave.shownFailures = 0;
    wave.instance = instance;
    wave.lock = lock;
    wave.configPath = configPath;
    wave.blockBytes = blockBytes > 0 ? uint32_t(blockBytes) : kDefaultBlockBytes;
    wave.sampleRatePtr = sampleRatePtr;
    std::strcpy(wave.defaultPath, "");
    std::strcpy(wave.extension, "wav");
    if (configPath) {
        ProfileReadString(kSection, "Default Path", "", wave.defaultPath, kPathCapacity,
                          configPath);
        ProfileReadString(kSection, "Extension", "wav", wave.extension, kPathCapacity, configPath);
    }
    // A value the filter dialog would refuse would give names like "take." or a path.
    if (!ExtensionUsable(wave.extension)) std::strcpy(wave.extension, "wav");
    return 1;
}

int WaveFileSaveSettings() {
    if (!wave.configPath) return 0;
    int ok = ProfileWriteString(kSection, "Default Path", wave.defaultPath, wave.configPath);
    return ProfileWriteString(kSection, "Extension", wave.extension, wave.configPath) && ok;
}

char *WaveFileDefaultPath() {
    return wave.defaultPath;
}
char *WaveFileExtension() {
    return wave.extension;
}

// Step 8 of opening: the slot takes the descriptor and is positioned at the start of the audio.
static WaveFile *OpenFinish(WaveFile *file, int fd, uint64_t dataEnd) {
    file->handle = fd + 1;
    file->position = file->dataStart;
    file->takeStart = file->dataStart;
    file->sizesAt = file->dataStart;
    file->dataEnd = uint32_t(dataEnd);
    uint64_t limit = dataEnd + DiskFreeBytes(file->fileName);
    file->recordLimit = limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(limit);
    return file;
}

static WaveFile *OpenFail(WaveFile *file, int fd, WindowHandle owner, const char *text) {
    if (fd >= 0) close(fd);
    std::memset(file, 0, sizeof *file);
    if (text) Report(owner, text);
    return nullptr;
}

static WaveFile *CreateNew(WaveFile *file, WindowHandle owner) {
    if (MessageBox(owner, kMsgCreateQuestion, kCaption, MbYesNo) != IdYes)
        return OpenFail(file, -1, owner, nullptr);
    // Exclusive creation: a file that appeared since the existence test is never replaced.
    int fd = open(file->fileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return OpenFail(file, -1, owner, kMsgCreateFailed);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return OpenFail(file, fd, owner, kMsgShare);
    RiffBuildNew(file, CurrentRate());
    uint8_t image[kNewFileBytes];
    std::memcpy(image, file->header, kRiffHeaderBytes);
    std::memcpy(image + 38, file->factChunk, 12);
    std::memcpy(image + 50, file->dataChunk, 8);
    std::memcpy(image + 58, file->listChunk, 12);
    if (RiffWriteAt(fd, image, kNewFileBytes, 0) != long(kNewFileBytes)) {
        unlink(file->fileName); // ours alone: made by the exclusive create above
        return OpenFail(file, fd, owner, kMsgCreateFailed);
    }
    return OpenFinish(file, fd, file->dataStart);
}

// How a file is opened: the program's input and output take the share rule; a reader (the
// offline renderer) only reads, as any reader such as sox does, and takes no lock.
enum OpenMode { OpenForInput, OpenForOutput, OpenForReading };

// Opens an existing regular file. The share rule "read and write, others may only read" is an
// exclusive flock. A file we may only read still opens for input, under a shared flock: that one
// conflicts with every writer's exclusive lock (ours included) yet lets other readers in.
static int OpenExisting(const char *path, int writable, int *shareError) {
    *shareError = 0;
    int lockMode = LOCK_EX;
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && !writable && (errno == EACCES || errno == EROFS)) {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        lockMode = LOCK_SH;
    }
    if (fd < 0) return -1;
    // A file system without flock support keeps working unshared; only a held lock refuses.
    if (flock(fd, lockMode | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        *shareError = 1;
        return -1;
    }
    return fd;
}

static int OpenReadOnly(const char *path) {
    return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

static WaveFile *OpenFile(const char *path, WindowHandle owner, OpenMode mode) {
    const int writable = mode == OpenForOutput;
    WaveFile *file = nullptr;
    for (WaveFile &slot : wave.slots) {
        if (slot.handle == 0) {
            file = &slot;
            break;
        }
    }
    if (!file) {
        Report(owner, kMsgTooMany);
        return nullptr;
    }
    const char *openError = writable ? kMsgOpenOutput : kMsgOpenInput;
    size_t length = path ? std::strlen(path) : 0;
    // A cut name would open a different file than the one asked for.
    if (length >= size_t(kPathCapacity)) return OpenFail(file, -1, owner, kMsgNameTooLong);
    if (length == 0) return OpenFail(file, -1, owner, openError);
    std::memset(file, 0, sizeof *file);
    std::memcpy(file->fileName, path, length + 1);
    file->writable = writable;

    // Only regular files: a pipe or device could block the open or the reads.
    struct stat info;
    if (stat(path, &info) != 0) {
        if (errno == ENOENT && mode != OpenForReading) return CreateNew(file, owner);
        return OpenFail(file, -1, owner, openError);
    }
    if (S_ISDIR(info.st_mode)) return OpenFail(file, -1, owner, kMsgFolder);
    if (!S_ISREG(info.st_mode)) return OpenFail(file, -1, owner, kMsgNotFile);
    int shareError = 0;
    int fd =
        mode == OpenForReading ? OpenReadOnly(path) : OpenExisting(path, writable, &shareError);
    if (fd < 0) {
        if (shareError) return OpenFail(file, -1, owner, kMsgShare);
        if (errno == ENOENT && mode != OpenForReading)
            return CreateNew(file, owner); // removed since the test above
        return OpenFail(file, -1, owner, openError);
    }
    if (fstat(fd, &info) != 0) return OpenFail(file, fd, owner, openError);
    if (!S_ISREG(info.st_mode)) return OpenFail(file, fd, owner, kMsgNotFile);

    long got = RiffReadAt(fd, file->header, kRiffHeaderBytes, 0);
    if (got < 0) return OpenFail(file, fd, owner, kMsgReadError);
    if (got < long(kRiffHeaderBytes) || !RiffHeaderCheck(file->header, CurrentRate()))
        return OpenFail(file, fd, owner, kMsgHeader);

    // The walks end at the RIFF end and at the physical end, whatever the sizes say, and stay
    // where dataStart = offset + 8 still fits in 32 bits.
    uint64_t physicalEnd = uint64_t(info.st_size);
    uint64_t end = uint64_t(GetLe32(file->header + 4)) + 8;
    if (end > physicalEnd) end = physicalEnd;
    if (end > 0xFFFFFFFFu - 8) end = 0xFFFFFFFFu - 8;
    uint64_t start = RiffHeaderLength(file);
    int64_t at = RiffFindChunk(fd, start, end, "data", file->dataChunk, 8);
    if (at < 0) return OpenFail(file, fd, owner, kMsgNoData);
    file->dataStart = uint32_t(at + 8);
    at = RiffFindChunk(fd, start, end, "fact", file->factChunk, 12);
    file->factOffset = at >= 0 && GetLe32(file->factChunk + 4) == 4 ? uint32_t(at) : 0;
    at = RiffFindChunk(fd, start, end, "list", file->listChunk, 12);
    file->listOffset = at >= 0 && GetLe32(file->listChunk + 4) == 4 &&
                               std::memcmp(file->listChunk + 8, "MINE", 4) == 0
                           ? uint32_t(at)
                           : 0;

    // Audio that the data chunk claims beyond the physical end does not exist: it is never read.
    uint64_t dataEnd = uint64_t(file->dataStart) + GetLe32(file->dataChunk + 4);
    if (dataEnd > physicalEnd) dataEnd = physicalEnd;
    if (dataEnd > 0xFFFFFFFFu) dataEnd = 0xFFFFFFFFu;
    return OpenFinish(file, fd, dataEnd);
}

WaveFile *WaveFileOpenInput(const char *path, WindowHandle owner) {
    return OpenFile(path, owner, OpenForInput);
}

WaveFile *WaveFileOpenOutput(const char *path, WindowHandle owner) {
    return OpenFile(path, owner, OpenForOutput);
}

WaveFile *WaveFileOpenReader(const char *path, WindowHandle owner) {
    return OpenFile(path, owner, OpenForReading);
}

// Rewrites the sizes where the chunks lie, so chunks of other programs between the format and
// data chunks survive. A fact chunk behind the audio is left alone: recording has overwritten or
// cut it. The marker goes at the end of the audio unless it sits before the data, untouched.
static int Finalise(WaveFile *file) {
    int fd = FileDescriptor(file);
    uint32_t headerLength = RiffHeaderLength(file);
    if (file->dataStart < headerLength + 8) return 0; // data header would reach into the format
    uint32_t audioBytes = file->dataEnd - file->dataStart;
    uint32_t dataHeaderAt = file->dataStart - 8;
    int factInPlace = file->factOffset != 0 && file->factOffset + 12 <= dataHeaderAt;
    int markerAtEnd = file->listOffset != 0 && file->listOffset >= file->dataStart &&
                      uint64_t(file->dataEnd) + 4 <= 0xFFFFFFFFu;
    PutLe32(file->dataChunk + 4, audioBytes);
    PutLe32(file->factChunk + 8, audioBytes >> 2);
    std::memcpy(file->listChunk, "list", 4);
    PutLe32(file->listChunk + 4, 4);
    std::memcpy(file->listChunk + 8, "MINE", 4);
    // The marker goes first: when a full disk has no room for it the write fails, but the file
    // goes on without one and the sizes say so, rather than declaring a chunk that is not there.
    int ok = 1;
    if (markerAtEnd && RiffWriteAt(fd, file->listChunk, 12, file->dataEnd) != 12) {
        markerAtEnd = 0;
        file->listOffset = 0;
        ok = 0;
        if (ftruncate(fd, off_t(file->dataEnd)) != 0) ok = 0;
    }
    PutLe32(file->header + 4, file->dataEnd + (markerAtEnd ? 12 : 0) - 8);

    if (RiffWriteAt(fd, file->header, headerLength, 0) != long(headerLength)) return 0;
    if (factInPlace && RiffWriteAt(fd, file->factChunk, 12, file->factOffset) != 12) return 0;
    if (RiffWriteAt(fd, file->dataChunk, 8, dataHeaderAt) != 8) return 0;
    return ok;
}

// The sizes of a take in progress, written in place: the audio up to end (RIFF, fact and data
// sizes, exactly the fields Finalise writes), so a reader sees the take even if the program dies.
// Audio of an earlier, longer take behind end falls outside the declared sizes.
static void WriteSizes(WaveFile *file, uint32_t end) {
    int fd = FileDescriptor(file);
    uint32_t headerLength = RiffHeaderLength(file);
    if (file->dataStart < headerLength + 8 || end < file->dataStart) return;
    uint32_t audioBytes = end - file->dataStart;
    uint32_t dataHeaderAt = file->dataStart - 8;
    uint8_t field[4];
    PutLe32(field, end - 8);
    RiffWriteAt(fd, field, 4, 4);
    if (file->factOffset != 0 && file->factOffset + 12 <= dataHeaderAt) {
        PutLe32(field, audioBytes >> 2);
        RiffWriteAt(fd, field, 4, uint64_t(file->factOffset) + 8);
    }
    PutLe32(field, audioBytes);
    RiffWriteAt(fd, field, 4, uint64_t(dataHeaderAt) + 4);
    file->sizesAt = end;
}

int WaveFileClose(WaveFile *file, WindowHandle owner) {
    if (!IsOpen(file)) return 1;
    int ok = !file->writable || !file->modified || Finalise(file);
    close(FileDescriptor(file));
    file->handle = 0;
    if (!ok) Report(owner, kMsgSaveError);
    return ok;
}

int WaveFileReadBlock(WaveFile *file, void *buffer) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!IsOpen(file)) {
        std::memset(out, 0, wave.blockBytes);
        return 0;
    }
    uint32_t remaining = file->dataEnd - file->position;
    uint32_t want = remaining < wave.blockBytes ? remaining : wave.blockBytes;
    long got = want ? RiffReadAt(FileDescriptor(file), out, want, file->position) : 0;
    if (got < 0) got = 0;
    file->position += uint32_t(got);
    // A short read (a file cut behind our back) gives silence for the missing part.
    std::memset(out + got, 0, wave.blockBytes - uint32_t(got));
    return uint32_t(got) == wave.blockBytes;
}

// Audio thread, lock held: the sizes on disk are brought up to date at the first block of a take
// and then every half second of audio, a few 4-byte writes into the page cache.
int WaveFileWriteBlock(WaveFile *file, const void *buffer) {
    if (!IsOpen(file) || !file->writable || file->takeFailed) return 0;
    if (uint64_t(file->position) + wave.blockBytes > kMaxDataEnd) {
        // The 4 GiB a RIFF file can hold are full: told like a full disk.
        file->takeFailed = 1;
        if (file->modified) WriteSizes(file, file->position);
        wave.failedTakes.fetch_add(1, std::memory_order_release);
        return 0;
    }
    long put = RiffWriteAt(FileDescriptor(file), buffer, wave.blockBytes, file->position);
    int whole = put == long(wave.blockBytes);
    if (put < 0) put = 0;
    // A failed write keeps only whole frames, so the file reads back as the frames it holds.
    if (!whole) put &= ~3L;
    file->position += uint32_t(put);
    file->modified = 1;
    if (file->position > file->dataEnd) file->dataEnd = file->position;
    uint32_t sizesInterval = CurrentRate() * 2; // half a second of audio in bytes
    if (!whole) {
        file->takeFailed = 1;
        WriteSizes(file, file->position); // in place: no new disk space needed
        wave.failedTakes.fetch_add(1, std::memory_order_release);
    } else if (file->position - file->takeStart == wave.blockBytes ||
               file->position - file->sizesAt >= sizesInterval) {
        WriteSizes(file, file->position);
    }
    return whole;
}

int WaveFileSeek(WaveFile *file, uint32_t offset) {
    Lock();
    int ok = IsOpen(file);
    if (ok) {
        // Whole frames counted from the first audio byte, which need not be a multiple of 4.
        uint32_t target = file->dataStart;
        if (offset >= file->dataEnd)
            target = file->dataEnd;
        else if (offset > file->dataStart)
            target = file->dataStart + ((offset - file->dataStart) & ~3u);
        file->position = target;
    }
    Unlock();
    return ok;
}

int WaveFileTruncate(WaveFile *file) {
    Lock();
    int ok = IsOpen(file) && file->writable;
    if (ok) {
        file->dataEnd = file->position;
        file->modified = 1;
        ok = ftruncate(FileDescriptor(file), off_t(file->position)) == 0;
    }
    Unlock();
    return ok;
}

int WaveFileTakeStart(WaveFile *file) {
    Lock();
    int ok = IsOpen(file);
    if (ok) {
        file->takeStart = file->position;
        file->sizesAt = file->position;
        file->takeFailed = 0;
    }
    Unlock();
    return ok;
}

int WaveFileTakeWritten(const WaveFile *file) {
    return IsOpen(file) && file->position != file->takeStart;
}

int WaveFileTakeEnd(WaveFile *file) {
    Lock();
    int ok = IsOpen(file);
    if (ok && file->writable && WaveFileTakeWritten(file)) {
        // Cut where the take stopped and write what a close would, so the take reads at once.
        file->dataEnd = file->position;
        file->modified = 1;
        ok = ftruncate(FileDescriptor(file), off_t(file->position)) == 0;
        ok = Finalise(file) && ok;
    }
    if (IsOpen(file)) {
        file->position = file->dataStart;
        file->takeStart = file->dataStart;
        file->sizesAt = file->dataStart;
        file->takeFailed = 0;
    }
    Unlock();
    return ok;
}

int WaveFileShowNotices(WindowHandle owner) {
    unsigned failed = wave.failedTakes.load(std::memory_order_acquire);
    if (failed == wave.shownFailures) return 0;
    wave.shownFailures = failed;
    Report(owner, kWaveFileWriteFailedText);
    return 1;
}

int WaveFileSkipBlocks(WaveFile *file, int blocks) {
    Lock();
    int ok = IsOpen(file);
    if (ok) {
        // In 64 bits, so no block count can wrap the position.
        int64_t target = int64_t(file->position) + int64_t(blocks) * int64_t(wave.blockBytes);
        if (target < int64_t(file->dataStart)) target = file->dataStart;
        if (target > int64_t(file->dataEnd)) target = file->dataEnd;
        file->position = uint32_t(target);
    }
    Unlock();
    return ok;
}

uint32_t DiskFreeBytes(const char *path) {
    if (!path || !*path) return 0;
    // The volume of the folder that holds the path.
    char folder[kPathCapacity];
    const char *slash = std::strrchr(path, kPathSeparator);
    size_t length = slash ? size_t(slash - path) : 0;
    if (length >= sizeof folder) return 0;
    if (!slash) {
        std::strcpy(folder, ".");
    } else if (length == 0) {
        std::strcpy(folder, "/");
    } else {
        std::memcpy(folder, path, length);
        folder[length] = 0;
    }
    struct statvfs info;
    if (statvfs(folder, &info) != 0) return 0;
    uint64_t bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}
