// zorvane-render --report: its figures against ffmpeg's EBU R128 meter on the same files, the
// figures that do not exist (silence, audio under 400 ms), and the JSON line on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/render_run.h"

namespace {

const std::string kAudio = std::string(ZRV_TESTDATA) + "/audio/";

struct Figures {
    double integrated, truePeak;
};

double Number(const std::string &text, const std::string &after) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + after.size(), nullptr);
}

// ffmpeg's summary: "I: -16.4 LUFS" and, under "True peak:", "Peak: -4.4 dBFS".
bool FfmpegFigures(const std::string &path, Figures *f) {
    const std::string cmd = "ffmpeg -hide_banner -nostats -i '" + path +
                            "' -af ebur128=peak=true -f null - 2>&1 </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    if (pclose(p) != 0) return false;
    const std::string summary = out.substr(out.rfind("Summary:"));
    f->integrated = Number(summary, "I:");
    f->truePeak = Number(summary.substr(summary.find("True peak:")), "Peak:");
    return std::isfinite(f->integrated);
}

// The JSON line's side object for "input" or "output".
std::string Side(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":{");
    return at == std::string::npos ? "" : json.substr(at, json.find('}', at) - at);
}

bool HaveFfmpeg() {
    return system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Integrated loudness within 0.1 LU and true peak within 0.2 dB of ffmpeg, input and output.
TEST(RenderReport, AgreesWithFfmpegOnTheTestAudio) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: nothing to compare with";
    for (const char *name :
         {"solo_piano_44k.wav", "speech_en_48k.wav", "music_orchestral_quiet_loud_44k.wav",
          "synth_sweep_20_20k_m12dbfs_44k.wav"}) {
        SCOPED_TRACE(name);
        const std::string in = kAudio + name, out = kScratch + "/report-" + name;
        const RunResult r = Render({"--quiet", "--report=json", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        const std::string sides[2][2] = {{"input", in}, {"output", out}};
        for (const auto &side : sides) {
            SCOPED_TRACE(side[0]);
            Figures reference;
            ASSERT_TRUE(FfmpegFigures(side[1], &reference));
            const std::string ours = Side(r.out, side[0]);
            EXPECT_NEAR(Number(ours, "\"integrated_lufs\":"), reference.integrated, 0.1) << ours;
            EXPECT_NEAR(Number(ours, "\"true_peak_dbtp\":"), reference.truePeak, 0.2) << ours;
        }
        EXPECT_TRUE(std::isfinite(Number(r.out, "\"limiting_percent\":"))) << r.out;
    }
}

// Silence has loudness minus infinity; under 400 ms there is no integrated loudness at all.
// Neither may look like a measurement: text says so, JSON gives null.
TEST(RenderReport, SilenceAndShortFilesHaveNoLoudness) {
    struct Case {
        const char *name;
        std::vector<int16_t> samples;
        const char *text, *json;
    };
    std::vector<int16_t> tone(2 * 8820); // 0.2 s of a 1 kHz tone at about -6 dBFS
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = int16_t(16384 * std::sin(2 * M_PI * 1000 * double(i / 2) / 44100));
    const Case cases[] = {
        {"silence", std::vector<int16_t>(2 * 44100 * 2), "Integrated         -inf LUFS",
         "\"integrated_lufs\":null"},
        {"short", tone, "Integrated         none (under 400 ms of audio)",
         "\"integrated_lufs\":null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = kScratch + "/" + c.name + ".wav", out = kScratch + "/r.wav";
        WriteAll(in, WavBytes(c.samples, 44100, 4 * 44100));
        const RunResult text = Render({"--quiet", "--report", in, out});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("Loudness range     none"), std::string::npos) << text.out;
        const RunResult json = Render({"--quiet", "--report=json", in, out});
        ASSERT_EQ(json.status, 0) << json.err;
        const std::string input = Side(json.out, "input");
        EXPECT_NE(input.find(c.json), std::string::npos) << input;
        EXPECT_NE(input.find("\"range_lu\":null"), std::string::npos) << input;
        EXPECT_EQ(input.find("inf"), std::string::npos) << input;
        EXPECT_EQ(input.find("nan"), std::string::npos) << input;
    }
}

// The report alone goes to standard output; the summary stays on standard error.
TEST(RenderReport, JsonOnStandardOutputMessagesOnStandardError) {
    const std::string in = kAudio + "synth_burst_1k_m3dbfs_44k.wav", out = kScratch + "/j.wav";
    const RunResult r = Render({"--report=json", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
    EXPECT_NE(r.out.find("\"limiting_blocks\":"), std::string::npos);
    EXPECT_NE(r.err.find("times real time"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("LUFS"), std::string::npos) << r.err;
    // With the audio itself on standard output, the report moves to standard error.
    const RunResult piped = Render({"--quiet", "--report=json", in, "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(piped.out.find("integrated_lufs"), std::string::npos);
    EXPECT_NE(piped.err.find("\"integrated_lufs\""), std::string::npos) << piped.err;
}

} // namespace
