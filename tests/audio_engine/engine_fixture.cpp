/*
 * Runs each engine test on the test devices and turns what the engine does into values a test can
 * compare. SetUp installs the message box hook, starts the program in a fresh folder and attaches
 * the status callbacks and block processor, which write to the global probe. TearDown stops the
 * stream before detaching them. MakeWave and ReadStamps go through the WAV module, so a recording
 * can be checked as a list of stamps.
 */
#include "tests/audio_engine/engine_fixture.h"
#include "tests/support/engine_setup.h"
#include "tests/support/scratch.h"

EngineProbe probe;
CriticalSection programLock;

static void InputSettled(void *) {
    probe.inputSettled++;
    // Sampled inside the callback, because a later stop closes the input file.
    probe.inputSettledOpen = inputFile != nullptr;
}
static void OutputSettled(void *) {
    probe.outputSettled++;
}
static void Started(void *) {
    probe.started++;
}
static void Processed(void *) {
    probe.processed++;
}
static void Finished(void *) {
    probe.finished++;
}
static void Stopped_(void *) {
    probe.stopped++;
}

static void KeepBlock(AudioBlock *block) {
    probe.lastStamp = block->samples[0];
}

int EngineTest::Hook(void *user, WindowHandle, const char *text, const char *caption, int buttons) {
    static_cast<EngineTest *>(user)->boxes.push_back(Box{caption, text});
    // Yes/no questions get Yes, which MakeWave relies on to create its file.
    return buttons == MbYesNo ? IdYes : IdOk;
}

void EngineTest::SetUp() {
    dir = FreshTestDir();

    MessageBoxSetHook(&EngineTest::Hook, this);
    ASSERT_TRUE(StartProgramOnTestDevices(dir, &programLock));
    static const EngineStatusHooks hooks = {InputSettled, OutputSettled, Started, Processed,
                                            Finished,     Stopped_,      nullptr};
    EngineSetStatusHooks(&hooks);
    EngineSetBlockProcessor(KeepBlock);
    // These globals outlive the fixture object, so counts from the previous test or from start-up
    // must be cleared here.
    driftCount = 0;
    probe.Clear();
}

void EngineTest::TearDown() {
    WaveTestResetCounters();
    StreamStop(nullptr);
    EngineSetBlockProcessor(nullptr);
    EngineSetStatusHooks(nullptr);
    WaveTestRemove();
    MessageBoxSetHook(nullptr, nullptr);
}

std::string EngineTest::MakeWave(const char *name, int blocks, int16_t first) {
    std::string path = dir + "/" + name;
    WaveFile *f = WaveFileOpenOutput(path.c_str(), nullptr); // answers Yes to creating it
    EXPECT_NE(f, nullptr);
    if (!f) return name;
    for (int i = 0; i < blocks; i++) {
        // With first 500 and 8 blocks, the stamps run 500 to 507.
        AudioBlock b = Stamped(int16_t(first + i));
        WaveFileWriteBlock(f, &b);
    }
    WaveFileClose(f, nullptr);
    // Drops the creation question, so tests can expect an empty list; earlier boxes go too.
    boxes.clear();
    return name;
}

std::vector<int> EngineTest::ReadStamps(const std::string &name) {
    std::vector<int> stamps;
    std::string path = dir + "/" + name;
    WaveFile *f = WaveFileOpenInput(path.c_str(), nullptr);
    EXPECT_NE(f, nullptr);
    if (!f) return stamps;
    // A file without blocks gives an empty list.
    while (f->position < f->dataEnd) {
        AudioBlock b;
        WaveFileReadBlock(f, &b);
        stamps.push_back(b.samples[0]);
    }
    WaveFileClose(f, nullptr);
    return stamps;
}
