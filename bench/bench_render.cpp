// zorvane-render on a 60-second file, run as a user runs it (a separate process, --quiet), without
// and with the loudness report. The
// file is made from the shared test music, looped to 60 s at 44100 Hz. "x_realtime" is seconds
// of audio rendered per second of wall time, including start-up and file input and output.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_audio.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

// The renderer of the same build: <build>/cli/zorvane-render beside <build>/bench/.
std::string RendererPath() {
    if (const char *env = getenv("ZRV_RENDER")) return env;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/cli/zorvane-render";
}

void PutU32(FILE *f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, f);
}
void PutU16(FILE *f, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    fwrite(b, 1, 2, f);
}

// 60 s of the music, looped, as a plain 16-bit stereo WAV file.
bool MakeInput(const std::string &path) {
    const std::vector<int16_t> music =
        BenchLoadSamples(BenchTestData() + "/audio/music_electronic_drums_44k.wav");
    if (music.empty()) return false;
    const uint32_t samples = 2u * kRate * kSeconds, bytes = samples * 2;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite("RIFF", 1, 4, f);
    PutU32(f, 36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    PutU32(f, 16);
    PutU16(f, 1);
    PutU16(f, 2);
    PutU32(f, kRate);
    PutU32(f, kRate * 4);
    PutU16(f, 4);
    PutU16(f, 16);
    fwrite("data", 1, 4, f);
    PutU32(f, bytes);
    for (uint32_t done = 0; done < samples;) {
        const uint32_t n = std::min<uint32_t>(samples - done, uint32_t(music.size()));
        fwrite(music.data(), 2, n, f);
        done += n;
    }
    return fclose(f) == 0;
}

void BM_Render60s(benchmark::State &state) {
    const std::string renderer = RendererPath();
    if (access(renderer.c_str(), X_OK) != 0) {
        state.SkipWithError(("no renderer at " + renderer).c_str());
        return;
    }
    char dir[] = "/tmp/zrv-bench-render-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string in = std::string(dir) + "/in60s.wav", out = std::string(dir) + "/out.wav";
    if (!MakeInput(in)) {
        state.SkipWithError("cannot make the 60-second input (test data missing?)");
        return;
    }
    // Argument 1: with the loudness report (to standard output, discarded), which measures both
    // files in the same pass.
    const std::string report = state.range(0) ? " --report=json" : "";
    const std::string cmd =
        "'" + renderer + "' --quiet" + report + " '" + in + "' '" + out + "' >/dev/null";
    for (auto _ : state) {
        const int rc = system(cmd.c_str());
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
            state.SkipWithError("the renderer failed");
            break;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
}
BENCHMARK(BM_Render60s)
    ->ArgName("report")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
