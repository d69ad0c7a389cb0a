#pragma once
// The test audio for the benchmarks: $ZRV_TESTDATA, else the repository's tests/data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline std::string BenchTestData() {
    if (const char *env = getenv("ZRV_TESTDATA")) return env;
    return ZRV_TESTDATA;
}

// The audio of a plain WAV file ("fmt " then "data", as the test data is laid out); empty when
// the file cannot be read.
inline std::vector<int16_t> BenchLoadSamples(const std::string &path) {
    std::vector<int16_t> samples;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return samples;
    unsigned char h[8];
    fseek(f, 12, SEEK_SET);
    while (fread(h, 1, 8, f) == 8) {
        const uint32_t size = h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24;
        if (!memcmp(h, "data", 4)) {
            samples.resize(size / 2);
            samples.resize(fread(samples.data(), 2, samples.size(), f));
            break;
        }
        fseek(f, size, SEEK_CUR);
    }
    fclose(f);
    return samples;
}
