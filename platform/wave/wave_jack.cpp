// JACK devices on our own client "Zorvane": capture ports in_1, in_2 and output ports out_1,
// out_2, registered once and kept while the server runs, so the user's connections survive every
// engine restart. The client is opened when the lists are read and a server answers; the capture
// and output devices attach to it and detach again. The process callback only converts frames
// between the ports and the handed-over buffers; the server's shutdown marks the devices lost.
#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/wave/wave_internal.h"

static const char kClientName[] = "Zorvane";
static const char *const kPortNames[2][2] = {{"out_1", "out_2"}, {"in_1", "in_2"}};

// Module state. The process callback reads device, want and client; busy tells a halt that the
// callback is inside a direction.
static struct {
    jack_client_t *client;
    jack_port_t *ports[2][2]; // [1] capture, [0] output; left, right
    std::atomic<WaveDevice *> device[2];
    std::atomic<int> want[2]; // the direction moves buffers
    std::atomic<int> busy[2]; // the callback is inside the direction
    std::atomic<int> lost;    // the server shut us down
    jack_nframes_t nextFrame; // process thread: the frame time the next cycle should start at
    int haveFrame;
} jk;

// ---- process thread (real time: no lock, no allocation, no wait)

static int16_t ToSample16(float x) {
    float scaled = x * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768; // NaN too
    if (scaled > 32767.0f) return 32767;
    return int16_t(lrintf(scaled));
}

static void CaptureCycle(WaveDevice *d, jack_nframes_t frames) {
    const float *left = static_cast<const float *>(jack_port_get_buffer(jk.ports[1][0], frames));
    const float *right = static_cast<const float *>(jack_port_get_buffer(jk.ports[1][1], frames));
    for (jack_nframes_t i = 0; i < frames;) {
        if (!d->current) {
            d->current = d->queue.Pop();
            d->currentBytes = 0;
            if (!d->current) { // no free buffer: the rest of the cycle is lost
                WaveCountDropout(d, frames - i);
                return;
            }
        }
        WaveHeader *h = d->current;
        int16_t *to = static_cast<int16_t *>(h->data) + d->currentBytes / 2;
        jack_nframes_t n = std::min<jack_nframes_t>(frames - i, (h->length - d->currentBytes) / 4);
        for (jack_nframes_t k = 0; k < n; k++, i++) {
            *to++ = ToSample16(left[i]);
            *to++ = ToSample16(right[i]);
        }
        d->currentBytes += n * 4;
        if (d->currentBytes == h->length) {
            WaveFinishHeader(h, h->length);
            d->current = nullptr;
            WavePostFromClock(d, h);
        }
    }
}

static void PlayCycle(WaveDevice *d, jack_nframes_t frames, float *left, float *right) {
    for (jack_nframes_t i = 0; i < frames;) {
        if (!d->current) {
            d->current = d->queue.Pop();
            d->currentBytes = 0;
            if (!d->current) { // nothing queued: silence
                std::fill(left + i, left + frames, 0.0f);
                std::fill(right + i, right + frames, 0.0f);
                if (d->primed.load(std::memory_order_relaxed)) WaveCountDropout(d, frames - i);
                return;
            }
        }
        WaveHeader *h = d->current;
        const int16_t *from = static_cast<const int16_t *>(h->data) + d->currentBytes / 2;
        jack_nframes_t n = std::min<jack_nframes_t>(frames - i, (h->length - d->currentBytes) / 4);
        for (jack_nframes_t k = 0; k < n; k++, i++) {
            left[i] = float(*from++) * (1.0f / 32768.0f);
            right[i] = float(*from++) * (1.0f / 32768.0f);
        }
        d->currentBytes += n * 4;
        if (d->currentBytes == h->length) {
            WaveFinishHeader(h, h->length);
            d->current = nullptr;
            WavePostFromClock(d, h);
        }
    }
}

// Cycles the server skipped (our client was late or stopped) show as a jump of the frame time:
// frames that never reached the capture device, and frames the output did not play.
static void CountSkipped(jack_nframes_t frames) {
    jack_nframes_t start = jack_last_frame_time(jk.client);
    if (jk.haveFrame && start != jk.nextFrame) {
        uint32_t skipped = uint32_t(start - jk.nextFrame);
        if (skipped < 0x80000000u) {
            for (int input = 0; input < 2; input++) {
                WaveDevice *d = jk.device[input].load(std::memory_order_acquire);
                if (d && jk.want[input].load()) WaveCountDropout(d, skipped);
            }
        }
    }
    jk.nextFrame = start + frames;
    jk.haveFrame = 1;
}

static int Process(jack_nframes_t frames, void *) {
    CountSkipped(frames);
    for (int input = 1; input >= 0; input--) {
        jk.busy[input].store(1); // sequentially consistent with the halt's want / busy pair
        WaveDevice *d = jk.want[input].load() ? jk.device[input].load() : nullptr;
        if (d) d->heartbeat.fetch_add(1, std::memory_order_relaxed);
        if (input) {
            if (d) CaptureCycle(d, frames);
        } else {
            float *left = static_cast<float *>(jack_port_get_buffer(jk.ports[0][0], frames));
            float *right = static_cast<float *>(jack_port_get_buffer(jk.ports[0][1], frames));
            if (d) {
                PlayCycle(d, frames, left, right);
            } else {
                std::fill(left, left + frames, 0.0f);
                std::fill(right, right + frames, 0.0f);
            }
        }
        jk.busy[input].store(0);
    }
    return 0;
}

// Our ports add the engine's delay to whatever lies upstream (capture) or downstream (playback).
static void Latency(jack_latency_callback_mode_t mode, void *) {
    jack_nframes_t through = waveThroughDelay.load();
    int from = mode == JackCaptureLatency ? 1 : 0; // the side whose range we pass on
    jack_latency_range_t range = {0, 0};
    for (jack_port_t *port : jk.ports[from]) {
        jack_latency_range_t r;
        jack_port_get_latency_range(port, mode, &r);
        range.min = std::max(range.min, r.min);
        range.max = std::max(range.max, r.max);
    }
    range.min += through;
    range.max += through;
    for (jack_port_t *port : jk.ports[1 - from])
        jack_port_set_latency_range(port, mode, &range);
}

// The server's own thread: from here on the client is dead; only closing it is left.
static void OnShutdown(jack_status_t, const char *, void *) {
    jk.lost.store(1);
    for (int input = 0; input < 2; input++)
        if (WaveDevice *d = jk.device[input].load()) d->lost.store(1, std::memory_order_release);
}

// ---- the client (user-interface thread, while the lists are read)

static void CloseClient(void *client) {
    jack_client_close(static_cast<jack_client_t *>(client));
}

void WaveJackTerminate() {
    jack_client_t *client = jk.client;
    jk.client = nullptr;
    if (!client) return;
    QuietStderr quiet;
    WaveBoundedRun(CloseClient, client); // a dead server may not answer the goodbye
}

static int OpenClient() {
    jk.lost.store(0);
    jk.haveFrame = 0;
    jack_status_t status;
    jack_client_t *client;
    {
        QuietStderr quiet; // "cannot connect to server" when none runs
        client = jack_client_open(kClientName, JackNoStartServer, &status);
    }
    if (!client) return 0;
    jk.client = client;
    int ok = jack_set_process_callback(client, Process, nullptr) == 0 &&
             jack_set_latency_callback(client, Latency, nullptr) == 0;
    jack_on_info_shutdown(client, OnShutdown, nullptr);
    for (int input = 0; input < 2 && ok; input++) {
        for (int c = 0; c < 2 && ok; c++) {
            jk.ports[input][c] =
                jack_port_register(client, kPortNames[input][c], JACK_DEFAULT_AUDIO_TYPE,
                                   input ? JackPortIsInput : JackPortIsOutput, 0);
            ok = jk.ports[input][c] != nullptr;
        }
    }
    if (ok) ok = jack_activate(client) == 0;
    if (!ok) WaveJackTerminate();
    return ok;
}

void WaveJackList() {
    // A client of a server that went away is of no use: a new server needs a new client.
    if (jk.client && jk.lost.load()) WaveJackTerminate();
    if (!jk.client && !OpenClient()) return;
    WaveListAdd(1, &waveJackBackend, 0, "JACK: Zorvane");
    WaveListAdd(0, &waveJackBackend, 0, "JACK: Zorvane");
}

// ---- device operations (control side, under the device's control lock)

// Our ports to the first two physical ports of the other side, where the user asks for it.
static void AutoConnect(int input) {
    const char **physical =
        jack_get_ports(jk.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                       JackPortIsPhysical | (input ? JackPortIsOutput : JackPortIsInput));
    if (!physical) return;
    for (int c = 0; c < 2 && physical[c]; c++) {
        const char *ours = jack_port_name(jk.ports[input][c]);
        if (input)
            jack_connect(jk.client, physical[c], ours);
        else
            jack_connect(jk.client, ours, physical[c]);
    }
    jack_free(physical);
}

static int JackOpen(WaveDevice *d, int) {
    if (!jk.client || jk.lost.load()) {
        WaveSetOpenFailure("The JACK Server Is Not Running");
        return 0;
    }
    jack_nframes_t rate = jack_get_sample_rate(jk.client);
    if (rate != jack_nframes_t(d->format.sampleRate)) {
        char text[128];
        std::snprintf(text, sizeof text, "The JACK Server Runs At %u Samples Per Second",
                      unsigned(rate));
        WaveSetOpenFailure(text);
        return 0;
    }
    if (jk.device[d->input].load()) return 0;  // one device per direction
    jk.want[d->input].store(d->input ? 0 : 1); // output plays (silence) from the open on
    jk.device[d->input].store(d, std::memory_order_release);
    jack_recompute_total_latencies(jk.client);
    if (waveAutoConnect.load()) AutoConnect(d->input);
    d->nextTick = CounterNow() + int64_t(kWaveTickMs) * 1000000;
    d->tickPeriod.store(int64_t(kWaveTickMs) * 1000000, std::memory_order_release);
    return 1;
}

static int JackHalt(WaveDevice *d) {
    jk.want[d->input].store(0);
    // The callback finishes the cycle it is in; one that never ends means the server is gone.
    int64_t deadline = CounterNow() + int64_t(kWaveCallBoundMs) * 1000000;
    while (jk.busy[d->input].load()) {
        if (jk.lost.load() || CounterNow() > deadline) {
            d->lost.store(1, std::memory_order_release);
            return 1;
        }
        timespec ts = {0, 200000};
        nanosleep(&ts, nullptr);
    }
    return 1;
}

static int JackStart(WaveDevice *d) {
    if (jk.lost.load()) return 0;
    jk.want[d->input].store(1);
    return 1;
}

static void JackClose(WaveDevice *d) {
    JackHalt(d);
    WaveDevice *expected = d;
    jk.device[d->input].compare_exchange_strong(expected, nullptr);
}

const WaveBackend waveJackBackend = {JackOpen, JackClose,          JackStart,
                                     JackHalt, WaveCheckHeartbeat, nullptr};
