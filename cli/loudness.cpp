// Loudness figures by libebur128 (ITU-R BS.1770 / EBU R128), fed in the same pass as the
// rendering so the report costs no second read of either file. The meters run on threads of their
// own beside the rendering: per side one for loudness, range and sample peak, and one per channel
// for the true peak (its four-times oversampling costs more than the whole chain does).
#include "cli/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "dsp/processor.h"

namespace {

constexpr double kGatingBlockSeconds = 0.4; // below this no integrated loudness exists
constexpr double kRangeWindowSeconds = 3.0; // below this no loudness range exists
constexpr int kRingBlocks = 64;             // blocks the renderer may run ahead of the meters
constexpr int kWakeBlocks = 8;              // the meters are woken for this many new blocks
constexpr int kTasks = 6;                   // per side: loudness, true peak left, true peak right

struct Slot {
    int16_t samples[2][2 * kBlockFrames]; // input as read, output as written
    int frames[2];
};

struct MeterTask {
    ebur128_state *state;
    int side, channel; // channel -1: the stereo loudness meter
    uint64_t next;     // the next block it reads
    std::thread thread;
};

// Module state: the renderer handles one file per run.
Slot ring[kRingBlocks];
MeterTask tasks[kTasks];
std::mutex ringLock;
std::condition_variable dataReady, spaceFree;
uint64_t produced;
bool finished;
int meterRate = 44100;
uint64_t sideFrames[2];
uint32_t blockCount, limitingCount;

double Db(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -INFINITY;
}

void Measure(MeterTask *t, const Slot &slot) {
    const int n = slot.frames[t->side];
    if (n <= 0) return;
    const int16_t *frames = slot.samples[t->side];
    if (t->channel < 0) {
        ebur128_add_frames_short(t->state, frames, static_cast<size_t>(n));
        return;
    }
    int16_t mono[kBlockFrames];
    for (int i = 0; i < n; i++)
        mono[i] = frames[2 * i + t->channel];
    ebur128_add_frames_short(t->state, mono, static_cast<size_t>(n));
}

void RunTask(MeterTask *t) {
    for (;;) {
        uint64_t upTo;
        {
            std::unique_lock<std::mutex> hold(ringLock);
            dataReady.wait(hold, [t] { return t->next < produced || finished; });
            if (t->next == produced) return; // finished and all read
            upTo = produced;
        }
        for (uint64_t b = t->next; b < upTo; b++)
            Measure(t, ring[b % kRingBlocks]);
        {
            std::lock_guard<std::mutex> hold(ringLock);
            t->next = upTo;
        }
        spaceFree.notify_one();
    }
}

uint64_t SlowestTask() {
    uint64_t slowest = produced;
    for (const MeterTask &t : tasks)
        slowest = std::min(slowest, t.next);
    return slowest;
}

void DestroyAll() {
    for (MeterTask &t : tasks)
        if (t.state) ebur128_destroy(&t.state);
}

LoudnessFigures Read(int side) {
    LoudnessFigures f = {NAN, NAN, NAN, NAN, 0};
    f.seconds = static_cast<double>(sideFrames[side]) / meterRate;
    double truePeak = 0, samplePeak = 0, v = 0;
    for (MeterTask &t : tasks) {
        if (t.side != side || !t.state) continue;
        if (t.channel >= 0) {
            if (ebur128_true_peak(t.state, 0, &v) == EBUR128_SUCCESS)
                truePeak = std::fmax(truePeak, v);
            continue;
        }
        for (unsigned ch = 0; ch < 2; ch++)
            if (ebur128_sample_peak(t.state, ch, &v) == EBUR128_SUCCESS)
                samplePeak = std::fmax(samplePeak, v);
        if (f.seconds >= kGatingBlockSeconds &&
            ebur128_loudness_global(t.state, &v) == EBUR128_SUCCESS)
            f.integrated = std::isfinite(v) ? v : -INFINITY; // no block above the gate: silence
        if (f.seconds >= kRangeWindowSeconds && std::isfinite(f.integrated) &&
            ebur128_loudness_range(t.state, &v) == EBUR128_SUCCESS)
            f.range = v;
    }
    f.truePeak = Db(truePeak);
    f.samplePeak = Db(samplePeak);
    return f;
}

// Text: one decimal, "-inf" for silence, the reason for a figure that does not exist.
void Text(FILE *f, const char *label, double v, const char *unit, const char *missing) {
    if (std::isnan(v))
        fprintf(f, "  %-18s %s\n", label, missing);
    else if (std::isinf(v))
        fprintf(f, "  %-18s -inf %s\n", label, unit);
    else
        fprintf(f, "  %-18s %.1f %s\n", label, v, unit);
}

// JSON: a figure that does not exist, and minus infinity, are null (JSON has no infinity).
void Json(FILE *f, const char *key, double v, const char *tail) {
    if (std::isfinite(v))
        fprintf(f, "\"%s\":%.2f%s", key, v, tail);
    else
        fprintf(f, "\"%s\":null%s", key, tail);
}

void JsonString(FILE *f, const char *s) {
    fputc('"', f);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p == '"' || *p == '\\')
            fprintf(f, "\\%c", *p);
        else if (*p < 0x20)
            fprintf(f, "\\u%04x", *p);
        else
            fputc(*p, f);
    }
    fputc('"', f);
}

void TextSide(FILE *f, const char *title, const char *path, const LoudnessFigures &s) {
    fprintf(f, "%s: %s (%.2f s)\n", title, path, s.seconds);
    const char *integrated =
        s.seconds < kGatingBlockSeconds ? "none (under 400 ms of audio)" : "none";
    const char *range = s.seconds < kRangeWindowSeconds ? "none (under 3 s of audio)"
                                                        : "none (no audio above the gate)";
    Text(f, "Integrated", s.integrated, "LUFS", integrated);
    Text(f, "Loudness range", s.range, "LU", range);
    Text(f, "True peak", s.truePeak, "dBTP", "none");
    Text(f, "Sample peak", s.samplePeak, "dBFS", "none");
}

void JsonSide(FILE *f, const char *key, const char *path, const LoudnessFigures &s) {
    fprintf(f, "\"%s\":{\"file\":", key);
    JsonString(f, path);
    fprintf(f, ",\"seconds\":%.3f,", s.seconds);
    Json(f, "integrated_lufs", s.integrated, ",");
    Json(f, "range_lu", s.range, ",");
    Json(f, "true_peak_dbtp", s.truePeak, ",");
    Json(f, "sample_peak_dbfs", s.samplePeak, "}");
}

} // namespace

int ReportBegin(int rate) {
    meterRate = rate;
    blockCount = limitingCount = 0;
    produced = 0;
    finished = false;
    sideFrames[0] = sideFrames[1] = 0;
    for (int i = 0; i < kTasks; i++) {
        MeterTask &t = tasks[i];
        t.side = i / 3;
        t.channel = i % 3 - 1;
        t.next = 0;
        t.state = t.channel < 0
                      ? ebur128_init(2, static_cast<unsigned long>(rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK)
                      : ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
        if (!t.state) {
            fprintf(stderr, "zorvane-render: the loudness meter cannot be made (out of memory)\n");
            DestroyAll();
            return 0;
        }
    }
    int started = 0;
    try {
        for (; started < kTasks; started++)
            tasks[started].thread = std::thread(RunTask, &tasks[started]);
    } catch (const std::system_error &) {
        fprintf(stderr, "zorvane-render: the loudness meter cannot start its threads\n");
        {
            std::lock_guard<std::mutex> hold(ringLock);
            finished = true;
        }
        dataReady.notify_all();
        for (int i = 0; i < started; i++)
            tasks[i].thread.join();
        DestroyAll();
        return 0;
    }
    return 1;
}

void ReportAddBlock(const int16_t *in, int inFrames, const int16_t *out, int outFrames,
                    int limiting) {
    blockCount++;
    limitingCount += limiting ? 1 : 0;
    {
        std::unique_lock<std::mutex> hold(ringLock);
        spaceFree.wait(hold, [] { return produced - SlowestTask() < kRingBlocks; });
    }
    // The slot is free: every meter has read past it, and none reads ahead of `produced`.
    Slot &slot = ring[produced % kRingBlocks];
    slot.frames[0] = inFrames;
    slot.frames[1] = outFrames;
    memcpy(slot.samples[0], in, sizeof(int16_t) * 2 * static_cast<size_t>(inFrames));
    memcpy(slot.samples[1], out, sizeof(int16_t) * 2 * static_cast<size_t>(outFrames));
    sideFrames[0] += static_cast<uint64_t>(inFrames);
    sideFrames[1] += static_cast<uint64_t>(outFrames);
    bool wake;
    {
        std::lock_guard<std::mutex> hold(ringLock);
        produced++;
        wake = produced % kWakeBlocks == 0;
    }
    if (wake) dataReady.notify_all(); // in batches: a wake-up per block costs more than it saves
}

void ReportEnd(LoudnessReport *report) {
    {
        std::lock_guard<std::mutex> hold(ringLock);
        finished = true;
    }
    dataReady.notify_all();
    for (MeterTask &t : tasks)
        t.thread.join();
    report->input = Read(0);
    report->output = Read(1);
    report->blocks = blockCount;
    report->limitingBlocks = limitingCount;
    DestroyAll();
}

void ReportPrint(FILE *f, ReportFormat format, const LoudnessReport &r, const char *input,
                 const char *output) {
    const double share = r.blocks ? 100.0 * static_cast<double>(r.limitingBlocks) / r.blocks : 0.0;
    if (format == ReportJson) {
        fputc('{', f);
        JsonSide(f, "input", input, r.input);
        fputc(',', f);
        JsonSide(f, "output", output, r.output);
        fprintf(f, ",\"blocks\":%u,\"limiting_blocks\":%u,\"limiting_percent\":%.2f}\n", r.blocks,
                r.limitingBlocks, share);
    } else {
        TextSide(f, "Input", input, r.input);
        TextSide(f, "Output", output, r.output);
        fprintf(f, "  %-18s %.1f %% of time (%u of %u blocks)\n", "Limiting", share,
                r.limitingBlocks, r.blocks);
    }
    fflush(f);
}
