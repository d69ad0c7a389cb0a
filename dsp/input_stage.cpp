// Stages 1 to 5 of the chain, one frame at a time.
#include "dsp/input_stage.h"

#include <algorithm>

#include "dsp/meterfeed.h"

// Zero at program start and never reset while the program runs.
static InputChannelState channelState[2];

void InputStageFrame(int16_t frame[2]) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    for (int ch = 0; ch < 2; ch++) {
        InputChannelState &st = channelState[ch];
        int16_t y = DcRemove(&st.dc, frame[ch]);
        int32_t mag = InputMagnitude(y);
        if (mag > meterFeeds.inputPeak[ch]) meterFeeds.inputPeak[ch] = mag;

        int32_t v = InputGain(y, ParamLoad(p.inputGain[ch]));
        if (eqOn) {
            for (int k = 0; k < kEqSections; k++) {
                const EqCoefficients c = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2,
                                          ParamLoad(p.eq[k].gain)};
                v = EqSectionStep(c, &st.eq[k], v);
            }
        }
        // Signed comparison: -2^31, whose magnitude stays -2^31, never wins.
        int32_t peak = static_cast<int32_t>(meterFeeds.eqPeak[ch]);
        int32_t absV = Abs32(v);
        if (absV > peak) meterFeeds.eqPeak[ch] = static_cast<uint32_t>(absV);
        frame[ch] = ToSample16(v);
    }
}

// The parameters are read once for the block, and both channels' state is held in locals for
// the whole block, so that the two channels' independent chains interleave.
void InputStageBlock(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const int32_t gain[2] = {ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1])};
    EqCoefficients c[kEqSections];
    for (int k = 0; k < kEqSections; k++)
        c[k] = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2, ParamLoad(p.eq[k].gain)};
    InputChannelState st[2] = {channelState[0], channelState[1]};
    int32_t inputPeak[2] = {meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]};
    // Signed comparison: -2^31, whose magnitude stays -2^31, never wins.
    int32_t eqPeak[2] = {static_cast<int32_t>(meterFeeds.eqPeak[0]),
                         static_cast<int32_t>(meterFeeds.eqPeak[1])};
    for (int i = 0; i < count; i++) {
        int16_t *frame = frames + 2 * i;
        for (int ch = 0; ch < 2; ch++) {
            const int16_t y = DcRemove(&st[ch].dc, frame[ch]);
            inputPeak[ch] = std::max(inputPeak[ch], InputMagnitude(y));
            int32_t v = InputGain(y, gain[ch]);
            if (eqOn)
                for (int k = 0; k < kEqSections; k++)
                    v = EqSectionStep(c[k], &st[ch].eq[k], v);
            eqPeak[ch] = std::max(eqPeak[ch], Abs32(v));
            frame[ch] = ToSample16(v);
        }
    }
    for (int ch = 0; ch < 2; ch++) {
        channelState[ch] = st[ch];
        meterFeeds.inputPeak[ch] = inputPeak[ch];
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(eqPeak[ch]);
    }
}

InputChannelState *InputStageState(int channel) {
    return &channelState[channel];
}

void InputStageResetForTest() {
    for (InputChannelState &st : channelState)
        st = InputChannelState{};
}
