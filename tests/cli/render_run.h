#pragma once
// Running zorvane-render as a user does, and the small WAV files its tests feed it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kScratch = ZRV_SCRATCH;

struct RunResult {
    int status;
    std::string out, err;
};

inline std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline RunResult Render(const std::vector<std::string> &args) {
    std::string cmd = "'" ZRV_RENDER "'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    // Named after the test, so cases run side by side do not share them.
    const std::string base =
        kScratch + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    cmd += " >'" + base + ".stdout' 2>'" + base + ".stderr' </dev/null";
    const int rc = system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadAll(base + ".stdout"),
            ReadAll(base + ".stderr")};
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::string WavBytes(const std::vector<int16_t> &samples, uint32_t rate, uint32_t byteRate) {
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t n = static_cast<uint32_t>(samples.size() * 2);
    std::string s = "RIFF" + u32(36 + n) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) +
                    u32(byteRate) + u16(4) + u16(16) + "data" + u32(n);
    s.append(reinterpret_cast<const char *>(samples.data()), n);
    return s;
}
