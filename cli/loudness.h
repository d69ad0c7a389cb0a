#pragma once
// The renderer's loudness report: integrated loudness, loudness range, true peak and sample peak
// of the input and the output (measured by libebur128 as the blocks pass), and the output's share
// of blocks in which the limiter's gain was below unity.
#include <cstdint>
#include <cstdio>

enum ReportFormat { ReportNone = 0, ReportText = 1, ReportJson = 2 };

// What one side measured. A figure that does not exist is NaN (audio under 400 ms has no
// integrated loudness, audio under 3 s or above no gate no loudness range); digital silence has
// loudness minus infinity (-INFINITY). The printer says which.
struct LoudnessFigures {
    double integrated; // LUFS
    double range;      // LU
    double truePeak;   // dBTP
    double samplePeak; // dBFS
    double seconds;
};

struct LoudnessReport {
    LoudnessFigures input, output;
    uint32_t blocks, limitingBlocks;
};

// Makes both meters for stereo at the given rate. Returns 0 with a message on stderr when the
// meter cannot be made.
int ReportBegin(int rate);
// One block: `inFrames` frames of the input as read, `outFrames` of the output as written, and
// whether the limiter held the gain below unity in it.
void ReportAddBlock(const int16_t *in, int inFrames, const int16_t *out, int outFrames,
                    int limiting);
// Reads the figures and frees the meters.
void ReportEnd(LoudnessReport *report);
void ReportPrint(FILE *f, ReportFormat format, const LoudnessReport &report, const char *input,
                 const char *output);
