// The test backend: devices driven by the tests' own calls instead of a clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/wave/wave_internal.h"
#include "platform/wave/wavetest.h"

// Lets a test act as the clock of a wave device. Installing sets the device counts and refreshes
// the lists, opening a device records it in test.open, and each WaveTestCapture or WaveTestPlay
// then takes one held buffer through Move and posts it. TestAllow counts the operations and
// refuses a chosen one. The backend indexes the count tables by WaveOp and the tests by
// WaveTestOp, so both enumerations must keep the same order.
static_assert(int(WaveTestOpCount) == int(WaveOpCount), "test operations mirror device operations");

constexpr uint32_t kTestBlockFrames = 1024; // what a capture or play without a buffer drops

// lock covers open, failAt and calls. hang is atomic instead, so a test can release a halt that is
// polling it.
static struct {
    int installed;
    int captureCount, outputCount;
    std::mutex lock;
    WaveDevice *open[2]; // [1] capture, [0] output
    // The absolute call number that fails; 0 means none, as counting starts at 1.
    int failAt[2][WaveOpCount];
    int calls[2][WaveOpCount];
    std::atomic<int> hang[2]; // the halt does not come back while set
} test;

int WaveTestInstalled() {
    return test.installed;
}

void WaveTestList() {
    char name[kWaveNameCapacity];
    for (int i = 0; i < test.captureCount; i++) {
        std::snprintf(name, sizeof name, "Test Capture %d", i + 1);
        WaveListAdd(1, &waveTestBackend, i, name);
    }
    for (int i = 0; i < test.outputCount; i++) {
        std::snprintf(name, sizeof name, "Test Output %d", i + 1);
        WaveListAdd(0, &waveTestBackend, i, name);
    }
}

int WaveTestInstall(int captureDevices, int outputDevices) {
    int installed = test.installed, captures = test.captureCount, outputs = test.outputCount;
    // The new values must be in place before the refresh, which lists by them; if it refuses, the
    // old ones come back and the counters are left alone.
    test.installed = 1;
    test.captureCount = std::clamp(captureDevices, 0, kWaveListCapacity - 1);
    test.outputCount = std::clamp(outputDevices, 0, kWaveListCapacity - 1);
    if (!WaveRefreshDevices()) {
        test.installed = installed;
        test.captureCount = captures;
        test.outputCount = outputs;
        return 0;
    }
    WaveTestResetCounters();
    return 1;
}

int WaveTestRemove() {
    if (!test.installed) return 1;
    test.installed = 0;
    if (WaveRefreshDevices()) return 1;
    test.installed = 1;
    return 0;
}

void WaveTestFailCall(int input, WaveTestOp op, int n) {
    std::lock_guard<std::mutex> g(test.lock);
    // Turns "n-th from now" into an absolute number: after 3 calls, n = 2 stores 5, so the next
    // call passes and the one after it fails.
    test.failAt[input ? 1 : 0][op] = n > 0 ? test.calls[input ? 1 : 0][op] + n : 0;
}

int WaveTestCalls(int input, WaveTestOp op) {
    std::lock_guard<std::mutex> g(test.lock);
    return test.calls[input ? 1 : 0][op];
}

void WaveTestResetCounters() {
    std::lock_guard<std::mutex> g(test.lock);
    std::memset(test.failAt, 0, sizeof test.failAt);
    std::memset(test.calls, 0, sizeof test.calls);
}

static int TestAllow(WaveDevice *d, WaveOp op) {
    std::lock_guard<std::mutex> g(test.lock);
    int n = ++test.calls[d->input][op];
    if (test.failAt[d->input][op] == n) {
        // Cleared on the hit, so one request gives one failure.
        test.failAt[d->input][op] = 0;
        return 0;
    }
    return 1;
}

static int TestOpen(WaveDevice *d, int) {
    std::lock_guard<std::mutex> g(test.lock);
    if (test.open[d->input]) return 0; // one test device per direction at a time
    test.open[d->input] = d;
    return 1;
}

static void TestClose(WaveDevice *d) {
    std::lock_guard<std::mutex> g(test.lock);
    // Closing a device that is not the recorded one leaves the recorded one open.
    if (test.open[d->input] == d) test.open[d->input] = nullptr;
}

static int TestStart(WaveDevice *) {
    return 1;
}
// A hung halt stays until released, or ten seconds at most, so no test waits for ever.
static int TestHalt(WaveDevice *d) {
    for (int i = 0; i < 10000 && test.hang[d->input].load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

const WaveBackend waveTestBackend = {TestOpen, TestClose, TestStart, TestHalt, nullptr, TestAllow};

static WaveDevice *OpenDevice(int input) {
    std::lock_guard<std::mutex> g(test.lock);
    return test.open[input];
}

// Moves the oldest held buffer: capture fills it from data, output copies it out.
static int Move(int input, const void *in, void *out, uint32_t bytes, int wait) {
    WaveDevice *d = OpenDevice(input);
    if (!d) return 0;
    {
        std::lock_guard<std::mutex> g(d->control);
        if (!d->running) return 0;
        WaveHeader *h = d->queue.Pop();
        if (!h) { // capture: the frames are lost; output: a block of silence, an underrun
            if (input || d->primed.load()) WaveCountDropout(d, kTestBlockFrames);
            return 0;
        }
        uint32_t n = std::min(bytes, h->length);
        if (input) {
            if (n) std::memcpy(h->data, in, n);
            // The rest is zeroed because the whole length is reported as filled: 1000 bytes into a
            // 4096-byte buffer leave 3096 zeros.
            std::memset(static_cast<char *>(h->data) + n, 0, h->length - n);
        } else if (out) {
            std::memcpy(out, h->data, n);
        }
        WaveFinishHeader(h, h->length);
        WavePost(d, input ? WimData : WomDone, h);
    }
    if (wait) WaveWaitDelivered(d);
    return 1;
}

int WaveTestCapture(const void *data, uint32_t bytes, int wait) {
    // Null data counts as 0 bytes, so Move copies nothing and zeroes the whole buffer.
    return Move(1, data, nullptr, data ? bytes : 0, wait);
}

int WaveTestPlay(void *out, uint32_t capacity, int wait) {
    return Move(0, nullptr, out, out ? capacity : 0, wait);
}

void WaveTestLose(int input) {
    WaveDevice *d = OpenDevice(input ? 1 : 0);
    // Only raises the flag; running and the queue stay as they are.
    if (d) d->lost.store(1, std::memory_order_release);
}

void WaveTestHang(int input, int on) {
    test.hang[input ? 1 : 0].store(on ? 1 : 0);
}

int WaveTestHeld(int input) {
    WaveDevice *d = OpenDevice(input ? 1 : 0);
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->control);
    return int(d->queue.Count()) + (d->current ? 1 : 0);
}

int WaveTestIsOpen(int input) {
    return OpenDevice(input ? 1 : 0) != nullptr;
}

int WaveTestIsStarted(int input) {
    WaveDevice *d = OpenDevice(input ? 1 : 0);
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->control);
    return d->running;
}
