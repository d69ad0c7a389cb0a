// "Null Device": runs on the steady clock at the stream's rate, one 1024-frame buffer per
// 1024 frames of time; captures silence and discards what it plays.
#include <cstring>

#include "platform/core/clock.h"
#include "platform/wave/wave_internal.h"

constexpr int64_t kNullTickFrames = 1024; // the engine's block; one buffer moves per tick

static int NullOpen(WaveDevice *d, int) {
    int64_t period = kNullTickFrames * CounterFrequency() / d->format.sampleRate;
    d->nextTick = CounterNow() + period;
    d->tickPeriod.store(period, std::memory_order_release);
    return 1;
}

static void NullClose(WaveDevice *) {}
static int NullStart(WaveDevice *) {
    return 1;
}
static int NullHalt(WaveDevice *) {
    return 1;
}

// Notification thread. The control lock keeps a reset from taking the buffer at the same time.
static void NullTick(WaveDevice *d) {
    std::lock_guard<std::mutex> g(d->control);
    if (!d->running) return;
    WaveHeader *h = d->queue.Pop();
    if (!h) return; // capture: frames dropped; output: silence
    if (d->input) std::memset(h->data, 0, h->length);
    WaveFinishHeader(h, h->length);
    WavePost(d, d->input ? WimData : WomDone, h);
}

const WaveBackend waveNullBackend = {NullOpen, NullClose, NullStart, NullHalt, NullTick, nullptr};
