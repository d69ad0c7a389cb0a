// Looks at a recording of the live tone (raw 16-bit stereo, as sox writes it from the WAV) beside
// the offline render of the same tone: its length, the gaps of digital silence after its start,
// each channel's frequency by interpolated zero crossings, and each channel's level, half a second
// at a time, against the render's at the same time since the tone reached the chain (the take
// begins ARM-MS after that). Prints every figure, then one line per failed check; exit 1 if any.
// usage: zrv-tone-check RATE LEFT-HZ RIGHT-HZ SOURCE-DBFS TAKE-MS LENGTH-TOL-MS ARM-MS
//                       MAX-GAP-MS LEVEL-TOL-DB TAKE.raw RENDER.raw  (SOURCE-DBFS: the sine's peak)
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

constexpr double kFrequencyToleranceHz = 0.5;
constexpr double kSkipSeconds = 0.1;   // the chain's own start in the render
constexpr double kWindowSeconds = 0.5; // the level is followed in windows this long
constexpr double kRaisedDb = 6.0;      // the chain lifts a quiet tone by at least this much

struct Audio {
    std::vector<int16_t> samples; // interleaved left, right
    size_t frames = 0;
};

static int Load(const char *path, Audio *a) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return 0;
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof buffer[0], 4096, f)) > 0)
        a->samples.insert(a->samples.end(), buffer, buffer + n);
    std::fclose(f);
    a->frames = a->samples.size() / 2;
    return 1;
}

static int16_t At(const Audio &a, size_t frame, int channel) {
    return a.samples[2 * frame + size_t(channel)];
}

static size_t FirstSound(const Audio &a) {
    for (size_t i = 0; i < a.frames; i++)
        if (At(a, i, 0) || At(a, i, 1)) return i;
    return a.frames;
}

// The longest run of frames with both channels zero, from `from` to the end.
static size_t LongestSilence(const Audio &a, size_t from) {
    size_t longest = 0, run = 0;
    for (size_t i = from; i < a.frames; i++) {
        run = (At(a, i, 0) || At(a, i, 1)) ? 0 : run + 1;
        if (run > longest) longest = run;
    }
    return longest;
}

// Rising zero crossings, each placed between its two samples: cycles over the time they span.
static double Frequency(const Audio &a, size_t from, size_t to, int channel, double rate) {
    double first = -1, last = -1;
    long crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        int prev = At(a, i - 1, channel), cur = At(a, i, channel);
        if (prev < 0 && cur >= 0) {
            double t = double(i - 1) + double(-prev) / double(cur - prev);
            if (first < 0) first = t;
            last = t;
            crossings++;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * rate / (last - first);
}

// The frequency window by window: a few lost capture frames shift the phase in one window only.
// Gives the median; counts the windows off by more than the tolerance.
static double WindowedFrequency(const Audio &a, size_t from, int channel, double rate, double hz,
                                int *windows, int *off) {
    const size_t window = size_t(kWindowSeconds * rate);
    std::vector<double> f;
    *off = 0;
    for (size_t i = from; i + window <= a.frames; i += window) {
        f.push_back(Frequency(a, i, i + window, channel, rate));
        if (std::fabs(f.back() - hz) > kFrequencyToleranceHz) ++*off;
    }
    *windows = int(f.size());
    if (f.empty()) return 0;
    std::sort(f.begin(), f.end());
    return f[f.size() / 2];
}

static double RmsDbfs(const Audio &a, size_t from, size_t to, int channel) {
    if (to <= from) return -INFINITY;
    double sum = 0;
    for (size_t i = from; i < to; i++) {
        double x = At(a, i, channel) / 32768.0;
        sum += x * x;
    }
    return 10.0 * std::log10(sum / double(to - from) + 1e-300);
}

static const char *const kSide[2] = {"left", "right"};

struct Checks {
    int failures = 0;
    void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

void Checks::Fail(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("tone_check: FAILED: %s\n", text);
    failures++;
}

// Level windows of the take against the render's windows armSeconds later; prints both rows.
static void CompareLevels(const Audio &take, const Audio &render, double rate, double armSeconds,
                          double tolerance, double sourceRms, Checks *checks) {
    const size_t window = size_t(kWindowSeconds * rate);
    const size_t offset = size_t(armSeconds * rate);
    for (int c = 0; c < 2; c++) {
        double worst = 0, last = -INFINITY;
        int compared = 0;
        std::printf("tone_check: %s level every %.1f s (dBFS RMS), take / render:", kSide[c],
                    kWindowSeconds);
        for (size_t i = 0; i + window <= take.frames && offset + i + window <= render.frames;
             i += window) {
            double level = RmsDbfs(take, i, i + window, c);
            double levelRef = RmsDbfs(render, offset + i, offset + i + window, c);
            std::printf(" %.2f/%.2f", level, levelRef);
            if (std::fabs(level - levelRef) > std::fabs(worst)) worst = level - levelRef;
            last = level;
            compared++;
        }
        std::printf("\ntone_check: %s: %d windows, largest difference %+.2f dB (allowed %.1f); "
                    "source %.2f dBFS RMS\n",
                    kSide[c], compared, worst, tolerance, sourceRms);
        if (compared < 2) checks->Fail("%s: too short to follow the level", kSide[c]);
        if (std::fabs(worst) > tolerance)
            checks->Fail("%s level differs from the render's by %+.2f dB", kSide[c], worst);
        if (!(last > sourceRms + kRaisedDb))
            checks->Fail("%s level %.2f dBFS is not raised %.0f dB above the source's %.2f",
                         kSide[c], last, kRaisedDb, sourceRms);
    }
}

int main(int argc, char **argv) {
    if (argc != 12) {
        std::fprintf(stderr, "usage: zrv-tone-check RATE LEFT-HZ RIGHT-HZ SOURCE-DBFS TAKE-MS "
                             "LENGTH-TOL-MS ARM-MS MAX-GAP-MS LEVEL-TOL-DB TAKE.raw RENDER.raw\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const double hz[2] = {std::atof(argv[2]), std::atof(argv[3])};
    const double sourceRms = std::atof(argv[4]) - 10.0 * std::log10(2.0); // a sine's RMS
    const double takeMs = std::atof(argv[5]), lengthToleranceMs = std::atof(argv[6]);
    const double armSeconds = std::atof(argv[7]) / 1000.0, maxGapMs = std::atof(argv[8]);
    const double levelTolerance = std::atof(argv[9]);
    Audio take, render;
    if (!(rate > 0) || !Load(argv[10], &take) || !Load(argv[11], &render)) {
        std::fprintf(stderr, "tone_check: cannot read %s or %s\n", argv[10], argv[11]);
        return 2;
    }
    Checks checks;

    const double ms = 1000.0 * double(take.frames) / rate;
    std::printf("tone_check: take of %zu frames (%.0f ms); %.0f ms between the clicks, allowed "
                "%.0f ms either way\n",
                take.frames, ms, takeMs, lengthToleranceMs);
    if (std::fabs(ms - takeMs) > lengthToleranceMs)
        checks.Fail("the take lasts %.0f ms, not %.0f ms", ms, takeMs);
    const size_t start = FirstSound(take);
    if (start == take.frames) {
        checks.Fail("the take is digital silence throughout");
        return 1;
    }
    const size_t gap = LongestSilence(take, start);
    const double startMs = 1000.0 * double(start) / rate, gapMs = 1000.0 * double(gap) / rate;
    std::printf("tone_check: sound from frame %zu (%.1f ms); longest digital silence after it "
                "%zu frames (%.1f ms); allowed %.0f ms\n",
                start, startMs, gap, gapMs, maxGapMs);
    if (startMs > maxGapMs) checks.Fail("%.1f ms of digital silence at the start", startMs);
    if (gapMs > maxGapMs) checks.Fail("a dropout: %.1f ms of digital silence", gapMs);

    for (int c = 0; c < 2; c++) {
        int windows, off;
        double f = WindowedFrequency(take, start, c, rate, hz[c], &windows, &off);
        double whole = Frequency(take, start, take.frames, c, rate);
        double fRef = Frequency(render, size_t(kSkipSeconds * rate), render.frames, c, rate);
        std::printf("tone_check: %s: %.3f Hz over the take, median of %d windows %.3f Hz, %d "
                    "windows off by over %.1f Hz (render %.3f Hz, source %g Hz)\n",
                    kSide[c], whole, windows, f, off, kFrequencyToleranceHz, fRef, hz[c]);
        if (windows < 2 || std::fabs(f - hz[c]) > kFrequencyToleranceHz)
            checks.Fail("%s frequency %.3f Hz, not %g Hz", kSide[c], f, hz[c]);
    }
    CompareLevels(take, render, rate, armSeconds, levelTolerance, sourceRms, &checks);
    return checks.failures ? 1 : 0;
}
