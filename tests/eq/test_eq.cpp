// Coefficient design of the equaliser sections: the worked words, the clamps, the rate, the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "eq/eq.h"

namespace {

CriticalSection lock;
int rate = 44100;

// A registered section on a local word set, with the given values.
EqSection *Section(EqCoefficients *words, int range, int freq, int qValue, int amp) {
    EqSectionsInit(&lock, &rate);
    EqSection *s = EqSectionAdd(words, "Parametric EQ Section 1");
    s->range = range;
    s->freqValue = freq;
    s->qValue = qValue;
    s->amp = amp;
    return s;
}

struct DesignCase {
    int fs, range, freq, qValue;
    int32_t c0, c1, c2;
};

TEST(EqDesign, CoefficientWords) {
    const DesignCase cases[] = {
        {44100, 4, 10, 50, -15084334, 1043573155, 2095861227}, // 1 kHz, Q 5.0
        {48000, 4, 10, 50, -13874424, 1045992974, 2101600173}, // same sliders, other rate
        {44100, 0, 15, 50, -229424, 1073282974, 2147019895},   // a section as registered
        {44100, 0, 80, 50, -1222465, 1071296892, 2144899380},  // ... once selected
        {44100, 3, 70, 50, -10603361, 1052535101, 2115710977}, // 700 Hz
        // 20 kHz at Q 1.0: t = tan(1.4248), beta about -0.3718, the words still stored
        {44100, 7, 20, 10, -936061359, -798380894, -263698929},
    };
    for (const DesignCase &c : cases) {
        rate = c.fs;
        EqCoefficients w = {};
        EqSection *s = Section(&w, c.range, c.freq, c.qValue, 0);
        EqComputeCoefficients(s);
        EXPECT_EQ(w.c0, c.c0) << c.fs << " range " << c.range << " freq " << c.freq;
        EXPECT_EQ(w.c1, c.c1) << c.fs << " range " << c.range << " freq " << c.freq;
        EXPECT_EQ(w.c2, c.c2) << c.fs << " range " << c.range << " freq " << c.freq;
        EXPECT_EQ(w.gain, 0);
        EXPECT_DOUBLE_EQ(s->centreHz, c.freq * kEqRange[c.range].multiplier);
        EXPECT_DOUBLE_EQ(s->q, c.qValue * 0.1);
    }
    rate = 44100;
}

TEST(EqDesign, GainWords) {
    const struct {
        int amp;
        int32_t gain;
    } cases[] = {{-10, -367097422}, {0, 0}, {6, 534327386}, {10, 1160863978}};
    for (const auto &c : cases) {
        EqCoefficients w = {1, 2, 3, 99};
        EqSection *s = Section(&w, 4, 10, 50, c.amp);
        EqComputeGain(s);
        EXPECT_EQ(w.gain, c.gain) << c.amp;
        EXPECT_EQ(w.c0, 1); // the gain alone
    }
}

TEST(EqDesign, NothingStoredWhileQIsZeroOrRateChangesAlone) {
    EqCoefficients w = {7, 8, 9, 0};
    EqSection *s = Section(&w, 4, 10, 0, 0);
    EqComputeCoefficients(s);
    EXPECT_EQ(w.c0, 7);
    EXPECT_EQ(w.c2, 9);

    s->qValue = 50;
    EqComputeCoefficients(s);
    EXPECT_EQ(w.c1, 1043573155);
    rate = 48000; // stored words stay until the next computation
    EXPECT_EQ(w.c1, 1043573155);
    EqSectionApply(s);
    EXPECT_EQ(w.c1, 1045992974);
    rate = 44100;
}

TEST(EqSections, TableOfSixteenAndNames) {
    EqSectionsInit(&lock, &rate);
    EqCoefficients w[kEqSectionCapacity + 1];
    for (int i = 0; i < kEqSectionCapacity; i++) {
        EqSection *s = EqSectionAdd(&w[i], "x");
        ASSERT_EQ(s, EqSectionAt(i));
        EXPECT_EQ(s->coefficients, &w[i]);
    }
    EXPECT_EQ(EqSectionAdd(&w[kEqSectionCapacity], "x"), nullptr);
    EXPECT_EQ(EqSectionCount(), kEqSectionCapacity);

    EqSectionsInit(&lock, &rate);
    EXPECT_EQ(EqSectionCount(), 0);
    EXPECT_EQ(EqSectionAt(0), nullptr);
    EqSection *s = EqSectionAdd(&w[0], "A section name that is longer than thirty-one chars");
    EXPECT_STREQ(s->name, "A section name that is longer t");
    EXPECT_EQ(s->range, 0);
    EXPECT_EQ(s->qValue, 0);
}

TEST(EqSections, ClampSection) {
    const struct {
        int range, amp, qValue, freq;
        int wantRange, wantAmp, wantQ, wantFreq;
    } cases[] = {
        {0, 0, 150, 80, 0, 0, 100, 80},      // Q 15.0 -> 10.0
        {0, 0, 5, 80, 0, 0, 10, 80},         // Q 0.5 -> 1.0
        {9, 0, 50, 80, 7, 0, 50, 20},        // range 9 -> 7, then Freq to 10..20
        {4, 0, 50, 80, 4, 0, 50, 20},        // 80 in range 4 -> 2 kHz
        {0, -12, 50, 80, 0, -10, 50, 80},    // Amp -12 -> -10
        {-3, 11, 50, 15, 0, 10, 50, 50},     // Freq 15 in range 0 -> 50
        {2, 0, 50, 10, 2, 0, 50, 20},        // ranges 2 and 5: 20..50
        {5, 0, 50, 99, 5, 0, 50, 50},        //
        {6, 0, 50, INT32_MIN, 6, 0, 50, 50}, // a huge value ends at the nearer end
        {INT32_MAX, INT32_MIN, INT32_MAX, 15, 7, -10, 100, 15},
    };
    for (const auto &c : cases) {
        EqCoefficients w = {};
        EqSection *s = Section(&w, c.range, c.freq, c.qValue, c.amp);
        EqClampSection(s);
        EXPECT_EQ(s->range, c.wantRange) << c.range;
        EXPECT_EQ(s->amp, c.wantAmp) << c.amp;
        EXPECT_EQ(s->qValue, c.wantQ) << c.qValue;
        EXPECT_EQ(s->freqValue, c.wantFreq) << c.freq;
    }
}

// The three coefficient words are stored under the program lock: while another thread holds
// it, a computation cannot finish.
TEST(EqSections, CoefficientStoresWaitForTheLock) {
    EqCoefficients w = {};
    EqSection *s = Section(&w, 4, 10, 50, 6);
    std::atomic<int> done{0};
    lock.lock();
    std::thread t([&] {
        EqComputeCoefficients(s);
        done = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(w.c1, 0);
    lock.unlock();
    t.join();
    EXPECT_EQ(w.c1, 1043573155);
}

} // namespace
