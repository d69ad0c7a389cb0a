// Device table, device lists, the notification thread of each device, and the device calls
// shared by the backends (which only move buffers on their clocks).
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/core/clock.h"
#include "platform/wave/wave_internal.h"

// The engine's capture and output device, with room for slots held by devices whose calls hung.
constexpr int kWaveDeviceSlots = 16;

// Links a public device index to its source: the position in the list is the index callers use,
// and localIndex is the number the backend knows the same device by.
struct WaveListEntry {
    const WaveBackend *backend;
    int localIndex;
    char name[kWaveNameCapacity];
};

// Static storage, so everything starts at zero: no slot in use, nothing listed. Pairs are indexed
// by the input flag.
static struct {
    WaveDevice devices[kWaveDeviceSlots];
    std::mutex tableLock;                      // slot allocation and the lists
    WaveListEntry lists[2][kWaveListCapacity]; // [1] capture, [0] output
    int counts[2];
    int listed;
    std::atomic<uint32_t> dropouts[2]; // [1] capture frames lost, [0] output frames underrun
    std::atomic<int> hung;             // a library call never came back: leave the library be
    char openFailure[128];
} wave;

std::atomic<int> waveAutoConnect{0};
std::atomic<uint32_t> waveThroughDelay{0};

// ---- lists

void WaveListAdd(int input, const WaveBackend *backend, int localIndex, const char *name) {
    // Takes no lock, because EnsureListed runs with tableLock already held and std::mutex cannot
    // be locked twice by one thread. An entry that finds the list full is dropped.
    int &count = wave.counts[input ? 1 : 0];
    if (count >= kWaveListCapacity) return;
    WaveListEntry *e = &wave.lists[input ? 1 : 0][count++];
    e->backend = backend;
    e->localIndex = localIndex;
    std::strncpy(e->name, name, kWaveNameCapacity - 1);
    // strncpy leaves a name that fills the buffer unterminated, so the last byte is set by hand.
    e->name[kWaveNameCapacity - 1] = 0;
}

// Only the counts and the listed flag are reset. Old entries stay in memory but are out of range
// until the next EnsureListed overwrites them. The callers here hold tableLock.
void WaveListClear() {
    wave.counts[0] = wave.counts[1] = 0;
    wave.listed = 0;
}

// Builds both lists on first use; the caller holds tableLock. The order of the calls below fixes
// the indices callers see, so changing it renumbers devices.
static void EnsureListed() {
    if (wave.listed) return;
    wave.counts[0] = wave.counts[1] = 0;
    if (WaveTestInstalled()) {
        WaveTestList();
    } else {
        WaveJackList();
        WavePortAudioList();
    }
    // The null devices go in after the real ones and so do not shift their indices. If nothing
    // else was found, index 0 is the null device.
    WaveListAdd(1, &waveNullBackend, 0, "Null Device");
    WaveListAdd(0, &waveNullBackend, 0, "Null Device");
    wave.listed = 1;
}

// A slot kept back after a hung call still has inUse set and counts as open here, which also holds
// off WaveRefreshDevices and WaveShutdown.
static int AnyOpen() {
    for (WaveDevice &d : wave.devices)
        if (d.inUse) return 1;
    return 0;
}

static int Count(int input) {
    std::lock_guard<std::mutex> g(wave.tableLock);
    EnsureListed();
    return wave.counts[input];
}

static int Name(int input, int index, char *name, int capacity) {
    std::lock_guard<std::mutex> g(wave.tableLock);
    EnsureListed();
    // capacity includes the terminator: with 8, at most 7 characters are copied. An index is only
    // meaningful for the current lists; a refresh may renumber them.
    if (index < 0 || index >= wave.counts[input] || !name || capacity <= 0) return 0;
    std::strncpy(name, wave.lists[input][index].name, capacity - 1);
    name[capacity - 1] = 0;
    return 1;
}

int WaveInCount() {
    return Count(1);
}
int WaveOutCount() {
    return Count(0);
}
int WaveInName(int index, char *name, int capacity) {
    return Name(1, index, name, capacity);
}
int WaveOutName(int index, char *name, int capacity) {
    return Name(0, index, name, capacity);
}

// Returns 0 and changes nothing while a device is open. Open claims its slot under the same lock,
// so no device can appear between this check and the new lists.
int WaveRefreshDevices() {
    std::lock_guard<std::mutex> g(wave.tableLock);
    if (AnyOpen()) return 0;
    // PortAudio scans for devices when it is initialised, so it is ended before the lists are
    // built again.
    if (!wave.hung.load()) WavePortAudioTerminate(); // a hung library may hang here too
    WaveListClear();
    EnsureListed();
    return 1;
}

void WaveShutdown() {
    std::lock_guard<std::mutex> g(wave.tableLock);
    if (AnyOpen()) return;
    if (!wave.hung.load()) {
        WavePortAudioTerminate();
        WaveJackTerminate();
    }
    WaveListClear();
}

// ---- device loss, dropouts and bounded library calls

int WaveIsLost(WaveHandle d) {
    // The acquire load pairs with the release stores that mark a device lost. A null handle counts
    // as not lost.
    return d && d->lost.load(std::memory_order_acquire);
}

// Points into the one shared buffer, which every Open clears first; copy the text to keep it past
// the next open.
const char *WaveOpenFailure() {
    return wave.openFailure;
}

void WaveSetOpenFailure(const char *text) {
    std::strncpy(wave.openFailure, text ? text : "", sizeof wave.openFailure - 1);
    wave.openFailure[sizeof wave.openFailure - 1] = 0;
}

uint32_t WaveLostFrames() {
    return wave.dropouts[1].load(std::memory_order_relaxed);
}
uint32_t WaveUnderrunFrames() {
    return wave.dropouts[0].load(std::memory_order_relaxed);
}

void WaveSetAutoConnect(int on) {
    waveAutoConnect.store(on ? 1 : 0);
}
void WaveSetThroughDelay(uint32_t frames) {
    waveThroughDelay.store(frames);
}

// A relaxed add without a lock is enough, since the totals are independent counters that order no
// other data. They add up over all devices of one direction and wrap at 32 bits.
void WaveCountDropout(WaveDevice *d, uint32_t frames) {
    wave.dropouts[d->input ? 1 : 0].fetch_add(frames, std::memory_order_relaxed);
}

// Counts successive calls in which a running device's heartbeat has not moved. After 2000 ms worth
// of ticks the device is marked lost. A changed beat, a stopped device or one already lost
// restarts the count.
void WaveCheckHeartbeat(WaveDevice *d) {
    constexpr int kQuietTicksLost = 2000 / kWaveTickMs;
    std::lock_guard<std::mutex> g(d->control);
    uint32_t beat = d->heartbeat.load(std::memory_order_relaxed);
    if (!d->running || d->lost.load() || beat != d->lastBeat) {
        d->lastBeat = beat;
        d->quietTicks = 0;
        return;
    }
    // running stays set; a later Reset or Close still goes through Halt, which then skips the
    // library. The mark lasts until the slot is opened again.
    if (++d->quietTicks >= kQuietTicksLost) d->lost.store(1, std::memory_order_release);
}

namespace {
struct BoundedState {
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    int result = 0;
};
} // namespace

// The helper thread owns a share of the state, so a call that comes back late finds it alive.
static int RunBounded(std::function<int()> call) {
    // Runs the call on a detached thread, as joining a hung one would block forever. The call must
    // return 0 or more, since -1 means time ran out, and must capture by value because it can
    // outlive the caller's frame.
    auto state = std::make_shared<BoundedState>();
    std::thread([state, call] {
        // The call runs outside the mutex. Held across it, the mutex would keep wait_for from
        // returning at its deadline, because the wait must lock it again first.
        int r = call();
        std::lock_guard<std::mutex> g(state->m);
        state->result = r;
        state->done = 1;
        state->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lk(state->m);
    if (!state->cv.wait_for(lk, std::chrono::milliseconds(kWaveCallBoundMs),
                            [&] { return state->done; })) {
        // Nothing clears this again: one timeout keeps the libraries from being terminated for the
        // rest of the run.
        wave.hung.store(1);
        return -1;
    }
    return state->result;
}

int WaveBoundedCall(WaveDevice *d, int (*call)(WaveDevice *d)) {
    // After one hang no further call goes to the library for this device; each reports success at
    // once, so teardown can go on.
    if (d->abandoned) return 1;
    int r = RunBounded([d, call] { return call(d); });
    if (r >= 0) return r;
    d->abandoned = 1;
    d->lost.store(1, std::memory_order_release);
    return 1; // its callback no longer comes: the device counts as stopped
}

// Returns 1 when the call came back in time, 0 when it did not. After a 0 the helper may still be
// using user, so that memory must stay valid.
int WaveBoundedRun(void (*call)(void *user), void *user) {
    return RunBounded([call, user] {
               call(user);
               return 1;
           }) > 0;
}

// ---- notification thread

void WaveFinishHeader(WaveHeader *h, uint32_t bytes) {
    h->bytesRecorded = bytes;
    // The byte count is written before the release store, so a reader that sees the done flag with
    // an acquire load also sees the count. A plain load and store suffice because Prepare,
    // Unprepare and Submit leave a queued header's flags alone.
    std::atomic_ref<uint32_t> flags(h->flags);
    uint32_t f = flags.load(std::memory_order_relaxed);
    flags.store((f & ~uint32_t(WaveHeaderInQueue)) | WaveHeaderDone, std::memory_order_release);
}

void WavePostFromClock(WaveDevice *d, WaveHeader *h) {
    // Counted before the push, so delivered can never run ahead of posted. This path takes no
    // mutex of its own, unlike WavePost.
    d->posted.fetch_add(1, std::memory_order_acq_rel);
    d->clockEvents.Push(h); // never full: it has room for every buffer the device holds
    sem_post(&d->wake);
}

void WavePost(WaveDevice *d, unsigned message, WaveHeader *h) {
    {
        // Serialises the threads that post control events. Head and tail only count up, and the
        // remainder picks the ring slot.
        std::lock_guard<std::mutex> g(d->eventLock);
        d->posted.fetch_add(1, std::memory_order_acq_rel);
        d->controlEvents[d->controlTail++ % kWaveEventCapacity] = WaveEvent{message, h};
    }
    sem_post(&d->wake);
}

void WaveWaitDelivered(WaveDevice *d) {
    if (std::this_thread::get_id() == d->thread.get_id()) return; // would wait for itself
    // Waits only for what was posted up to now. With posted at 5 and delivered at 3 it returns
    // after two more deliveries, even if a sixth event arrives meanwhile.
    uint64_t target = d->posted.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lk(d->deliveredLock);
    d->deliveredChanged.wait(
        lk, [&] { return d->delivered.load(std::memory_order_acquire) >= target; });
}

// Delivers what is posted, the clock's buffers first: every control event (a reset's returns,
// a close) is posted after the clock stopped, so it belongs after them.
static void Drain(WaveDevice *d) {
    unsigned dataMessage = d->input ? WimData : WomDone;
    for (;;) {
        WaveEvent ev;
        if (WaveHeader *h = d->clockEvents.Pop()) {
            ev = WaveEvent{dataMessage, h};
        } else {
            // The clock may push a buffer, stop, and a control event follow, all after the Pop
            // above came back empty. Looking at the clock queue again under eventLock keeps that
            // buffer ahead of the control event.
            std::unique_lock<std::mutex> g(d->eventLock);
            if (d->clockEvents.Count()) continue; // arrived before the control event: first
            if (d->controlHead == d->controlTail) return;
            ev = d->controlEvents[d->controlHead++ % kWaveEventCapacity];
        }
        // No lock is held here, so the handler may submit buffers or reset the device.
        d->notify(d, ev.message, d->instance, reinterpret_cast<uintptr_t>(ev.header), 0);
        {
            // Counted only after the handler returned, so a waiter knows it has finished. Holding
            // deliveredLock keeps the change from falling between the waiter's test and its sleep,
            // which would lose the wake-up.
            std::lock_guard<std::mutex> g(d->deliveredLock);
            d->delivered.fetch_add(1, std::memory_order_acq_rel);
        }
        d->deliveredChanged.notify_all();
    }
}

static void NotifyMain(WaveDevice *d) {
    for (;;) {
        // A positive period makes this thread the device's clock as well; at zero it sleeps until
        // something is posted.
        int64_t period = d->tickPeriod.load(std::memory_order_acquire);
        if (period > 0) {
            timespec ts;
            ts.tv_sec = d->nextTick / 1000000000;
            ts.tv_nsec = d->nextTick % 1000000000;
            sem_clockwait(&d->wake, CLOCK_MONOTONIC, &ts);
            int64_t now = CounterNow();
            // The wait ends on a post or at the deadline, so the time decides whether a tick is
            // due. A post that comes early only leads to Drain.
            if (now >= d->nextTick) {
                d->nextTick += period;
                // Deadlines advance by whole periods, so small delays do not add up and missed
                // ticks are caught up. With period 10 and deadline 100, waking at 150 sets 110 and
                // the following ticks come at once; waking at 200 leaves it 90 behind, over the
                // limit of 80, so the next is 210.
                if (now - d->nextTick > 8 * period) d->nextTick = now + period; // after a stall
                d->backend->tick(d);
            }
        } else {
            sem_wait(&d->wake);
        }
        Drain(d);
        if (d->quit.load(std::memory_order_acquire)) {
            // Events posted between the first Drain and the quit flag are delivered here before
            // the thread ends.
            Drain(d);
            return;
        }
    }
}

// ---- device calls

// A lost device's library side is gone or hung: its callback no longer runs, nothing to stop.
static int Halt(WaveDevice *d) {
    if (d->lost.load(std::memory_order_acquire)) return 1;
    return WaveBoundedCall(d, d->backend->halt);
}

static int BackendClose(WaveDevice *d) {
    // Gives the void close a non-negative result, as RunBounded needs to tell a return from a
    // timeout.
    d->backend->close(d);
    return 1;
}

static int Allowed(WaveDevice *d, WaveOp op) {
    // A backend without an allow hook permits every operation.
    return !d->backend->allow || d->backend->allow(d, op);
}

static int ValidFormat(const WaveFormat *f) {
    // Two 16-bit channels make a frame of 4 bytes; the length check in Prepare relies on that.
    return f && f->channels == 2 && f->bitsPerSample == 16 &&
           (f->sampleRate == 44100 || f->sampleRate == 48000);
}

static void StopThread(WaveDevice *d) {
    // The post wakes a sleeping thread so it sees quit, and the semaphore may go only after the
    // join. A thread cannot join itself, so this must not run from a notification handler.
    d->quit.store(1, std::memory_order_release);
    sem_post(&d->wake);
    d->thread.join();
    sem_destroy(&d->wake);
}

static int Open(int input, WaveHandle *out, int index, const WaveFormat *format,
                WaveNotifyFn notify, uintptr_t instance) {
    if (out) *out = nullptr;
    WaveSetOpenFailure("");
    if (!out || !notify || !ValidFormat(format)) return 0;
    WaveDevice *d = nullptr;
    const WaveBackend *backend;
    int localIndex;
    {
        std::lock_guard<std::mutex> g(wave.tableLock);
        EnsureListed();
        if (index < 0 || index >= wave.counts[input]) return 0;
        backend = wave.lists[input][index].backend;
        localIndex = wave.lists[input][index].localIndex;
        for (WaveDevice &slot : wave.devices) {
            if (!slot.inUse) {
                d = &slot;
                break;
            }
        }
        if (!d) return 0;
        // Claims the slot under the lock; the rest of the setup can then run without it, as no
        // other Open will pick this slot.
        d->inUse = 1;
    }
    // Slots are reused, so all state of the previous device is reset, and before the thread
    // starts, because NotifyMain reads it straight away.
    d->input = input;
    d->backend = backend;
    d->localIndex = localIndex;
    d->format = *format;
    d->notify = notify;
    d->instance = instance;
    d->queue.Clear();
    d->clockEvents.Clear();
    d->current = nullptr;
    d->currentBytes = 0;
    d->running = 0;
    d->controlHead = d->controlTail = 0;
    d->posted.store(0);
    d->delivered.store(0);
    d->quit.store(0);
    d->tickPeriod = 0;
    d->nextTick = 0;
    d->backendData = nullptr;
    d->lost.store(0);
    d->abandoned = 0;
    d->heartbeat.store(0);
    d->lastBeat = 0;
    d->quietTicks = 0;
    d->primed = 0;
    sem_init(&d->wake, 0, 0);
    d->thread = std::thread(NotifyMain, d);

    int ok;
    {
        std::lock_guard<std::mutex> g(d->control);
        ok = Allowed(d, WaveOpOpen) && d->backend->open(d, d->localIndex);
        if (ok && !input) d->running = 1; // output plays (silence) from the open on
    }
    // No open message has been posted, so the handler hears nothing of a failed open. The thread
    // is joined before the slot is released to others.
    if (!ok) {
        StopThread(d);
        std::lock_guard<std::mutex> g(wave.tableLock);
        d->inUse = 0;
        return 0;
    }
    // The open message is delivered before the caller receives its handle; the handler must use
    // the device passed to it.
    WavePost(d, input ? WimOpen : WomOpen, nullptr);
    WaveWaitDelivered(d);
    *out = d;
    return 1;
}

static int Prepare(WaveDevice *d, WaveHeader *h) {
    // The length must be whole frames: 4412 bytes are 1103 frames and pass, while 4410 leave a
    // remainder of 2 and are refused.
    if (!d || !h || !h->data || h->length == 0 || h->length % 4) return 0;
    std::lock_guard<std::mutex> g(d->control);
    if (!Allowed(d, WaveOpPrepare)) return 0;
    std::atomic_ref<uint32_t> flags(h->flags);
    if (flags.load(std::memory_order_acquire) & WaveHeaderInQueue) return 0;
    flags.fetch_or(WaveHeaderPrepared, std::memory_order_relaxed);
    return 1;
}

static int Unprepare(WaveDevice *d, WaveHeader *h) {
    if (!d || !h) return 0;
    std::atomic_ref<uint32_t> flags(h->flags);
    // Refused while the device holds the header. The acquire load pairs with the release store in
    // WaveFinishHeader.
    if (flags.load(std::memory_order_acquire) & WaveHeaderInQueue) return 0;
    flags.fetch_and(~uint32_t(WaveHeaderPrepared), std::memory_order_relaxed);
    return 1;
}

// The queue keeps the pointer itself, so the header must stay valid until its notification comes
// back.
static int Submit(WaveDevice *d, WaveHeader *h) {
    if (!d || !h) return 0;
    std::lock_guard<std::mutex> g(d->control);
    if (!Allowed(d, WaveOpSubmit)) return 0;
    std::atomic_ref<uint32_t> flags(h->flags);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & WaveHeaderPrepared) || (f & WaveHeaderInQueue)) return 0;
    // The flags change before the push, since a running clock may take and finish the header right
    // after it; a later store would wipe out the done flag. If the queue is full, the old flags
    // are put back.
    flags.store((f & ~uint32_t(WaveHeaderDone)) | WaveHeaderInQueue, std::memory_order_relaxed);
    h->bytesRecorded = 0;
    if (!d->queue.Push(h)) {
        flags.store(f, std::memory_order_relaxed);
        return 0;
    }
    if (!d->input) d->primed = 1;
    // If the start fails, the buffer stays queued and the next write tries again.
    if (!d->input && !d->running && !d->lost.load() && d->backend->start(d))
        d->running = 1; // after a reset
    return 1;
}

// Takes the clock's buffers back (the clock is stopped): current first, then the queue.
static void ReturnAll(WaveDevice *d) {
    // A capture buffer in progress reports the bytes filled so far, an output one its full length;
    // buffers still waiting report 0. Taking current first keeps the order of submission.
    unsigned message = d->input ? WimData : WomDone;
    if (d->current) {
        WaveFinishHeader(d->current, d->input ? d->currentBytes : d->current->length);
        WavePost(d, message, d->current);
        d->current = nullptr;
        d->currentBytes = 0;
    }
    while (WaveHeader *h = d->queue.Pop()) {
        WaveFinishHeader(h, 0);
        WavePost(d, message, h);
    }
}

static int Reset(WaveDevice *d) {
    if (!d) return 0;
    {
        std::lock_guard<std::mutex> g(d->control);
        if (!Allowed(d, WaveOpReset)) return 0;
        if (d->running) {
            // If the backend refuses to stop, its clock still owns the buffers, so none are taken
            // back and the reset fails.
            if (!Halt(d)) return 0;
            d->running = 0;
        }
        d->primed = 0;
        ReturnAll(d);
    }
    WaveWaitDelivered(d); // the notification may call back into this device: not under control
    return 1;
}

static int Close(WaveDevice *d) {
    if (!d) return 0;
    {
        std::lock_guard<std::mutex> g(d->control);
        if (!Allowed(d, WaveOpClose)) return 0;
        // Reset has to come first when buffers are outstanding; a refused close leaves the device
        // open and usable.
        if (d->queue.Count()) return 0; // still holds buffers
        // The clock side owns current while it runs: look at it only once it has stopped.
        int wasRunning = d->running;
        if (wasRunning) {
            if (!Halt(d)) return 0;
            d->running = 0;
        }
        if (d->current) {
            // A buffer was still in the clock's hands, so the close is refused and the clock is
            // set going again.
            if (wasRunning && !d->lost.load() && d->backend->start(d)) d->running = 1;
            return 0;
        }
        // Even after a hung call: the close frees what it can, and may hang alone meanwhile.
        if (RunBounded([d] { return BackendClose(d); }) < 0) d->abandoned = 1;
        d->tickPeriod = 0;
    }
    // The close message is the last one, and it is delivered before the thread is stopped.
    WavePost(d, d->input ? WimClose : WomClose, nullptr);
    WaveWaitDelivered(d);
    StopThread(d);
    std::lock_guard<std::mutex> g(wave.tableLock);
    // A call left hanging may still come back and touch the slot: it is never handed out again.
    if (!d->abandoned) d->inUse = 0;
    return 1;
}

int WaveInOpen(WaveHandle *device, int index, const WaveFormat *format, WaveNotifyFn notify,
               uintptr_t instance) {
    return Open(1, device, index, format, notify, instance);
}
int WaveInPrepareHeader(WaveHandle device, WaveHeader *header) {
    return Prepare(device, header);
}
int WaveInUnprepareHeader(WaveHandle device, WaveHeader *header) {
    return Unprepare(device, header);
}
int WaveInAddBuffer(WaveHandle device, WaveHeader *header) {
    return Submit(device, header);
}

// Capture does not run from the open on, so buffers can be queued first. Starting a running device
// succeeds without effect; a lost one cannot be started.
int WaveInStart(WaveHandle d) {
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->control);
    if (!Allowed(d, WaveOpStart)) return 0;
    if (d->running) return 1;
    if (d->lost.load() || !d->backend->start(d)) return 0;
    d->running = 1;
    return 1;
}

int WaveInStop(WaveHandle d) {
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->control);
    if (!Allowed(d, WaveOpStop)) return 0;
    if (!d->running) return 1;
    if (!Halt(d)) return 0;
    d->running = 0;
    // A partly filled buffer is handed back with its byte count, while an empty one and those in
    // the queue stay for the next start. Unlike Reset, this does not wait for the notification.
    if (d->current && d->currentBytes) {
        WaveFinishHeader(d->current, d->currentBytes);
        WavePost(d, WimData, d->current);
        d->current = nullptr;
        d->currentBytes = 0;
    }
    return 1;
}

int WaveInReset(WaveHandle device) {
    return Reset(device);
}
int WaveInClose(WaveHandle device) {
    return Close(device);
}

int WaveOutOpen(WaveHandle *device, int index, const WaveFormat *format, WaveNotifyFn notify,
                uintptr_t instance) {
    return Open(0, device, index, format, notify, instance);
}
int WaveOutPrepareHeader(WaveHandle device, WaveHeader *header) {
    return Prepare(device, header);
}
int WaveOutUnprepareHeader(WaveHandle device, WaveHeader *header) {
    return Unprepare(device, header);
}
int WaveOutWrite(WaveHandle device, WaveHeader *header) {
    return Submit(device, header);
}
// Also the step before unpreparing and closing: on success every written buffer has been marked
// done and, unless called from the handler, its notification delivered.
int WaveOutReset(WaveHandle device) {
    return Reset(device);
}
int WaveOutClose(WaveHandle device) {
    return Close(device);
}
