// The block loop: every frame in order through the stages, and the meter hand-off.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"
#include "dsp/processor.h"

namespace {

class Block : public ::testing::Test {
  protected:
    void SetUp() override {
        InputStageResetForTest();
        processingParameters = kParametersAtStart;
        meterFeeds = MeterFeeds{};
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Block, SilenceGivesSilence) {
    for (int b = 0; b < 3; b++) {
        AudioBlock block = {};
        ProcessBlock(&block);
        for (int16_t s : block.samples)
            ASSERT_EQ(s, 0) << "block " << b;
        EXPECT_EQ(meterFeeds.inputArgs[0], 0);
        EXPECT_EQ(meterFeeds.inputArgs[1], 0);
        EXPECT_EQ(meterFeeds.eqPeak[0], 0u);
    }
}

// ProcessBlock runs all 1024 frames through the input stages in order, exactly as feeding them
// one by one does, and hands the block's input peaks to the meters.
TEST_F(Block, WalksEveryFrameInOrder) {
    for (EqCoefficients &c : processingParameters.eq)
        c.gain = 534327386;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    AudioBlock blocks[2];
    for (AudioBlock &block : blocks)
        for (int16_t &s : block.samples)
            s = static_cast<int16_t>(noise(rng));
    blocks[1].samples[2 * kBlockFrames - 1] = -32768; // last word of the block counts

    int32_t peaks[2][2] = {};
    for (int b = 0; b < 2; b++) {
        for (int i = 0; i < kBlockFrames; i++) {
            int16_t frame[2] = {blocks[b].samples[2 * i], blocks[b].samples[2 * i + 1]};
            InputStageFrame(frame);
        }
        for (int ch = 0; ch < 2; ch++) {
            peaks[b][ch] = meterFeeds.inputPeak[ch];
            meterFeeds.inputPeak[ch] = 0;
        }
    }
    const InputChannelState expected[2] = {*InputStageState(0), *InputStageState(1)};
    const uint32_t expectedEqPeak[2] = {meterFeeds.eqPeak[0], meterFeeds.eqPeak[1]};

    SetUp();
    for (EqCoefficients &c : processingParameters.eq)
        c.gain = 534327386;
    for (int b = 0; b < 2; b++) {
        ProcessBlock(&blocks[b]);
        EXPECT_EQ(meterFeeds.inputArgs[0], peaks[b][0]);
        EXPECT_EQ(meterFeeds.inputArgs[1], peaks[b][1]);
        EXPECT_EQ(meterFeeds.inputPeak[0], 0);
    }
    EXPECT_EQ(peaks[1][1], 32767);
    for (int ch = 0; ch < 2; ch++) {
        EXPECT_EQ(std::memcmp(InputStageState(ch), &expected[ch], sizeof expected[ch]), 0);
        EXPECT_EQ(meterFeeds.eqPeak[ch], expectedEqPeak[ch]);
    }
}

} // namespace
