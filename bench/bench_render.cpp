// zorvane-render on a 60-second file, run as a user runs it (a separate process, --quiet), on
// one thread and on four, with the loudness report, and beside the sox and ffmpeg chains for the
// same job. The file is made from the shared test music, looped to 60 s at 44100 Hz. "x_realtime"
// is seconds of audio rendered per second of wall time, including start-up and file input and
// output.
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

// One folder with the 60-second input for every benchmark of the run.
const std::string &Input() {
    static std::string in;
    if (!in.empty()) return in;
    static char dir[] = "/tmp/zrv-bench-render-XXXXXX";
    if (!mkdtemp(dir)) return in;
    const std::string path = std::string(dir) + "/in60s.wav";
    if (MakeInput(path)) in = path;
    atexit([] { // the folder goes when the run ends
        for (const char *name : {"/in60s.wav", "/out.wav", "/sox.wav", "/ff.wav"})
            unlink((std::string(dir) + name).c_str());
        rmdir(dir);
    });
    return in;
}

std::string Folder() {
    const std::string &in = Input();
    return in.substr(0, in.rfind('/'));
}

// Runs command once per iteration; x_realtime as above.
void RunCommand(benchmark::State &state, const std::string &cmd) {
    for (auto _ : state) {
        const int rc = system(cmd.c_str());
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            break;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// The renderer with --threads range(0).
void BM_Render60s(benchmark::State &state) {
    const std::string renderer = RendererPath();
    if (access(renderer.c_str(), X_OK) != 0) {
        state.SkipWithError(("no renderer at " + renderer).c_str());
        return;
    }
    if (Input().empty()) {
        state.SkipWithError("cannot make the 60-second input (test data missing?)");
        return;
    }
    RunCommand(state, "'" + renderer + "' --quiet --threads " + std::to_string(state.range(0)) +
                          " '" + Input() + "' '" + Folder() + "/out.wav'");
}
BENCHMARK(BM_Render60s)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the loudness report (to standard output, discarded): both files are measured in
// the same pass, on the meters' own threads; compare with BM_Render60s/1.
void BM_Render60sReport(benchmark::State &state) {
    const std::string renderer = RendererPath();
    if (access(renderer.c_str(), X_OK) != 0 || Input().empty()) {
        state.SkipWithError("no renderer or no input");
        return;
    }
    RunCommand(state, "'" + renderer + "' --quiet --report=json '" + Input() + "' '" + Folder() +
                          "/out.wav' >/dev/null");
}
BENCHMARK(BM_Render60sReport)->Unit(benchmark::kMillisecond)->UseRealTime();

bool Installed(const char *tool) {
    return system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// The chains a user would build from sox and from ffmpeg for the same job (the ones
// scripts/bench-peers.sh runs), so that the ratio is measured in the same run.
void BM_Sox60s(benchmark::State &state) {
    if (!Installed("sox") || Input().empty()) {
        state.SkipWithError("sox not installed (or no input): skipped");
        return;
    }
    RunCommand(state, "sox -V1 '" + Input() + "' '" + Folder() +
                          "/sox.wav' highpass 20 equalizer 100 1q 3 equalizer 1000 1q -2 "
                          "equalizer 8000 1q 2 mcompand '0.005,0.1 -47,-40,-34,-34,-17,-33,0,0' "
                          "100 '0.003,0.05 -47,-40,-34,-34,-17,-33,0,0' 1000 '0.000625,0.0125 "
                          "-47,-40,-34,-34,-15,-33,0,0' 5000 '0.0001,0.025 "
                          "-47,-40,-34,-34,-31,-31,0,0' gain -n -1");
}
BENCHMARK(BM_Sox60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ffmpeg60s(benchmark::State &state) {
    if (!Installed("ffmpeg") || Input().empty()) {
        state.SkipWithError("ffmpeg not installed (or no input): skipped");
        return;
    }
    RunCommand(state, "ffmpeg -v error -y -i '" + Input() +
                          "' -af 'equalizer=f=100:t=q:w=1:g=3,equalizer=f=1000:t=q:w=1:g=-2,"
                          "equalizer=f=8000:t=q:w=1:g=2,mcompand,alimiter=limit=0.9' "
                          "-c:a pcm_s16le '" +
                          Folder() + "/ff.wav'");
}
BENCHMARK(BM_Ffmpeg60s)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
