#pragma once
// Small RIFF/WAVE builders for the WAV module's tests and fuzz seeds: chunks are assembled byte
// by byte, so a test states exactly which layout (or which broken size) it feeds the reader.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace wavfix {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBodySize = 0xFFFFFFFFu; // marker: the size field is the body's length
constexpr uint32_t kRiffAuto = 0xFFFFFFFFu; // marker: the RIFF size is the file length - 8

inline void Le16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline uint32_t Get16(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

// A chunk: id, size field (the body's length unless given), body, no pad byte.
inline Bytes Chunk(const char *id, const Bytes &body, uint32_t size = kBodySize) {
    Bytes b(id, id + 4);
    Le32(b, size == kBodySize ? uint32_t(body.size()) : size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Format {
    uint32_t size = 18; // 16, 18, or anything to test refusal (the body is padded with zeros)
    uint32_t tag = 1;
    uint32_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bytesPerSecond = 176400;
    uint32_t align = 4;
    uint32_t bits = 16;
};

inline Bytes FormatChunk(const Format &f) {
    Bytes body;
    Le16(body, f.tag);
    Le16(body, f.channels);
    Le32(body, f.rate);
    Le32(body, f.bytesPerSecond);
    Le16(body, f.align);
    Le16(body, f.bits);
    body.resize(f.size, 0);
    return Chunk("fmt ", body);
}

// Deterministic audio bytes: a different, reproducible pattern per seed.
inline Bytes Audio(uint32_t bytes, uint32_t seed) {
    Bytes b(bytes);
    uint32_t x = seed * 2654435761u + 12345u;
    for (uint32_t i = 0; i < bytes; i++) {
        x = x * 1664525u + 1013904223u;
        b[i] = uint8_t(x >> 24);
    }
    return b;
}

inline Bytes Fact(uint32_t frames, uint32_t size = 4) {
    Bytes body;
    Le32(body, frames);
    body.resize(size, 0);
    return Chunk("fact", body);
}

inline Bytes Marker() {
    return Chunk("list", Bytes{'M', 'I', 'N', 'E'});
}

inline Bytes Riff(std::initializer_list<Bytes> chunks, uint32_t riffSize = kRiffAuto) {
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Bytes &c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    uint32_t size = riffSize == kRiffAuto ? uint32_t(b.size() - 8) : riffSize;
    for (int i = 0; i < 4; i++)
        b[4 + i] = uint8_t(size >> (8 * i));
    return b;
}

// The program's canonical file: 18-byte format, fact, data, marker.
inline Bytes Canonical(const Bytes &audio, uint32_t rate = 44100) {
    Format f;
    f.rate = rate;
    f.bytesPerSecond = rate * 4;
    return Riff({FormatChunk(f), Fact(uint32_t(audio.size() / 4)), Chunk("data", audio), Marker()});
}

inline bool WriteBytes(const std::string &path, const Bytes &b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes ReadBytes(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

struct NamedFixture {
    const char *name;
    Bytes bytes;
};

// Layouts worth seeding a fuzzer with: each valid or nearly valid in one interesting way.
inline std::vector<NamedFixture> SeedFixtures() {
    Format f16;
    f16.size = 16;
    Format f18;
    Bytes audio = Audio(4096 * 2 + 100, 1);
    return {
        {"canonical.wav", Canonical(audio)},
        {"format16.wav", Riff({FormatChunk(f16), Chunk("data", audio)})},
        {"fact8.wav", Riff({FormatChunk(f18), Fact(5, 8), Chunk("data", audio), Marker()})},
        {"info-before-data.wav",
         Riff({FormatChunk(f18), Chunk("LIST", Bytes(26, 'i')), Fact(9), Chunk("data", audio)})},
        {"data-past-end.wav", Riff({FormatChunk(f18), Chunk("data", Audio(5000, 2), 0xFFFFFFF0u)})},
        {"huge-chunk.wav",
         Riff({FormatChunk(f18), Chunk("JUNK", Bytes(4), 0xFFFFFFF8u), Chunk("data", audio)})},
        {"riff-unknown-size.wav",
         Riff({FormatChunk(f18), Chunk("data", audio), Marker()}, 0xFFFFFFFFu)},
        {"odd-chunk.wav", Riff({FormatChunk(f18), Chunk("odd ", Bytes(3)), Chunk("data", audio)})},
        {"fact-behind-audio.wav", Riff({FormatChunk(f18), Chunk("data", audio), Fact(77)})},
    };
}

} // namespace wavfix
