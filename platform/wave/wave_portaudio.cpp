// PortAudio devices: an input-only stream on the capture device and an output-only stream on
// the output device, each on its own clock. The stream callback only moves frames between the
// stream and the handed-over buffers; a finished buffer goes to the notification thread through
// a lock-free ring. JACK is served by our own client (wave_jack.cpp), not through PortAudio.
#include <fcntl.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/clock.h"
#include "platform/wave/wave_internal.h"

static struct {
    int initialised;                             // Pa_Initialize succeeded
    PaDeviceIndex devices[2][kWaveListCapacity]; // list position -> PortAudio index; [1] capture
    int counts[2];
} pa;

static const char *HostName(PaHostApiIndex api) {
    const PaHostApiInfo *info = Pa_GetHostApiInfo(api);
    if (!info) return "?";
    switch (info->type) {
    case paALSA:
        return "ALSA";
    case paJACK:
        return "JACK";
    case paOSS:
        return "OSS";
    default:
        return info->name;
    }
}

void WavePortAudioList() {
    pa.counts[0] = pa.counts[1] = 0;
    if (!pa.initialised) {
        // PortAudio's own JACK client would sit beside ours (and, once that server is gone,
        // fail an assertion when the next one comes): point it at a server that cannot exist.
        const char *saved = std::getenv("JACK_DEFAULT_SERVER");
        std::string keep = saved ? saved : "";
        setenv("JACK_DEFAULT_SERVER", "zorvane-no-server-for-portaudio", 1);
        PaJack_SetClientName("Zorvane-PortAudio");
        {
            QuietStderr quiet;
            pa.initialised = Pa_Initialize() == paNoError;
        }
        if (saved)
            setenv("JACK_DEFAULT_SERVER", keep.c_str(), 1);
        else
            unsetenv("JACK_DEFAULT_SERVER");
    }
    if (!pa.initialised) return;
    int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; i++) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
        if (api && api->type == paJACK) continue; // our own client lists JACK
        char name[kWaveNameCapacity];
        std::snprintf(name, sizeof name, "%s: %s", HostName(info->hostApi), info->name);
        for (int input = 0; input < 2; input++) {
            int channels = input ? info->maxInputChannels : info->maxOutputChannels;
            if (channels < 2 || pa.counts[input] >= kWaveListCapacity - 1) continue;
            pa.devices[input][pa.counts[input]] = i;
            WaveListAdd(input, &wavePortAudioBackend, pa.counts[input]++, name);
        }
    }
}

void WavePortAudioTerminate() {
    if (!pa.initialised) return;
    QuietStderr quiet;
    Pa_Terminate();
    pa.initialised = 0;
}

// ---- the stream callback (real-time thread: no lock, no allocation, no wait)

static void CaptureFrames(WaveDevice *d, const uint8_t *in, uint32_t bytes) {
    while (bytes) {
        if (!d->current) {
            d->current = d->queue.Pop();
            d->currentBytes = 0;
            if (!d->current) { // no free buffer: these frames are lost
                WaveCountDropout(d, bytes / 4);
                return;
            }
        }
        WaveHeader *h = d->current;
        uint32_t n = std::min(bytes, h->length - d->currentBytes);
        uint8_t *to = static_cast<uint8_t *>(h->data) + d->currentBytes;
        if (in) {
            std::memcpy(to, in, n);
            in += n;
        } else {
            std::memset(to, 0, n);
        }
        d->currentBytes += n;
        bytes -= n;
        if (d->currentBytes == h->length) {
            WaveFinishHeader(h, h->length);
            d->current = nullptr;
            WavePostFromClock(d, h);
        }
    }
}

static void PlayFrames(WaveDevice *d, uint8_t *out, uint32_t bytes) {
    while (bytes) {
        if (!d->current) {
            d->current = d->queue.Pop();
            d->currentBytes = 0;
            if (!d->current) {
                std::memset(out, 0, bytes); // nothing queued: silence, nothing to report
                if (d->primed.load(std::memory_order_relaxed)) WaveCountDropout(d, bytes / 4);
                return;
            }
        }
        WaveHeader *h = d->current;
        uint32_t n = std::min(bytes, h->length - d->currentBytes);
        std::memcpy(out, static_cast<const uint8_t *>(h->data) + d->currentBytes, n);
        out += n;
        d->currentBytes += n;
        bytes -= n;
        if (d->currentBytes == h->length) {
            WaveFinishHeader(h, h->length);
            d->current = nullptr;
            WavePostFromClock(d, h);
        }
    }
}

static int StreamCallback(const void *input, void *output, unsigned long frames,
                          const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags status,
                          void *user) {
    WaveDevice *d = static_cast<WaveDevice *>(user);
    uint32_t bytes = uint32_t(frames) * 4;
    d->heartbeat.fetch_add(1, std::memory_order_relaxed);
    // The library lost frames between two calls; how many it does not say: one call's worth.
    if (status & (d->input ? paInputOverflow : paOutputUnderflow))
        WaveCountDropout(d, uint32_t(frames));
    if (d->input) {
        CaptureFrames(d, static_cast<const uint8_t *>(input), bytes);
    } else {
        PlayFrames(d, static_cast<uint8_t *>(output), bytes);
    }
    return paContinue;
}

// ---- device operations (control side, under the device's control lock)

static int PaOpen(WaveDevice *d, int localIndex) {
    if (!pa.initialised || localIndex < 0 || localIndex >= pa.counts[d->input]) return 0;
    PaDeviceIndex index = pa.devices[d->input][localIndex];
    const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
    if (!info) return 0;
    PaStreamParameters p;
    p.device = index;
    p.channelCount = d->format.channels;
    p.sampleFormat = paInt16;
    p.suggestedLatency = d->input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    p.hostApiSpecificStreamInfo = nullptr;
    const PaStreamParameters *in = d->input ? &p : nullptr;
    const PaStreamParameters *out = d->input ? nullptr : &p;
    QuietStderr quiet;
    if (Pa_IsFormatSupported(in, out, d->format.sampleRate) != paFormatIsSupported) return 0;
    PaStream *stream = nullptr;
    if (Pa_OpenStream(&stream, in, out, d->format.sampleRate, paFramesPerBufferUnspecified,
                      paClipOff | paDitherOff, StreamCallback, d) != paNoError)
        return 0;
    // An output device plays from its open on, as a wave-out device does.
    if (!d->input && Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return 0;
    }
    d->backendData = stream;
    d->nextTick = CounterNow() + int64_t(kWaveTickMs) * 1000000;
    d->tickPeriod.store(int64_t(kWaveTickMs) * 1000000, std::memory_order_release);
    return 1;
}

// The slot forgets the stream first: a close that comes back late touches nothing of it.
static void PaClose(WaveDevice *d) {
    PaStream *stream = static_cast<PaStream *>(d->backendData);
    d->backendData = nullptr;
    if (!stream) return;
    QuietStderr quiet;
    Pa_CloseStream(stream);
}

static int PaStart(WaveDevice *d) {
    return Pa_StartStream(static_cast<PaStream *>(d->backendData)) == paNoError;
}

// After Pa_AbortStream returns the callback no longer runs, so the queue and the current buffer
// belong to the caller.
static int PaHalt(WaveDevice *d) {
    PaError e = Pa_AbortStream(static_cast<PaStream *>(d->backendData));
    return e == paNoError || e == paStreamIsStopped;
}

const WaveBackend wavePortAudioBackend = {PaOpen, PaClose, PaStart, PaHalt, WaveCheckHeartbeat,
                                          nullptr};
