#pragma once
// Every processing setting in one record. All fields are signed 32-bit words: levels and gains
// in Q31 (2147483647 = 1.0), time constants as shift counts (a smoothing step of 2^-n per
// sample), band arrays in the order HF, Mid1, Mid2, Bass. The user-interface thread writes them
// one aligned word at a time without the lock; the block processor reads them under the lock.
#include <atomic>
#include <cstdint>

constexpr int kBands = 4; // HF, Mid1, Mid2, Bass
constexpr int kEqSections = 3;

// One equaliser section's words, on the scale 2147483647 = 1.0.
struct EqCoefficients {
    int32_t c0; // -alpha
    int32_t c1; // beta
    int32_t c2; // gamma
    int32_t gain;
};

struct ProcessingParameters {
    int32_t inputGain[2]; // left, right
    EqCoefficients eq[kEqSections];
    int32_t eqBypass;
    int32_t agcBypass;
    int32_t compBypass;
    int32_t limitBypass;
    int32_t agcLevel;
    int32_t agcAttack;
    int32_t agcDecay;
    int32_t gateThreshold;
    int32_t gateAttack;
    int32_t gateDecay;
    int32_t restingLevel;
    int32_t gatedDecay;
    int32_t agcTarget; // constant
    int32_t compDrive;
    int32_t bandDrive[kBands];
    int32_t bandThreshold[kBands]; // constant
    int32_t bandPrimaryAttack[kBands];
    int32_t bandPrimaryDecay[kBands];
    int32_t bandSecondaryAttack[kBands];
    int32_t bandSecondaryDecay[kBands];
    int32_t bandGain[kBands];
    int32_t limiterDrive;
    int32_t limiterPrimaryAttack;
    int32_t limiterPrimaryDecay;
    int32_t limiterSecondaryAttack;
    int32_t limiterSecondaryDecay;
    int32_t limiterThreshold; // constant
    int32_t outputGain;
};

// The one record; starts with every field at its value at start.
extern ProcessingParameters processingParameters;

// The values at start, as a constant record (tests and the offline renderer compare against it).
extern const ProcessingParameters kParametersAtStart;

// One word of the record as the other thread sees it: the user-interface thread stores a field
// with one relaxed atomic store and takes no lock, the block processor loads it the same way.
inline int32_t ParamLoad(const int32_t &word) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(word)).load(std::memory_order_relaxed);
}
inline void ParamStore(int32_t &word, int32_t value) {
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}
