// zorvane-render's input and output as a script uses them: a read-only input that others may hold
// open, the declared length of the data chunk against what the file holds (--strict), standard
// input and output, --version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace {

const std::string kBurst = std::string(ZRV_TESTDATA) + "/audio/synth_burst_1k_m3dbfs_44k.wav";

struct RunResult {
    int status;
    std::string err;
};

// Runs a shell command line; standard error goes to a file beside the case's others.
RunResult Shell(const std::string &dir, const std::string &line) {
    const std::string err = dir + "/stderr.txt";
    const int rc = system(("( " + line + " ) 2>'" + err + "'").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, GetFile(err)};
}

std::string Renderer() {
    return std::string("'") + ZRV_RENDER + "' --quiet";
}

uint32_t Le32(const std::string &b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// A 16-bit stereo 44100 Hz file whose data chunk declares `declared` bytes and holds `held`.
std::string Wav(uint32_t declared, uint32_t held) {
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string s = "RIFF" + u32(36 + declared) + "WAVEfmt " + u32(16) + u16(1) + u16(2) +
                    u32(44100) + u32(176400) + u16(4) + u16(16) + "data" + u32(declared);
    for (uint32_t i = 0; i < held / 2; i++)
        s += u16(uint16_t(i * 37));
    return s;
}

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(RenderInput, TwoRendersOfOneInputSideBySide) {
    const std::string dir = FreshTestDir();
    const RunResult r =
        Shell(dir, Renderer() + " '" + kBurst + "' '" + dir + "/a.wav' & " + Renderer() + " '" +
                       kBurst + "' '" + dir + "/b.wav' & wait %1 && wait %2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(GetFile(dir + "/a.wav"), GetFile(dir + "/b.wav"));
    EXPECT_GT(GetFile(dir + "/a.wav").size(), 1000000u);
}

// The program holds its input file under an exclusive lock (the share rule); a render of the
// same file reads past it.
TEST(RenderInput, RendersAFileTheProgramHoldsOpen) {
    const std::string dir = FreshTestDir();
    const std::string held = dir + "/held.wav";
    PutFile(held, GetFile(kBurst));
    int fd = open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const RunResult r = Shell(dir, Renderer() + " '" + held + "' '" + dir + "/out.wav'");
    const RunResult unheldRun =
        Shell(dir, Renderer() + " '" + kBurst + "' '" + dir + "/unheld.wav'");
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(unheldRun.status, 0) << unheldRun.err;
    EXPECT_EQ(GetFile(dir + "/out.wav"), GetFile(dir + "/unheld.wav"));
    EXPECT_EQ(GetFile(held), GetFile(kBurst)); // only read
}

TEST(RenderInput, OutputThatIsTheInputIsRefused) {
    const std::string dir = FreshTestDir();
    const std::string in = dir + "/in.wav";
    PutFile(in, GetFile(kBurst));
    ASSERT_EQ(link(in.c_str(), (dir + "/hard.wav").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (dir + "/soft.wav").c_str()), 0);
    for (const char *name : {"/in.wav", "/hard.wav", "/soft.wav"}) {
        const RunResult r = Shell(dir, Renderer() + " '" + in + "' '" + dir + name + "'");
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
    }
    EXPECT_EQ(GetFile(in), GetFile(kBurst));
}

TEST(RenderInput, DeclaredLengthAgainstTheFile) {
    const std::string dir = FreshTestDir();
    struct Case {
        const char *name;
        uint32_t declared, held;
        const char *warning; // empty: none
        uint32_t frames;     // rendered, before the last block's padding
    };
    const Case cases[] = {
        {"whole", 40000, 40000, "", 10000},
        {"short", 40000, 10000, "premature end of the data chunk: 2500 of 10000 frames", 2500},
        {"zero", 0, 8192, "the data chunk declares no audio, but 2048 frames follow it", 2048},
        {"empty", 0, 0, "", 0},
        {"ffmpeg pipe", 0xFFFFFFFFu, 8192, "", 2048},
        {"sox pipe", 0x7FFFF000u, 8192, "", 2048},
    };
    for (const Case &c : cases) {
        const std::string in = dir + "/in.wav", out = dir + "/out.wav", strict = dir + "/s.wav";
        unlink(out.c_str());
        PutFile(in, Wav(c.declared, c.held));
        const RunResult r = Shell(dir, Renderer() + " '" + in + "' '" + out + "'");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string want =
            c.warning[0] ? "zorvane-render: " + in + ": warning: " + c.warning + "\n" : "";
        EXPECT_EQ(r.err, want) << c.name;
        const std::string b = GetFile(out);
        ASSERT_GT(b.size(), 58u) << c.name;
        const uint32_t blocks = (c.frames + 1023) / 1024;
        EXPECT_EQ(Le32(b, 54), blocks * 4096) << c.name; // data size of the program's layout

        const RunResult s = Shell(dir, Renderer() + " --strict '" + in + "' '" + strict + "'");
        EXPECT_EQ(s.status, c.warning[0] ? 2 : 0) << c.name << ": " << s.err;
        EXPECT_EQ(Exists(strict), !c.warning[0]) << c.name;
        if (c.warning[0]) {
            EXPECT_EQ(s.err, "zorvane-render: " + in + ": " + c.warning + "\n") << c.name;
        }
        unlink(strict.c_str());
    }
}

// Pipes as scripts use them; sox reads what the renderer writes to standard output.
TEST(RenderStreams, StandardInputAndOutput) {
    const std::string dir = FreshTestDir();
    const std::string file = dir + "/file.wav";
    ASSERT_EQ(Shell(dir, Renderer() + " '" + kBurst + "' '" + file + "'").status, 0);
    const std::string expected = GetFile(file);

    RunResult r = Shell(dir, Renderer() + " '" + kBurst + "' - > '" + dir + "/stdout.wav'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(GetFile(dir + "/stdout.wav"), expected);
    EXPECT_FALSE(Exists(dir + "/-"));

    r = Shell(dir, "cat '" + kBurst + "' | " + Renderer() + " - '" + dir + "/stdin.wav'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(GetFile(dir + "/stdin.wav"), expected);

    // sox writing to a pipe leaves its "unknown length" sizes in the header.
    r = Shell(dir, "sox -q '" + kBurst + "' -t wav - | " + Renderer() + " - - | sox -q -t wav - '" +
                       dir + "/through-sox.wav'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string b = GetFile(dir + "/through-sox.wav");
    const std::string e = expected;
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(b.size() - 44, Le32(e, 54)); // every frame the renderer wrote
    EXPECT_EQ(b.substr(44), e.substr(58, Le32(e, 54)));
}

TEST(RenderStreams, Version) {
    const std::string dir = FreshTestDir();
    const RunResult r = Shell(dir, "'" ZRV_RENDER "' --version > '" + dir + "/v.txt'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(GetFile(dir + "/v.txt").rfind("zorvane-render ", 0), 0u);
}

} // namespace
