// Stages 1 to 5 of the chain, one frame at a time.
#include "dsp/input_stage.h"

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

InputChannelState *InputStageState(int channel) {
    return &channelState[channel];
}

void InputStageResetForTest() {
    for (InputChannelState &st : channelState)
        st = InputChannelState{};
}
