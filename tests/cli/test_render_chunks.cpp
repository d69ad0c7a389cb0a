// zorvane-render's chunked reads and writes and its pipeline of threads: inputs on either side
// of a chunk's length, and inputs whose data chunk claims more audio than the file holds (the
// WAV reader ends the audio where the file ends), give the blocks the chain gives in-process,
// at every thread count and instruction-set level.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/params.h"
#include "dsp/processor.h"
#include "settings/offline.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace {

// Little-endian 16-bit stereo WAV at 44100 Hz whose data chunk says `claimed` bytes.
std::string WavBytes(const std::vector<int16_t> &samples, uint32_t claimed) {
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string s = "RIFF" + u32(36 + claimed) + "WAVEfmt " + u32(16) + u16(1) + u16(2) +
                    u32(44100) + u32(176400) + u16(4) + u16(16) + "data" + u32(claimed);
    s.append(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
    return s;
}

// The chain in-process from start-up state over `blocks` zero-padded blocks of in, in a child
// so that this process's chain state stays fresh; the processed bytes.
std::string Expected(const std::vector<int16_t> &in, size_t blocks, const std::string &dir) {
    const std::string path = dir + "/expected.raw";
    const pid_t pid = fork();
    if (pid == 0) {
        static CriticalSection lock;
        static int fs = 44100;
        SettingsOfflineStart(&processingParameters, &lock, &fs, 0);
        SettingsOfflineSelectSection(-1);
        std::string out;
        AudioBlock block;
        for (size_t b = 0; b < blocks; b++) {
            memset(&block, 0, sizeof block);
            const size_t at = b * 2 * kBlockFrames;
            if (at < in.size())
                memcpy(block.samples, in.data() + at,
                       std::min(in.size() - at, size_t{2 * kBlockFrames}) * 2);
            ProcessBlock(&block);
            out.append(reinterpret_cast<const char *>(block.samples), sizeof block.samples);
        }
        FILE *f = fopen(path.c_str(), "wb");
        const bool ok = f && fwrite(out.data(), 1, out.size(), f) == out.size();
        if (f) fclose(f);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return GetFile(path);
}

int Shell(const std::string &command) {
    const int rc = system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(RenderChunks, EveryLengthThreadCountAndLevel) {
    const std::string dir = FreshTestDir();
    constexpr size_t kChunkFrames = 64 * kBlockFrames; // the renderer's chunk
    const struct {
        const char *what;
        size_t frames;        // frames in the file
        size_t claimedFrames; // frames the data chunk says
        size_t blocks;        // blocks the output holds
    } cases[] = {
        {"empty", 0, 0, 0},
        {"one frame", 1, 1, 1},
        {"one chunk", kChunkFrames, kChunkFrames, 64},
        {"a chunk and a frame", kChunkFrames + 1, kChunkFrames + 1, 65},
        {"three chunks less a frame", 3 * kChunkFrames - 1, 3 * kChunkFrames - 1, 192},
        {"cut inside a block", 70 * kBlockFrames + 5, 200 * kBlockFrames, 71},
        {"cut at a block's end", 70 * kBlockFrames, 200 * kBlockFrames, 70},
        {"cut at a chunk's end", kChunkFrames, 2 * kChunkFrames, 64},
    };
    uint32_t seed = 12345;
    for (const auto &c : cases) {
        std::vector<int16_t> in(2 * c.frames);
        for (int16_t &s : in) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<int16_t>(seed >> 16) / 3;
        }
        const std::string input = dir + "/in.wav", output = dir + "/out.wav";
        PutFile(input, WavBytes(in, static_cast<uint32_t>(c.claimedFrames * 4)));
        const std::string want = Expected(in, c.blocks, dir);
        ASSERT_EQ(want.size(), c.blocks * kBlockBytes) << c.what;
        for (const char *level : {"plain", "sse41", "avx2"})
            for (int threads = 1; threads <= 4; threads++) {
                const std::string how = std::string(c.what) + ", ZRV_SIMD=" + level +
                                        ", --threads " + std::to_string(threads);
                unlink(output.c_str());
                ASSERT_EQ(Shell("ZRV_SIMD=" + std::string(level) +
                                " '" ZRV_RENDER "' --quiet --threads " + std::to_string(threads) +
                                " '" + input + "' '" + output + "'" + " 2>'" + dir + "/err'"),
                          0)
                    << how << ": " << GetFile(dir + "/err");
                const std::string got = GetFile(output);
                const size_t data = got.find("data", 12) + 8; // the audio's first byte
                ASSERT_GE(got.size(), data + want.size()) << how;
                EXPECT_TRUE(got.compare(data, want.size(), want) == 0) << how;
            }
    }
}

TEST(RenderChunks, ThreadCountRefusals) {
    const std::string dir = FreshTestDir();
    for (const char *value : {"0", "5", "-1", "two", ""}) {
        EXPECT_EQ(Shell("'" ZRV_RENDER "' --threads '" + std::string(value) +
                        "' in.wav out.wav 2>'" + dir + "/err'"),
                  2)
            << value;
        EXPECT_NE(GetFile(dir + "/err").find("--threads takes 1, 2, 3 or 4"), std::string::npos);
    }
}

} // namespace
