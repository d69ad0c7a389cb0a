// zorvane-render: processes a WAV file through the whole chain exactly as the program does when
// it plays that file right after start-up with a settings file loaded, without windows or
// devices. The output is written under a temporary name beside OUTPUT and renamed at the end,
// so a failure never leaves a partial file and never touches an existing OUTPUT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/util.h"
#include "cli/loudness.h"
#include "cli/render_loop.h"
#include "dsp/meterfeed.h"
#include "dsp/params.h"
#include "dsp/processor.h"
#include "platform/core/lock.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "settings/offline.h"
#include "wavefile/riff.h"
#include "wavefile/wavefile.h"

static const char kUsage[] =
    "usage: zorvane-render [--settings FILE] [--section N] [--print-parameters] [--rate R]\n"
    "                      [--quiet] [--threads N] [--report[=json]] [--strict] [--version]\n"
    "                      [INPUT.wav OUTPUT.wav]\n"
    "  INPUT.wav or OUTPUT.wav may be -: standard input or standard output\n"
    "  --settings FILE     load this settings file, as the program does at start-up\n"
    "  --section N         the remembered EQ section of the editor, 0..2 (default 0)\n"
    "  --print-parameters  print every word of the processing parameters after set-up\n"
    "  --strict            an input that ends before its data chunk says is an error\n"
    "  --version           print the version and stop\n"
    "  --rate R            the program's rate, 44100 or 48000 (default: the input's rate,\n"
    "                      or 44100 without files)\n"
    "  --quiet             no progress bar and no summary\n"
    "  --threads N         run the chain's stage groups on N threads, 1..4 (default 1);\n"
    "                      the output is the same\n"
    "  --report[=json]     print the input's and output's loudness (LUFS), loudness range (LU),\n"
    "                      true peak (dBTP), sample peak (dBFS) and the time in limiting on\n"
    "                      standard output (standard error when OUTPUT is -), as text or as\n"
    "                      one JSON line; the chain then runs on one thread\n";

constexpr int kExitFailure = 2;
constexpr int kHeaderPeek = 38; // RIFF header and format chunk, where the byte rate lives

// One field of the parameter record as printed: name, offset, element count (0: a scalar).
struct ParameterField {
    const char *name;
    size_t offset;
    int count;
};

#define ZRV_FIELD(f, n)                                                                            \
    { #f, offsetof(ProcessingParameters, f), n }
static constexpr ParameterField kFields[] = {
    ZRV_FIELD(inputGain, 2),
    ZRV_FIELD(eq, kEqSections), // four words each, printed as eq[i].c0 ... eq[i].gain
    ZRV_FIELD(eqBypass, 0),
    ZRV_FIELD(agcBypass, 0),
    ZRV_FIELD(compBypass, 0),
    ZRV_FIELD(limitBypass, 0),
    ZRV_FIELD(agcLevel, 0),
    ZRV_FIELD(agcAttack, 0),
    ZRV_FIELD(agcDecay, 0),
    ZRV_FIELD(gateThreshold, 0),
    ZRV_FIELD(gateAttack, 0),
    ZRV_FIELD(gateDecay, 0),
    ZRV_FIELD(restingLevel, 0),
    ZRV_FIELD(gatedDecay, 0),
    ZRV_FIELD(agcTarget, 0),
    ZRV_FIELD(compDrive, 0),
    ZRV_FIELD(bandDrive, kBands),
    ZRV_FIELD(bandThreshold, kBands),
    ZRV_FIELD(bandPrimaryAttack, kBands),
    ZRV_FIELD(bandPrimaryDecay, kBands),
    ZRV_FIELD(bandSecondaryAttack, kBands),
    ZRV_FIELD(bandSecondaryDecay, kBands),
    ZRV_FIELD(bandGain, kBands),
    ZRV_FIELD(limiterDrive, 0),
    ZRV_FIELD(limiterPrimaryAttack, 0),
    ZRV_FIELD(limiterPrimaryDecay, 0),
    ZRV_FIELD(limiterSecondaryAttack, 0),
    ZRV_FIELD(limiterSecondaryDecay, 0),
    ZRV_FIELD(limiterThreshold, 0),
    ZRV_FIELD(outputGain, 0),
};
#undef ZRV_FIELD

static constexpr size_t PrintedWords() {
    size_t n = 0;
    for (const ParameterField &f : kFields)
        n += f.offset == offsetof(ProcessingParameters, eq) ? 4 * f.count : (f.count ? f.count : 1);
    return n;
}
static_assert(PrintedWords() * 4 == sizeof(ProcessingParameters), "every word is printed once");

static const char *const kEqWordNames[4] = {"c0", "c1", "c2", "gain"};

// What the WAV module last said, and whether its create question may be answered Yes (only
// while the renderer opens its own temporary output file).
struct MessageState {
    char text[512];
    int allowCreate;
};

// Module state.
static MessageState messages;
static CriticalSection programLock;
static int sampleRate = 44100;
constexpr uint32_t kWriteBackBlocks = 256; // 1 MB of output between write-back starts
static char tempPath[kPathCapacity];  // the temporary output while it exists; removed on signals
static char spoolPath[kPathCapacity]; // standard input's copy while it has a name; likewise

struct Options {
    const char *settings = nullptr;
    int section = 0;
    int printParameters = 0;
    int strict = 0; // a data chunk declaring more than the file holds is an error
    int rate = 0;   // 0: from the input
    int quiet = 0;
    ReportFormat report = ReportNone;
    int threads = 1;
    const char *input = nullptr;
    const char *readPath = nullptr; // the file the input is read from (a copy for "-")
    const char *output = nullptr;
};

static int RecordMessage(void *user, WindowHandle, const char *text, const char *, int buttons) {
    MessageState *m = static_cast<MessageState *>(user);
    // Keep the text on one line: the module's texts break lines with "\r\n".
    size_t n = 0;
    for (const char *p = text; *p && n + 1 < sizeof m->text; p++) {
        if (*p == '\r') continue;
        m->text[n++] = *p == '\n' ? ' ' : *p;
    }
    while (n > 0 && m->text[n - 1] == ' ')
        n--;
    m->text[n] = '\0';
    if (buttons == MbYesNo) return m->allowCreate ? IdYes : IdNo;
    return IdOk;
}

static void OnSignal(int sig) {
    if (tempPath[0]) unlink(tempPath);
    if (spoolPath[0]) unlink(spoolPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

static int Fail(const char *file, const char *reason) {
    fprintf(stderr, "zorvane-render: %s: %s\n", file, reason);
    return kExitFailure;
}

static int UsageError(const char *what) {
    fprintf(stderr, "zorvane-render: %s\n%s", what, kUsage);
    return kExitFailure;
}

static int ParseNumber(const char *text, int *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return 0;
    *out = static_cast<int>(v);
    return 1;
}

static int ParseOptions(int argc, char **argv, Options *o, int *exitCode) {
    int positional = 0;
    int optionsEnded = 0; // after "--" every argument is a file name
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (optionsEnded || a[0] != '-' || a[1] == '\0') {
            if (positional == 2) {
                *exitCode = UsageError("too many files");
                return 0;
            }
            (positional++ == 0 ? o->input : o->output) = a;
        } else if (!strcmp(a, "--")) {
            optionsEnded = 1;
        } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(kUsage, stdout);
            *exitCode = 0;
            return 0;
        } else if (!strcmp(a, "--print-parameters")) {
            o->printParameters = 1;
        } else if (!strcmp(a, "--strict")) {
            o->strict = 1;
        } else if (!strcmp(a, "--version")) {
            printf("zorvane-render %s\n", ZRV_VERSION);
            *exitCode = 0;
            return 0;
        } else if (!strcmp(a, "--quiet")) {
            o->quiet = 1;
        } else if (!strcmp(a, "--report") || !strcmp(a, "--report=text")) {
            o->report = ReportText;
        } else if (!strcmp(a, "--report=json")) {
            o->report = ReportJson;
        } else if (!strcmp(a, "--threads")) {
            int n = 0;
            if (!value || !ParseNumber(value, &n) || n < 1 || n > kRenderMaxThreads) {
                *exitCode = UsageError("--threads takes 1, 2, 3 or 4");
                return 0;
            }
            o->threads = n;
            i++;
        } else if (!strcmp(a, "--settings") || !strcmp(a, "--section") || !strcmp(a, "--rate")) {
            if (!value) {
                *exitCode = UsageError("an option needs a value");
                return 0;
            }
            i++;
            int n = 0;
            if (!strcmp(a, "--settings")) {
                o->settings = value;
            } else if (!strcmp(a, "--section")) {
                if (!ParseNumber(value, &n) || n < 0 || n > kEqSections - 1) {
                    *exitCode = UsageError("--section takes 0, 1 or 2");
                    return 0;
                }
                o->section = n;
            } else {
                if (!ParseNumber(value, &n) || (n != 44100 && n != 48000)) {
                    *exitCode = UsageError("--rate takes 44100 or 48000");
                    return 0;
                }
                o->rate = n;
            }
        } else {
            *exitCode = UsageError("unknown option");
            return 0;
        }
    }
    if (positional == 1) {
        *exitCode = UsageError("give both INPUT.wav and OUTPUT.wav");
        return 0;
    }
    if (positional == 0 && !o->printParameters) {
        *exitCode = UsageError("nothing to do");
        return 0;
    }
    return 1;
}

static void PrintParameters(const ProcessingParameters *p) {
    const char *base = reinterpret_cast<const char *>(p);
    for (const ParameterField &f : kFields) {
        const int32_t *w = reinterpret_cast<const int32_t *>(base + f.offset);
        if (f.offset == offsetof(ProcessingParameters, eq)) {
            for (int s = 0; s < f.count; s++)
                for (int k = 0; k < 4; k++)
                    printf("eq[%d].%s=%d\n", s, kEqWordNames[k], static_cast<int>(*w++));
        } else if (f.count == 0) {
            printf("%s=%d\n", f.name, static_cast<int>(*w));
        } else {
            for (int i = 0; i < f.count; i++)
                printf("%s[%d]=%d\n", f.name, i, static_cast<int>(w[i]));
        }
    }
    fflush(stdout);
}

// The input's rate from its byte-rate field (offset 28). Returns 0 with a reason when the file
// cannot be a 16-bit stereo file at either rate; a file that is no RIFF/WAVE at all gets 44100
// and is then refused by the WAV reader with its own message.
static int InputRate(const char *path, char *reason, size_t reasonSize) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        snprintf(reason, reasonSize, "cannot be read: %s", strerror(errno));
        return 0;
    }
    uint8_t h[kHeaderPeek] = {};
    ssize_t n = read(fd, h, sizeof h);
    close(fd);
    if (n < kHeaderPeek || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4) ||
        memcmp(h + 12, "fmt ", 4))
        return 44100;
    const uint32_t byteRate = h[28] | h[29] << 8 | h[30] << 16 | static_cast<uint32_t>(h[31]) << 24;
    if (byteRate == 4 * 44100) return 44100;
    if (byteRate == 4 * 48000) return 48000;
    snprintf(reason, reasonSize,
             "bytes-per-second field is %u; the program takes 16-bit stereo at 44100 or 48000 Hz "
             "(176400 or 192000 bytes per second)",
             byteRate);
    return 0;
}

static int CheckRegularFile(const char *path, const char *what) {
    struct stat st;
    char reason[160];
    if (strlen(path) >= static_cast<size_t>(kPathCapacity)) return Fail(path, "path is too long");
    if (stat(path, &st) != 0) {
        snprintf(reason, sizeof reason, "%s %s", what,
                 errno == ENOENT ? "does not exist" : strerror(errno));
        return Fail(path, reason);
    }
    if (!S_ISREG(st.st_mode)) {
        snprintf(reason, sizeof reason, "%s is not a regular file", what);
        return Fail(path, reason);
    }
    if (access(path, R_OK) != 0) {
        snprintf(reason, sizeof reason, "%s cannot be read: %s", what, strerror(errno));
        return Fail(path, reason);
    }
    return 0;
}

// A name beside the output that does not exist yet: ".NAME.part-PID[-n]" in OUTPUT's folder.
static int MakeTempName(const char *output, char *out) {
    const char *slash = strrchr(output, kPathSeparator);
    const int folderLength = slash ? static_cast<int>(slash - output) + 1 : 0;
    const char *name = slash ? slash + 1 : output;
    for (int n = 0; n < 1000; n++) {
        char suffix[40];
        if (n == 0)
            snprintf(suffix, sizeof suffix, ".part-%d", static_cast<int>(getpid()));
        else
            snprintf(suffix, sizeof suffix, ".part-%d-%d", static_cast<int>(getpid()), n);
        const int len =
            snprintf(out, kPathCapacity, "%.*s.%s%s", folderLength, output, name, suffix);
        if (len < 0 || len >= kPathCapacity) return 0;
        struct stat st;
        if (lstat(out, &st) != 0 && errno == ENOENT) return 1;
    }
    return 0;
}

static void DrawProgress(uint32_t done, uint32_t total) {
    const int width = 40;
    const int filled =
        total ? static_cast<int>(static_cast<uint64_t>(done) * width / total) : width;
    const int percent = total ? static_cast<int>(static_cast<uint64_t>(done) * 100 / total) : 100;
    char bar[width + 1];
    for (int i = 0; i < width; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    fflush(stderr);
}

// Meter sink while reporting: whether the limiter held its gain below unity in the block. The
// largest control level is reset after reading, as the meters do.
static int blockLimited;
static void ReadLimiter(void *, MeterFeeds *feeds) {
    blockLimited = feeds->limiterMax > ParamLoad(processingParameters.limiterThreshold) &&
                   ParamLoad(processingParameters.limitBypass) == 0;
    feeds->limiterMax = 0;
}

static void RemoveTemp() {
    if (tempPath[0]) unlink(tempPath);
    tempPath[0] = '\0';
}

// ---- standard input and output, and the data chunk's declared length

static int IsStandardStream(const char *name) {
    return name && !strcmp(name, "-");
}

// Where the copy of standard input and the output for standard output are kept meanwhile.
static void StandInPath(const char *name, char *out) {
    const char *folder = getenv("TMPDIR");
    if (!folder || !*folder || !DirectoryExists(folder)) folder = "/tmp";
    snprintf(out, kPathCapacity, "%s/%s", folder, name);
}

// The reader needs a file it can seek in: standard input is copied to one first (as a whole, so
// the render sees the stream's real length whatever its header says).
static int SpoolStandardInput(Options *o) {
    char base[kPathCapacity];
    StandInPath("zorvane-render-stdin.wav", base);
    if (!MakeTempName(base, spoolPath)) return Fail("-", "no temporary name for standard input");
    int fd = open(spoolPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        spoolPath[0] = '\0';
        return Fail("-", "standard input cannot be kept in a temporary file");
    }
    char buffer[65536];
    int ok = 1;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t at = 0; ok && at < n;) {
            ssize_t put = write(fd, buffer + at, static_cast<size_t>(n - at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = 0;
            at += put > 0 ? put : 0;
        }
        if (!ok) break;
    }
    if (close(fd) != 0) ok = 0;
    if (!ok) return Fail("-", "standard input cannot be read into a temporary file");
    o->readPath = spoolPath;
    return 0;
}

static void RemoveSpool() {
    if (spoolPath[0]) unlink(spoolPath);
    spoolPath[0] = '\0';
}

// The finished file goes to standard output; its name is gone before the first byte is written.
static int CopyToStandardOutput(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    unlink(path);
    if (fd < 0) return 0;
    char buffer[65536];
    int ok = 1;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t at = 0; ok && at < n;) {
            ssize_t put = write(STDOUT_FILENO, buffer + at, static_cast<size_t>(n - at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = 0;
            at += put > 0 ? put : 0;
        }
        if (!ok) break;
    }
    close(fd);
    return ok;
}

// Sizes a writer leaves when it cannot seek back to fill them in (0xFFFFFFFF, and sox's
// 0x7FFFF000 for a pipe): the audio runs to the end of the stream.
static int IsStreamingSize(uint32_t bytes) {
    return bytes == 0xFFFFFFFFu || bytes == 0x7FFFF000u;
}

// The reader stops at the end of the file whatever the data chunk declares. Fewer frames than
// declared: a warning, or with --strict an error. A declared size of 0 with audio behind it (a
// writer that never came back to the header) is read to the end of the file, with a warning.
static int CheckDeclaredLength(WaveFile *in, const Options &o) {
    const uint32_t declared = GetLe32(in->dataChunk + 4);
    const uint32_t held = in->dataEnd - in->dataStart;
    char reason[160];
    if (declared == 0) {
        struct stat st;
        if (stat(o.readPath, &st) != 0 || static_cast<uint64_t>(st.st_size) <= in->dataStart)
            return 0;
        const uint64_t end = static_cast<uint64_t>(st.st_size);
        in->dataEnd = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
        snprintf(reason, sizeof reason, "the data chunk declares no audio, but %u frames follow it",
                 (in->dataEnd - in->dataStart) / 4);
    } else if (held < declared && !IsStreamingSize(declared)) {
        snprintf(reason, sizeof reason, "premature end of the data chunk: %u of %u frames",
                 held / 4, declared / 4);
    } else {
        return 0;
    }
    if (o.strict) return Fail(o.input, reason);
    fprintf(stderr, "zorvane-render: %s: warning: %s\n", o.input, reason);
    return 0;
}

static int Render(const Options &o) {
    const int toStdout = IsStandardStream(o.output);
    char target[kPathCapacity]; // the name the finished file takes
    if (toStdout)
        StandInPath("zorvane-render-stdout.wav", target);
    else
        snprintf(target, sizeof target, "%s", o.output);
    struct stat inSt, outSt;
    if (!toStdout && stat(o.output, &outSt) == 0) {
        if (S_ISDIR(outSt.st_mode)) return Fail(o.output, "is a folder");
        if (stat(o.readPath, &inSt) == 0 && inSt.st_dev == outSt.st_dev &&
            inSt.st_ino == outSt.st_ino)
            return Fail(o.output, "is the input file itself; choose another output name");
    }
    if (strlen(o.output) >= static_cast<size_t>(kPathCapacity))
        return Fail(o.output, "path is too long");
    char folder[kPathCapacity];
    snprintf(folder, sizeof folder, "%s", target);
    char *slash = strrchr(folder, kPathSeparator);
    if (slash) slash[slash == folder ? 1 : 0] = '\0';
    if (slash && !DirectoryExists(folder)) return Fail(o.output, "its folder does not exist");
    if (!MakeTempName(target, tempPath)) {
        tempPath[0] = '\0';
        return Fail(o.output, "no temporary name fits beside it (path too long)");
    }

    messages.text[0] = '\0';
    messages.allowCreate = 0;
    WaveFile *in = WaveFileOpenReader(o.readPath, nullptr);
    if (!in) {
        tempPath[0] = '\0';
        char reason[600];
        snprintf(reason, sizeof reason, "refused by the WAV reader: %s",
                 messages.text[0] ? messages.text : "cannot be opened");
        return Fail(o.input, reason);
    }
    if (int rc = CheckDeclaredLength(in, o)) {
        WaveFileClose(in, nullptr);
        tempPath[0] = '\0';
        return rc;
    }

    messages.text[0] = '\0';
    messages.allowCreate = 1;
    WaveFile *out = WaveFileOpenOutput(tempPath, nullptr);
    messages.allowCreate = 0;
    if (!out) {
        WaveFileClose(in, nullptr);
        RemoveTemp();
        char reason[600];
        snprintf(reason, sizeof reason, "cannot be written: %s",
                 messages.text[0] ? messages.text : "the output file cannot be created");
        return Fail(o.output, reason);
    }

    const uint32_t audioBytes = in->dataEnd - in->dataStart;
    const uint32_t totalBlocks = audioBytes / kBlockBytes + (audioBytes % kBlockBytes ? 1 : 0);
    const int progress = !o.quiet && isatty(STDERR_FILENO);
    if (o.report && !ReportBegin(sampleRate)) {
        WaveFileClose(in, nullptr);
        WaveFileClose(out, nullptr);
        RemoveTemp();
        return kExitFailure;
    }
    if (o.report) MeterFeedSetSink(ReadLimiter, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // After each chunk: the progress bar, and the disk's write-back started on what the chunks
    // before wrote, so the closing fsync waits for a little instead of the whole file.
    struct Written {
        uint32_t total;
        int draw;
        int fd;           // the temporary output, for the write-back; -1 without it
        off_t base;       // offset of the first block
        uint32_t started; // blocks whose write-back has been started
    } written = {totalBlocks, progress, open(tempPath, O_RDONLY | O_CLOEXEC),
                 static_cast<off_t>(out->position), 0};
    auto afterChunk = [](void *user, uint32_t done) {
        Written *w = static_cast<Written *>(user);
        if (w->draw) DrawProgress(done, w->total);
        if (w->fd >= 0 && done - w->started >= kWriteBackBlocks) {
            // Only a hint: a failure leaves the work to the fsync.
            sync_file_range(w->fd, w->base + off_t{w->started} * kBlockBytes,
                            off_t{done - w->started} * kBlockBytes, SYNC_FILE_RANGE_WRITE);
            w->started = done;
        }
    };
    // The report sees each block as read and as written, with whether the limiter acted in it.
    auto observe = [](void *, const AudioBlock *input, int inFrames, const AudioBlock *output) {
        ReportAddBlock(input->samples, inFrames, output->samples, kBlockFrames, blockLimited);
    };
    RenderSetObserver(o.report ? +observe : nullptr, nullptr);
    const RenderResult result =
        RenderBlocks(in, out, o.threads, &programLock, +afterChunk, &written);
    if (written.fd >= 0) close(written.fd);
    RenderSetObserver(nullptr, nullptr);
    const uint32_t blocks = result.blocks;
    const int failed = result.failed;
    const int shortInput = !failed && in->position < in->dataEnd;
    LoudnessReport report = {};
    if (o.report) {
        MeterFeedSetSink(nullptr, nullptr);
        ReportEnd(&report);
    }
    if (progress) {
        DrawProgress(blocks, blocks);
        fputc('\n', stderr);
    }
    WaveFileClose(in, nullptr);

    messages.text[0] = '\0';
    if (!WaveFileClose(out, nullptr) || failed) {
        RemoveTemp();
        char reason[600];
        snprintf(reason, sizeof reason, "cannot be written: %s",
                 failed ? "a block could not be written (is the disk full?)" : messages.text);
        return Fail(o.output, reason);
    }
    // The finished file reaches the disk before it takes OUTPUT's name.
    int fd = open(tempPath, O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    if (toStdout) {
        const int copied = CopyToStandardOutput(tempPath);
        tempPath[0] = '\0';
        if (!copied) return Fail(o.output, "standard output cannot be written");
    } else if (rename(tempPath, o.output) != 0) {
        char reason[300];
        snprintf(reason, sizeof reason, "cannot be written: %s", strerror(errno));
        RemoveTemp();
        return Fail(o.output, reason);
    }
    tempPath[0] = '\0';
    // With the audio on standard output the report cannot share it: it goes to standard error.
    if (o.report) ReportPrint(toStdout ? stderr : stdout, o.report, report, o.input, o.output);

    if (shortInput)
        fprintf(stderr,
                "zorvane-render: %s: warning: the audio ends before its data chunk's size\n",
                o.input);
    if (!o.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double frames = static_cast<double>(blocks) * kBlockFrames;
        const double audioSeconds = frames / sampleRate;
        fprintf(stderr,
                "zorvane-render: %s: %u frames, %.2f s of audio at %d Hz in %.3f s (%.1f times "
                "real time)\n",
                o.output, blocks * static_cast<uint32_t>(kBlockFrames), audioSeconds, sampleRate,
                seconds, seconds > 0 ? audioSeconds / seconds : 0.0);
    }
    return 0;
}

int main(int argc, char **argv) {
    Options o;
    int exitCode = 0;
    if (!ParseOptions(argc, argv, &o, &exitCode)) return exitCode;

    MessageBoxSetHook(RecordMessage, &messages);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, OnSignal);

    // The program's rate: --rate, else the input's byte rate / 4.
    sampleRate = o.rate ? o.rate : 44100;
    if (o.input) {
        o.readPath = o.input;
        if (IsStandardStream(o.input)) {
            atexit(RemoveSpool);
            if (int rc = SpoolStandardInput(&o)) return rc;
        } else if (int rc = CheckRegularFile(o.input, "the input")) {
            return rc;
        }
        if (!o.rate) {
            char reason[200] = "";
            sampleRate = InputRate(o.readPath, reason, sizeof reason);
            if (!sampleRate) return Fail(o.input, reason);
        }
    }
    if (o.settings) {
        if (int rc = CheckRegularFile(o.settings, "the settings file")) return rc;
        // The INI store reads nothing from a file this large; say so rather than load defaults.
        struct stat st;
        if (stat(o.settings, &st) == 0 && st.st_size > kProfileMaxBytes)
            return Fail(o.settings, "the settings file is too large to be one (over 64 MB)");
    }

    // Start-up as the program runs it: panels, switches and EQ sections, then the settings
    // selector's load (or, without a file, the selection of the remembered EQ section). An empty
    // configuration path makes the WAV module read only its defaults; nothing is written.
    WaveFileInit(nullptr, &programLock, "", kRenderChunkBytes, &sampleRate);
    SettingsOfflineStart(&processingParameters, &programLock, &sampleRate, o.section);
    if (o.settings)
        SettingsOfflineLoad(o.settings);
    else
        SettingsOfflineSelectSection(-1);

    if (o.printParameters) PrintParameters(&processingParameters);
    if (!o.input) return 0;
    return Render(o);
}
