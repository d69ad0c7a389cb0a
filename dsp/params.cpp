// The processing parameter record and its values at start. The equaliser words are the ones the
// sections hold before their design first runs; every gain word 0 makes a section pass its input.
#include "dsp/params.h"

static constexpr int32_t kMinus10Db = 679093956; // 10^(-10/20) in Q31
static constexpr int32_t kUnity = 2147483647;

static constexpr ProcessingParameters kStart = {
    .inputGain = {kMinus10Db, kMinus10Db},
    .eq = {{-561915, 1072617992, 2146242130, 0},
           {-6982026, 1059776737, 2115266883, 0},
           {-6982026, 1059776737, 2115266883, 0}},
    .eqBypass = 0,
    .agcBypass = 0,
    .compBypass = 0,
    .limitBypass = 0,
    .agcLevel = kUnity,
    .agcAttack = 16,
    .agcDecay = 20,
    .gateThreshold = 21474836, // -40 dB
    .gateAttack = 6,
    .gateDecay = 13,
    .restingLevel = 214748364, // -20 dB
    .gatedDecay = 20,
    .agcTarget = 0x03FFFFFF,
    .compDrive = 1207618799,                                       // -5 dB
    .bandDrive = {1076291388, 1076291388, 1076291388, 1076291388}, // -6 dB
    .bandThreshold = {0x03FFFFFF, 0x03FFFFFF, 0x03FFFFFF, 0x03FFFFFF},
    .bandPrimaryAttack = {4, 4, 4, 4},
    .bandPrimaryDecay = {13, 13, 13, 13},
    .bandSecondaryAttack = {13, 13, 13, 13},
    .bandSecondaryDecay = {16, 16, 16, 16},
    .bandGain = {kMinus10Db, kMinus10Db, kMinus10Db, kMinus10Db},
    .limiterDrive = kMinus10Db,
    .limiterPrimaryAttack = 6,
    .limiterPrimaryDecay = 13,
    .limiterSecondaryAttack = 13,
    .limiterSecondaryDecay = 16,
    .limiterThreshold = 0x00FFFFFF,
    .outputGain = kUnity,
};

const ProcessingParameters kParametersAtStart = kStart;
ProcessingParameters processingParameters = kStart;
