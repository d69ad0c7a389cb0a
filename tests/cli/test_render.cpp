// zorvane-render as a user runs it: the parameter words it sets up, its refusals (exit status 2,
// no output file), and its output compared word for word with the chain run in-process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/params.h"
#include "dsp/processor.h"
#include "platform/core/msgbox.h"
#include "settings/offline.h"
#include "tests/cli/render_run.h"
#include "wavefile/wavefile.h"

namespace {

const std::string kAudio = std::string(ZRV_TESTDATA) + "/audio/";
const std::string kHound = std::string(ZRV_TESTDATA) + "/wav-corpus/hound/";

// Temporary outputs left in the scratch folder.
int LeftoverParts() {
    int n = 0;
    DIR *d = opendir(kScratch.c_str());
    while (dirent *e = readdir(d))
        n += strstr(e->d_name, ".part-") != nullptr;
    closedir(d);
    return n;
}

std::vector<std::pair<std::string, int32_t>> Words(const std::string &out) {
    std::vector<std::pair<std::string, int32_t>> w;
    std::istringstream s(out);
    std::string line;
    while (std::getline(s, line)) {
        const size_t eq = line.find('=');
        w.emplace_back(line.substr(0, eq), static_cast<int32_t>(std::stol(line.substr(eq + 1))));
    }
    return w;
}

// Little-endian 16-bit stereo WAV with a 16-byte format chunk.
// The audio of a plain WAV file (the test data's layout: "fmt " then "data").
std::vector<int16_t> Samples(const std::string &path) {
    const std::string b = ReadAll(path);
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size;
        memcpy(&size, b.data() + at + 4, 4);
        if (!b.compare(at, 4, "data")) {
            std::vector<int16_t> s(size / 2);
            memcpy(s.data(), b.data() + at + 8, s.size() * 2);
            return s;
        }
        at += 8 + size;
    }
    ADD_FAILURE() << "no data chunk in " << path;
    return {};
}

TEST(RenderParameters, StartUpWordsInFieldOrder) {
    const RunResult r = Render({"--print-parameters"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto w = Words(r.out);
    ASSERT_EQ(w.size(), sizeof(ProcessingParameters) / 4);
    const char *names[] = {"inputGain[0]", "inputGain[1]", "eq[0].c0", "eq[0].c1",   "eq[0].c2",
                           "eq[0].gain",   "eq[1].c0",     "eq[1].c1", "eq[1].c2",   "eq[1].gain",
                           "eq[2].c0",     "eq[2].c1",     "eq[2].c2", "eq[2].gain", "eqBypass"};
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(w[i].first, names[i]);
    EXPECT_EQ(w[30].first, "bandDrive[2]");
    EXPECT_EQ(w.back().first, "outputGain");

    // Every word but the equaliser's is the record's value at start, in record order.
    const int32_t *start = reinterpret_cast<const int32_t *>(&kParametersAtStart);
    for (size_t i = 0; i < w.size(); i++) {
        if (i < 2 || i >= 14) {
            EXPECT_EQ(w[i].second, start[i]) << w[i].first;
        }
    }
    EXPECT_EQ(w[0].second, 679093956);
    EXPECT_EQ(w.back().second, 2147483647);
}

// Start-up designs every section from its sliders (15 Hz, Q 5.0) and the remembered section
// again once selected (80 Hz); the words before start-up never reach the chain.
TEST(RenderParameters, EqWordsBySectionAndRate) {
    const struct {
        std::vector<std::string> args;
        int selected;
        int32_t selectedWords[3], otherWords[3];
    } cases[] = {
        {{}, 0, {-1222465, 1071296892, 2144899380}, {-229424, 1073282974, 2147019895}},
        {{"--section", "2"},
         2,
         {-1222465, 1071296892, 2144899380},
         {-229424, 1073282974, 2147019895}},
        {{"--rate", "48000"},
         0,
         {-1123243, 1071495335, 2145119534},
         {-210787, 1073320248, 2147057933}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--print-parameters");
        const RunResult r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto w = Words(r.out);
        for (int s = 0; s < kEqSections; s++) {
            const int32_t *want = s == c.selected ? c.selectedWords : c.otherWords;
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(w[2 + 4 * s + k].second, want[k]) << w[2 + 4 * s + k].first;
            EXPECT_EQ(w[2 + 4 * s + 3].second, 0);
        }
    }
}

TEST(RenderParameters, SettingsFileWords) {
    const std::string set = kScratch + "/words.set";
    WriteAll(set, "[CONTROLS]\nInput Level Control Left=-40\nAGC Attack Control=\n"
                  "AGC Resting Gain=-30\nAGC Gate Thresh Control=-99\n"
                  "[SWITCHES]\nComp Bypass=TRUE\nEQ Bypass=false\nAGC Bypass=FALSE\n"
                  "[Parametric EQ Section 1]\nRange=4\nAmp=10\nQ=50\nFreq=10\n");
    const RunResult r = Render({"--settings", set, "--section", "1", "--print-parameters"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int32_t> w;
    for (const auto &[name, value] : Words(r.out))
        w[name] = value;
    EXPECT_EQ(w["inputGain[0]"], 21474836); // -30 on the slider, -40 dB
    EXPECT_EQ(w["agcAttack"], 16);          // empty: initial value
    EXPECT_EQ(w["restingLevel"], 2147483647);
    EXPECT_EQ(w["gateThreshold"], 2147483); // beyond the slider: -60 dB
    EXPECT_EQ(w["compBypass"], 1);
    EXPECT_EQ(w["eqBypass"], 1);
    EXPECT_EQ(w["agcBypass"], 0);
    EXPECT_EQ(w["limitBypass"], 0);
    EXPECT_EQ(w["eq[0].c0"], -15084334); // 1 kHz, Q 5.0
    EXPECT_EQ(w["eq[0].c1"], 1043573155);
    EXPECT_EQ(w["eq[0].c2"], 2095861227);
    EXPECT_EQ(w["eq[0].gain"], 1160863978);
    EXPECT_EQ(w["eq[1].c1"], 1061572462); // absent: 80 Hz, Q 1.0, whichever is selected
    EXPECT_EQ(w["eq[2].c1"], 1061572462);
}

TEST(RenderRefusals, ExitTwoAndNoOutput) {
    const std::string out = kScratch + "/refused.wav";
    const std::string rate22k = kScratch + "/rate22k.wav";
    const std::string notWav = kScratch + "/notwav.wav";
    WriteAll(rate22k, WavBytes(std::vector<int16_t>(4096, 5), 22050, 88200));
    WriteAll(notWav, "[CONTROLS]\nthis is not audio\n");
    const std::string good = kHound + "waveformatex-16bit-44100Hz-stereo.wav";
    const std::string noFolder = kScratch + "/no/such/folder/out.wav";
    const std::string bigSet = kScratch + "/big.set"; // sparse, beyond what the INI store reads
    WriteAll(bigSet, "[CONTROLS]\n");
    ASSERT_EQ(truncate(bigSet.c_str(), 65L << 20), 0);

    // Arguments, and the file the message must name (empty: a usage error).
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    std::vector<Case> cases = {
        {{kScratch + "/absent.wav", out}, kScratch + "/absent.wav"},
        {{rate22k, out}, rate22k},
        {{notWav, out}, notWav},
        {{kScratch, out}, kScratch},            // a folder
        {{"--rate", "48000", good, out}, good}, // the reader checks the program's rate
        {{"--settings", kScratch + "/absent.set", good, out}, kScratch + "/absent.set"},
        {{"--settings", kScratch, good, out}, kScratch},
        {{"--settings", bigSet, good, out}, bigSet},
        {{good, noFolder}, noFolder},
        {{good, kScratch}, kScratch}, // output is a folder
        {{good, out, "extra"}, ""},
        {{good}, ""},
        {{"--section", "3", "--print-parameters"}, ""},
        {{"--rate", "22050", "--print-parameters"}, ""},
        {{"--bogus", good, out}, ""},
        {{}, ""},
    };
    for (const char *f :
         {"pcmwaveformat-16bit-44100Hz-mono.wav", "pcmwaveformat-8bit-44100Hz-mono.wav",
          "pcmwaveformat-24bit-4byte-48kHz-stereo.wav", "waveformatex-ieeefloat-44100Hz-mono.wav",
          "waveformatextensible-32bit-48kHz-stereo.wav", "nonstandard-01.wav", "nonstandard-02.wav",
          "pop.wav"})
        cases.push_back({{kHound + f, out}, kHound + f});
    DIR *d = opendir((kHound + "fuzz").c_str());
    ASSERT_NE(d, nullptr) << "no WAV corpus at " << kHound << "fuzz";
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            cases.push_back({{kHound + "fuzz/" + e->d_name, out}, kHound + "fuzz/" + e->d_name});
    closedir(d);

    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        const RunResult r = Render(c.args);
        EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
        EXPECT_FALSE(Exists(out)) << shown;
        EXPECT_FALSE(Exists(noFolder)) << shown;
        EXPECT_EQ(r.err.rfind("zorvane-render: ", 0), 0u) << shown << "\n" << r.err;
        if (!c.named.empty()) {
            EXPECT_NE(r.err.find(c.named + ": "), std::string::npos) << shown << "\n" << r.err;
        }
    }
    EXPECT_EQ(LeftoverParts(), 0);

    // A failed render leaves an existing OUTPUT as it was; naming the input as output is refused.
    const std::string keep = kScratch + "/keep.wav";
    WriteAll(keep, "previous contents");
    EXPECT_EQ(Render({rate22k, keep}).status, 2);
    EXPECT_EQ(ReadAll(keep), "previous contents");
    const std::string self = kScratch + "/self.wav";
    WriteAll(self, ReadAll(good));
    EXPECT_EQ(Render({self, self}).status, 2);
    EXPECT_EQ(ReadAll(self), ReadAll(good));
    EXPECT_EQ(LeftoverParts(), 0);
    unlink(bigSet.c_str());
}

// The chain run in-process, block by block from fresh state, in a child process so that this
// test's own state stays untouched. Writes the processed samples to expectedPath.
void ExpectedInChild(const std::vector<int16_t> &in, int rate, const char *settings, int section,
                     const std::string &expectedPath) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static CriticalSection lock;
        static int fs;
        fs = rate;
        SettingsOfflineStart(&processingParameters, &lock, &fs, section);
        if (settings)
            SettingsOfflineLoad(settings);
        else
            SettingsOfflineSelectSection(-1);
        std::vector<int16_t> out;
        AudioBlock block;
        for (size_t at = 0; at < in.size(); at += 2 * kBlockFrames) {
            memset(&block, 0, sizeof block);
            memcpy(block.samples, in.data() + at,
                   std::min(in.size() - at, size_t{2 * kBlockFrames}) * 2);
            ProcessBlock(&block);
            out.insert(out.end(), block.samples, block.samples + 2 * kBlockFrames);
        }
        FILE *f = fopen(expectedPath.c_str(), "wb");
        const bool ok = f && fwrite(out.data(), 2, out.size(), f) == out.size();
        if (f) fclose(f);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RenderOutput, EqualsTheChainInProcess) {
    const std::string set = kScratch + "/render.set";
    WriteAll(set, "[CONTROLS]\nAGC Level Control=-6\nComp Gain2=3\n"
                  "[Parametric EQ Section 2]\nRange=5\nAmp=4\nQ=20\nFreq=30\n");
    // A 4-second excerpt of 48 kHz music whose length is no whole number of blocks.
    std::vector<int16_t> music = Samples(kAudio + "music_electronic_48k.wav");
    music.resize(2 * (4 * 48000 + 123));
    const std::string excerpt = kScratch + "/excerpt48k.wav";
    WriteAll(excerpt, WavBytes(music, 48000, 192000));

    const struct {
        std::string input;
        int rate;
        const char *settings;
        int section;
    } cases[] = {
        {kAudio + "synth_white_noise_m20dbfs_44k.wav", 44100, set.c_str(), 0},
        {excerpt, 48000, nullptr, 1},
    };
    for (const auto &c : cases) {
        const std::string out = kScratch + "/rendered.wav", expected = kScratch + "/expected.raw";
        std::vector<std::string> args = {"--quiet", "--section", std::to_string(c.section)};
        if (c.settings) args.insert(args.end(), {"--settings", c.settings});
        args.insert(args.end(), {c.input, out});
        const RunResult r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, ""); // --quiet

        const std::vector<int16_t> in = Samples(c.input);
        ExpectedInChild(in, c.rate, c.settings, c.section, expected);
        const std::string want = ReadAll(expected);
        const size_t blocks = (in.size() + 2 * kBlockFrames - 1) / (2 * kBlockFrames);
        ASSERT_EQ(want.size(), blocks * kBlockBytes);

        // The output passes the program's own reader at the input's rate, block for block.
        static int fs;
        fs = c.rate;
        static CriticalSection lock;
        WaveFileInit(nullptr, &lock, "", kBlockBytes, &fs);
        MessageBoxSetHook(
            [](void *, WindowHandle, const char *text, const char *, int) {
                ADD_FAILURE() << text;
                return int(IdNo);
            },
            nullptr);
        WaveFile *f = WaveFileOpenInput(out.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dataEnd - f->dataStart, want.size());
        AudioBlock block;
        size_t firstDiff = SIZE_MAX;
        for (size_t b = 0; b < blocks; b++) {
            WaveFileReadBlock(f, &block);
            if (firstDiff == SIZE_MAX && memcmp(&block, want.data() + b * kBlockBytes, kBlockBytes))
                firstDiff = b;
        }
        WaveFileClose(f, nullptr);
        MessageBoxSetHook(nullptr, nullptr);
        EXPECT_EQ(firstDiff, SIZE_MAX) << c.input << ": first differing block " << firstDiff;
        EXPECT_EQ(ReadAll(out).size(), 70 + want.size());

        if (Exists("/usr/bin/sox") || Exists("/usr/local/bin/sox")) {
            const int rc = system(("sox --i '" + out + "' >'" + kScratch + "/sox' 2>&1").c_str());
            const std::string info = ReadAll(kScratch + "/sox");
            EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << info;
            EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
            EXPECT_NE(info.find("Sample Rate    : " + std::to_string(c.rate)), std::string::npos)
                << info;
            EXPECT_NE(info.find("16-bit Signed Integer PCM"), std::string::npos) << info;
        } else {
            printf("sox not installed: its check of the output is skipped\n");
        }
    }
    EXPECT_EQ(LeftoverParts(), 0);
    EXPECT_FALSE(Exists("ZRV1.INI")); // the renderer reads and writes no configuration file
}

// A progress bar only when standard error is a terminal; the summary line unless --quiet.
TEST(RenderOutput, ProgressOnATerminalAndSummary) {
    const std::string in = kAudio + "synth_burst_1k_m3dbfs_44k.wav", out = kScratch + "/p.wav";
    const RunResult plain = Render({in, out});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find(out + ": 265216 frames, 6.01 s of audio at 44100 Hz"),
              std::string::npos)
        << plain.err;
    if (!Exists("/usr/bin/script")) {
        printf("script(1) not installed: the terminal case is skipped\n");
        return;
    }
    // script(1) gives the renderer a terminal and copies what it writes there.
    const std::string typescript = kScratch + "/typescript";
    const std::string cmd = "script -qec \"'" ZRV_RENDER "' '" + in + "' '" + out + "'\" '" +
                            typescript + "' >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::string shown = ReadAll(typescript);
    EXPECT_NE(shown.find("\r[########################################] 100%"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("times real time"), std::string::npos) << shown;
}

} // namespace
