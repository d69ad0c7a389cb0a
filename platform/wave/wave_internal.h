#pragma once
// Inside platform/wave: the device slot shared by the three backends, their operation tables and
// the notification thread every device runs.
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/wave/wave.h"

// Single-producer single-consumer ring of header pointers. Either side may change thread over
// time, as long as a happens-before edge (a stream stop, a mutex) separates two users of a side.
template <int N> struct WaveRing {
    static_assert((N & (N - 1)) == 0, "power of two");
    std::atomic<uint32_t> head{0}; // next to pop
    std::atomic<uint32_t> tail{0}; // next to push
    WaveHeader *items[N];

    int Push(WaveHeader *h) {
        uint32_t t = tail.load(std::memory_order_relaxed);
        if (t - head.load(std::memory_order_acquire) >= N) return 0;
        items[t & (N - 1)] = h;
        tail.store(t + 1, std::memory_order_release);
        return 1;
    }
    WaveHeader *Pop() {
        uint32_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire)) return nullptr;
        WaveHeader *item = items[h & (N - 1)];
        head.store(h + 1, std::memory_order_release);
        return item;
    }
    uint32_t Count() const {
        return tail.load(std::memory_order_acquire) - head.load(std::memory_order_acquire);
    }
    void Clear() {
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
    }
};

// Room for every buffer a device holds plus its open and close messages.
constexpr int kWaveEventCapacity = 64;

struct WaveEvent {
    unsigned message;
    WaveHeader *header;
};

// Operations a device may be made to fail (the test backend does).
enum WaveOp {
    WaveOpOpen,
    WaveOpPrepare,
    WaveOpSubmit,
    WaveOpStart,
    WaveOpStop,
    WaveOpReset,
    WaveOpClose,
    WaveOpCount
};

struct WaveBackend {
    int (*open)(WaveDevice *d, int localIndex); // format, direction, notification already set
    void (*close)(WaveDevice *d);
    int (*start)(WaveDevice *d); // capture: begin filling; output: play again after a reset
    // Stops the device's clock: afterwards no backend thread touches the queue or current, so
    // the caller may take them. 0 on failure.
    int (*halt)(WaveDevice *d);
    void (*tick)(WaveDevice *d);            // on the notification thread, every tickPeriod ns
    int (*allow)(WaveDevice *d, WaveOp op); // null: every operation is allowed
};

struct WaveDevice {
    int inUse;
    int input; // 1 capture, 0 output
    const WaveBackend *backend;
    int localIndex;
    WaveFormat format;
    WaveNotifyFn notify;
    uintptr_t instance;

    std::mutex control;                 // serialises the control calls of this device
    WaveRing<kWaveQueueCapacity> queue; // handed-over buffers in order; the clock side pops
    WaveHeader *current;                // capture: the buffer being filled; output: playing
    uint32_t currentBytes;              // bytes of current already filled or played
    int running;                        // the clock moves buffers

    // Notification thread.
    std::thread thread;
    sem_t wake;
    WaveRing<kWaveEventCapacity> clockEvents; // from the real-time side (PortAudio)
    std::mutex eventLock;                     // guards controlEvents
    WaveEvent controlEvents[kWaveEventCapacity];
    uint32_t controlHead, controlTail;
    std::atomic<uint64_t> posted;
    std::atomic<uint64_t> delivered;
    std::mutex deliveredLock;
    std::condition_variable deliveredChanged;
    std::atomic<int> quit;
    std::atomic<int64_t> tickPeriod; // ns; 0: no clock ticks. Stored after nextTick
    int64_t nextTick;                // notification thread, once tickPeriod is set

    void *backendData; // the backend's own per-device record

    // Device loss. lost: the device stopped by itself (its server went away, its callback stopped
    // coming); from then on no call goes to the audio library but the close that frees it.
    // abandoned: a library call did not come back in time; the library's stream is left alone.
    std::atomic<int> lost;
    int abandoned;
    std::atomic<uint32_t> heartbeat; // real-time side: one more per callback
    uint32_t lastBeat;               // notification thread, under control
    int quietTicks;
    std::atomic<int>
        primed; // output: something was queued since the start; an empty queue is an underrun
};

// Library output during probing (ALSA without a sound card, JACK without a server) stays out of
// the program's standard error.
struct QuietStderr {
    int saved;
    QuietStderr() {
        std::fflush(stderr);
        saved = dup(2);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
    }
};

// wave.cpp: used by the backends.
void WavePostFromClock(WaveDevice *d, WaveHeader *h); // real-time safe: no lock, no allocation
void WavePost(WaveDevice *d, unsigned message, WaveHeader *h);
void WaveWaitDelivered(WaveDevice *d);                // until every posted event has been delivered
void WaveFinishHeader(WaveHeader *h, uint32_t bytes); // flags: not in queue, done

// Dropouts, from the real-time side: frames a capture device had no buffer for (or its server
// skipped), frames an output device played as silence with nothing queued. Lock-free.
void WaveCountDropout(WaveDevice *d, uint32_t frames);
// Notification thread (a backend's tick): marks a running device lost once its callback has not
// come for two seconds.
void WaveCheckHeartbeat(WaveDevice *d);
// Runs a library call of the backend in a helper thread and waits at most kWaveCallBoundMs for
// it. A call that does not come back marks the device lost and abandoned and counts as done.
constexpr int kWaveCallBoundMs = 1500;
int WaveBoundedCall(WaveDevice *d, int (*call)(WaveDevice *d));
int WaveBoundedRun(void (*call)(void *user), void *user); // 0 when it did not come back in time
void WaveSetOpenFailure(const char *text); // why an open failed, beyond the failure itself
constexpr int kWaveTickMs = 250;           // the heartbeat watch of the clocked backends

// Device lists: a backend appends its devices in its stable order.
void WaveListAdd(int input, const WaveBackend *backend, int localIndex, const char *name);
void WaveListClear();

// The backends.
extern const WaveBackend waveNullBackend;
extern const WaveBackend wavePortAudioBackend;
extern const WaveBackend waveTestBackend;
extern const WaveBackend waveJackBackend;
void WaveJackList();      // appends the JACK devices when a server runs (opening our client)
void WaveJackTerminate(); // closes our client
extern std::atomic<int> waveAutoConnect;       // connect to the system ports at open
extern std::atomic<uint32_t> waveThroughDelay; // frames from a capture port to an output port
void WavePortAudioList(); // appends the PortAudio devices (initialising PortAudio once)
void WavePortAudioTerminate();
int WaveTestInstalled();
void WaveTestList();
