// The device layer's contract, on the test backend and the Null Device: order of buffers,
// notification thread, reset returning everything, refusals, and the lists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/wave/wave.h"
#include "platform/wave/wavetest.h"

namespace {

// One frame is 2 channels of 2 bytes, so a buffer holds 4096 / 4 = 1024 frames, the same amount
// the Null Device handles per period.
constexpr uint32_t kBytes = 4096;
const WaveFormat kFormat{2, 44100, 16};

// What one device reported, in order.
struct Log {
    // Guards the lists below, which the device's thread fills while the test's thread reads them.
    // Each message adds one entry to every list, so equal indexes belong together.
    std::mutex lock;
    std::vector<unsigned> messages;
    std::vector<uintptr_t> users;
    std::vector<uint32_t> recorded;
    std::vector<std::thread::id> threads;
    std::vector<int64_t> times;
};

// The callback passed to each open call. The instance value carries the address of a Log, so that
// Log must stay alive until the device is closed.
void Record(WaveHandle, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    Log *log = reinterpret_cast<Log *>(instance);
    std::lock_guard<std::mutex> g(log->lock);
    log->messages.push_back(message);
    auto *h = reinterpret_cast<WaveHeader *>(param1);
    // Opening and closing come without a header. They are logged with all bits set, which cannot
    // be mistaken for a buffer number from 0 to 7 and keeps the lists equally long.
    log->users.push_back(h ? h->user : ~uintptr_t(0));
    log->recorded.push_back(h ? h->bytesRecorded : 0);
    log->threads.push_back(std::this_thread::get_id());
    log->times.push_back(CounterNow());
}

// Eight buffers whose user value is their own index, so a log shows which buffer came back. The
// headers point into this object, so it must not be copied, and it must outlive its use by a
// device.
struct Buffers {
    uint8_t data[8][kBytes];
    WaveHeader headers[8];
    Buffers() {
        // A nonzero fill makes untouched bytes differ from the zeros of silence.
        std::memset(data, 0x55, sizeof data);
        for (int i = 0; i < 8; i++)
            headers[i] = WaveHeader{data[i], kBytes, 0, uintptr_t(i), 0, 0};
    }
};

// Picks out one kind of message, in the order of arrival. It returns a copy made under the lock,
// so the caller can compare it while the device goes on reporting.
std::vector<uintptr_t> DataUsers(Log &log, unsigned message) {
    std::lock_guard<std::mutex> g(log.lock);
    std::vector<uintptr_t> out;
    for (size_t i = 0; i < log.messages.size(); i++)
        if (log.messages[i] == message) out.push_back(log.users[i]);
    return out;
}

class WaveTestBackend : public ::testing::Test {
  protected:
    // Two captures and one output. The Null Device comes on top of these, which gives lists of
    // three and two.
    void SetUp() override { ASSERT_TRUE(WaveTestInstall(2, 1)); }
    void TearDown() override { WaveTestRemove(); }
};

TEST_F(WaveTestBackend, ListsNameTestDevicesThenNullDeviceLast) {
    char name[kWaveNameCapacity];
    ASSERT_EQ(WaveInCount(), 3);
    ASSERT_EQ(WaveOutCount(), 2);
    const char *captures[] = {"Test Capture 1", "Test Capture 2", "Null Device"};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(WaveInName(i, name, sizeof name));
        EXPECT_STREQ(name, captures[i]);
    }
    ASSERT_TRUE(WaveOutName(1, name, sizeof name));
    EXPECT_STREQ(name, "Null Device");
    // Valid indexes run from 0 to count - 1, so 3 is the first one refused.
    EXPECT_FALSE(WaveInName(3, name, sizeof name));
    EXPECT_FALSE(WaveOutName(-1, name, sizeof name));
}

TEST_F(WaveTestBackend, OpenRefusesFormatsOtherThan16BitStereoAt44100Or48000) {
    Log log;
    WaveHandle d;
    // Each entry breaks just one condition: the channel count, the rate or the sample size.
    const WaveFormat bad[] = {{1, 44100, 16}, {2, 22050, 16}, {2, 44100, 8}};
    for (const WaveFormat &f : bad) {
        // The instance value is 0, so Record would use a null Log if a refused open sent any
        // message. The handle is uninitialised at first, so the null expected below must be
        // written by the call.
        EXPECT_FALSE(WaveInOpen(&d, 0, &f, Record, 0));
        EXPECT_EQ(d, nullptr);
    }
    // Index 7 is beyond the three captures, so here the device is refused and not the format.
    EXPECT_FALSE(WaveInOpen(&d, 7, &kFormat, Record, 0));
    WaveFormat f48{2, 48000, 16};
    ASSERT_TRUE(WaveInOpen(&d, 0, &f48, Record, reinterpret_cast<uintptr_t>(&log)));
    EXPECT_TRUE(WaveInClose(d));
    EXPECT_EQ(DataUsers(log, WimOpen).size(), 1u);
    EXPECT_EQ(DataUsers(log, WimClose).size(), 1u);
}

TEST_F(WaveTestBackend, CaptureFillsBuffersInOrderOnItsOwnThreadAndDropsWithoutOne) {
    Log log;
    Buffers b;
    WaveHandle d;
    ASSERT_TRUE(WaveInOpen(&d, 0, &kFormat, Record, reinterpret_cast<uintptr_t>(&log)));
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(WaveInPrepareHeader(d, &b.headers[i]));
        ASSERT_TRUE(WaveInAddBuffer(d, &b.headers[i]));
    }
    // The flag in the header tells that buffer 0 is still queued; adding it again would put one
    // block of memory in the queue twice.
    EXPECT_FALSE(WaveInAddBuffer(d, &b.headers[0])) << "a held buffer cannot be added twice";
    EXPECT_FALSE(WaveTestCapture(nullptr, 0, 1)) << "not started";
    ASSERT_TRUE(WaveInStart(d));
    uint8_t pattern[16];
    for (int i = 0; i < 16; i++)
        pattern[i] = uint8_t(i + 1);
    ASSERT_TRUE(WaveTestCapture(pattern, sizeof pattern, 1));
    ASSERT_TRUE(WaveTestCapture(nullptr, 0, 1));
    ASSERT_TRUE(WaveTestCapture(nullptr, 0, 1));
    // Three buffers were added and three have been filled. A capture without a buffer is lost; it
    // is not kept for later.
    EXPECT_FALSE(WaveTestCapture(nullptr, 0, 1)) << "no free buffer: the frames are dropped";

    // Read straight after the captures without any waiting, so the messages must have been
    // delivered before WaveTestCapture returned.
    EXPECT_EQ(DataUsers(log, WimData), (std::vector<uintptr_t>{0, 1, 2}));
    EXPECT_EQ(0, std::memcmp(b.data[0], pattern, sizeof pattern));
    // The pattern covers 16 bytes only, and the rest of the buffer is expected to be zeroed, so
    // the 0x55 fill must be gone.
    EXPECT_EQ(b.data[0][16], 0);
    EXPECT_EQ(b.data[1][kBytes - 1], 0);
    EXPECT_TRUE(b.headers[0].flags & WaveHeaderDone);
    EXPECT_FALSE(b.headers[0].flags & WaveHeaderInQueue);
    {
        std::lock_guard<std::mutex> g(log.lock);
        // Entry 0 is the open message, so entry 1 belongs to the first buffer. It counts as full
        // although only 16 bytes of pattern were supplied.
        EXPECT_EQ(log.recorded[1], kBytes);
        EXPECT_NE(log.threads[1], std::this_thread::get_id());
        // The open message is included: the thread that reports it is the one that reports the
        // data too.
        for (std::thread::id id : log.threads)
            EXPECT_EQ(id, log.threads[0]);
    }
    EXPECT_TRUE(WaveInStop(d));
    EXPECT_TRUE(WaveInReset(d));
    EXPECT_TRUE(WaveInClose(d));
}

TEST_F(WaveTestBackend, ResetReturnsEveryHeldBufferInOrderBeforeItReturns) {
    // The same contract holds in both directions, with 0 for output and 1 for capture, the
    // numbering WaveTestHeld uses as well.
    for (int input = 0; input < 2; input++) {
        SCOPED_TRACE(input ? "capture" : "output");
        Log log;
        Buffers b;
        WaveHandle d;
        auto inst = reinterpret_cast<uintptr_t>(&log);
        ASSERT_TRUE(input ? WaveInOpen(&d, 0, &kFormat, Record, inst)
                          : WaveOutOpen(&d, 0, &kFormat, Record, inst));
        // Deliberately not sorted, so that a return by index or by address cannot pass for the
        // order of queueing.
        const int order[] = {3, 1, 4, 0, 5};
        for (int i : order) {
            ASSERT_TRUE(input ? WaveInPrepareHeader(d, &b.headers[i])
                              : WaveOutPrepareHeader(d, &b.headers[i]));
            ASSERT_TRUE(input ? WaveInAddBuffer(d, &b.headers[i]) : WaveOutWrite(d, &b.headers[i]));
        }
        if (input) {
            ASSERT_TRUE(WaveInStart(d));
        }
        // Buffer 3 completes normally, which leaves 1, 4, 0 and 5 for the reset to return.
        ASSERT_TRUE(input ? WaveTestCapture(nullptr, 0, 1) : WaveTestPlay(nullptr, 0, 1));
        EXPECT_FALSE(input ? WaveInClose(d) : WaveOutClose(d)) << "still holds buffers";
        // Buffer 1 is still queued, and a header must not be released while the device may use it.
        EXPECT_FALSE(input ? WaveInUnprepareHeader(d, &b.headers[1])
                           : WaveOutUnprepareHeader(d, &b.headers[1]));
        ASSERT_TRUE(input ? WaveInReset(d) : WaveOutReset(d));
        unsigned message = input ? WimData : WomDone;
        // There is no wait after the reset, so all messages must have arrived before it returned.
        // Buffer 3 appears once, so the reset does not report a finished buffer again.
        EXPECT_EQ(DataUsers(log, message), (std::vector<uintptr_t>{3, 1, 4, 0, 5}));
        EXPECT_EQ(WaveTestHeld(input), 0);
        for (int i : order) {
            // After the reset every buffer belongs to the caller again, so releasing the headers
            // and then closing must work.
            EXPECT_TRUE(input ? WaveInUnprepareHeader(d, &b.headers[i])
                              : WaveOutUnprepareHeader(d, &b.headers[i]));
        }
        EXPECT_TRUE(input ? WaveInClose(d) : WaveOutClose(d));
    }
}

TEST_F(WaveTestBackend, OutputPlaysInOrderRefusesAHeldBlockAndIsSilentWhenEmpty) {
    Log log;
    Buffers b;
    WaveHandle d;
    ASSERT_TRUE(WaveOutOpen(&d, 0, &kFormat, Record, reinterpret_cast<uintptr_t>(&log)));
    EXPECT_FALSE(WaveOutWrite(d, &b.headers[0])) << "not prepared";
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(WaveOutPrepareHeader(d, &b.headers[i]));
    // Queued as 2 and then 0, so playing by index would show up in the log.
    ASSERT_TRUE(WaveOutWrite(d, &b.headers[2]));
    ASSERT_TRUE(WaveOutWrite(d, &b.headers[0]));
    b.data[2][0] = 0x7F; // rewritten while queued: the new content plays
    // Being refused must not disturb the entry already queued: buffer 2 still plays once, and
    // first.
    EXPECT_FALSE(WaveOutWrite(d, &b.headers[2]));
    uint8_t played[kBytes];
    ASSERT_TRUE(WaveTestPlay(played, sizeof played, 1));
    EXPECT_EQ(played[0], 0x7F);
    ASSERT_TRUE(WaveTestPlay(played, sizeof played, 1));
    // Both blocks have been played. An empty queue gives false and no further done message.
    EXPECT_FALSE(WaveTestPlay(played, sizeof played, 1));
    // The header is still prepared from before, so it needs no second preparation.
    ASSERT_TRUE(WaveOutWrite(d, &b.headers[2])) << "finished: it may be queued again";
    ASSERT_TRUE(WaveTestPlay(nullptr, 0, 1));
    EXPECT_EQ(DataUsers(log, WomDone), (std::vector<uintptr_t>{2, 0, 2}));
    EXPECT_TRUE(WaveOutReset(d));
    EXPECT_TRUE(WaveOutClose(d));
}

TEST_F(WaveTestBackend, InjectedFailuresHitTheCountedCall) {
    Log log;
    auto inst = reinterpret_cast<uintptr_t>(&log);
    WaveHandle d;
    Buffers b;
    // The first argument picks the capture side, and the last tells which call from now on is to
    // fail.
    WaveTestFailCall(1, WaveTestOpOpen, 1);
    EXPECT_FALSE(WaveInOpen(&d, 0, &kFormat, Record, inst));
    EXPECT_FALSE(WaveTestIsOpen(1));
    // The failure was used up by the call before, so the same open now succeeds.
    ASSERT_TRUE(WaveInOpen(&d, 0, &kFormat, Record, inst));
    // Counted from here, the first prepare works, the second fails and the third, a retry of the
    // same header, works again.
    WaveTestFailCall(1, WaveTestOpPrepare, 2);
    EXPECT_TRUE(WaveInPrepareHeader(d, &b.headers[0]));
    EXPECT_FALSE(WaveInPrepareHeader(d, &b.headers[1]));
    EXPECT_TRUE(WaveInPrepareHeader(d, &b.headers[1]));
    // The failed call is counted too, which makes 1 + 1 + 1 = 3.
    EXPECT_EQ(WaveTestCalls(1, WaveTestOpPrepare), 3);
    EXPECT_EQ(WaveTestCalls(0, WaveTestOpPrepare), 0);
    // Headers that are prepared but not queued do not keep the device from closing.
    EXPECT_TRUE(WaveInClose(d));
}

// The Null Device runs on the clock: one buffer per 1024 frames, silence in, nothing out.
TEST(WaveNullDevice, CapturesSilenceAndPlaysOnTheClock) {
    // With no test devices installed, the Null Device is the single entry and therefore has index
    // 0 in both lists.
    ASSERT_TRUE(WaveTestInstall(0, 0));
    char name[kWaveNameCapacity];
    ASSERT_EQ(WaveInCount(), 1);
    ASSERT_TRUE(WaveInName(0, name, sizeof name));
    ASSERT_STREQ(name, "Null Device");

    Log in, out;
    Buffers b;
    WaveHandle capture, output;
    const WaveFormat f48{2, 48000, 16};
    ASSERT_TRUE(WaveInOpen(&capture, 0, &f48, Record, reinterpret_cast<uintptr_t>(&in)));
    ASSERT_TRUE(WaveOutOpen(&output, 0, &f48, Record, reinterpret_cast<uintptr_t>(&out)));
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(WaveInPrepareHeader(capture, &b.headers[i]));
        ASSERT_TRUE(WaveInAddBuffer(capture, &b.headers[i]));
        // Capture uses buffers 0 to 3 and output 4 to 7, so the two directions never share a
        // header.
        ASSERT_TRUE(WaveOutPrepareHeader(output, &b.headers[4 + i]));
        ASSERT_TRUE(WaveOutWrite(output, &b.headers[4 + i]));
    }
    // Output has no start call. It begins with the blocks that are written.
    ASSERT_TRUE(WaveInStart(capture));
    // Four buffers take 4 x 21.3 ms; allow a slow machine plenty of time.
    for (int i = 0;
         i < 200 && (DataUsers(in, WimData).size() < 4 || DataUsers(out, WomDone).size() < 4); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The polling above gives up after 200 rounds of 10 ms, about 2 seconds, and a list that is
    // still short then fails here.
    EXPECT_EQ(DataUsers(in, WimData), (std::vector<uintptr_t>{0, 1, 2, 3}));
    EXPECT_EQ(DataUsers(out, WomDone), (std::vector<uintptr_t>{4, 5, 6, 7}));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b.data[i][100], 0) << "silence captured";
    EXPECT_EQ(b.data[4][100], 0x55) << "output left as it was";
    {
        std::lock_guard<std::mutex> g(in.lock);
        // Paced, not all at once: four buffers span at least three periods.
        size_t first = 1; // after WimOpen
        // A period is 1024 / 48000 s, or 21333333 ns. From the first to the fourth buffer there
        // are three periods, about 64 ms, and one tenth is allowed for jitter, so at least 57.6 ms
        // must pass.
        EXPECT_GE(in.times[first + 3] - in.times[first], 3 * 21333333 * 9 / 10);
    }
    EXPECT_TRUE(WaveInStop(capture));
    EXPECT_TRUE(WaveInReset(capture));
    EXPECT_TRUE(WaveInClose(capture));
    EXPECT_TRUE(WaveOutReset(output));
    EXPECT_TRUE(WaveOutClose(output));
    // This test has no fixture, so it removes the backend itself and the next test sees the
    // machine's own devices.
    WaveTestRemove();
}

// Without the test backend: whatever the machine has (perhaps no sound card at all), PortAudio
// starts or fails quietly and the Null Device is last in both lists.
TEST(WavePortAudio, ListsEndWithTheNullDeviceOnAnyMachine) {
    ASSERT_TRUE(WaveRefreshDevices());
    char name[kWaveNameCapacity];
    int captures = WaveInCount(), outputs = WaveOutCount();
    // Even with no sound card the Null Device counts as one, so captures - 1 and outputs - 1 below
    // are valid indexes.
    ASSERT_GE(captures, 1);
    ASSERT_GE(outputs, 1);
    ASSERT_TRUE(WaveInName(captures - 1, name, sizeof name));
    EXPECT_STREQ(name, "Null Device");
    ASSERT_TRUE(WaveOutName(outputs - 1, name, sizeof name));
    EXPECT_STREQ(name, "Null Device");
    for (int i = 0; i < captures; i++) {
        ASSERT_TRUE(WaveInName(i, name, sizeof name));
        EXPECT_GT(std::strlen(name), 0u);
    }
    WaveShutdown();
}

} // namespace
