// A JACK client that plays a steady sine on each of its two output ports, the live source of the
// end-to-end test: left and right at their own frequencies, so a swapped or doubled channel shows.
// It prints "ready" once its ports exist and runs until SIGTERM or SIGINT, or until the server
// goes away (exit status 1).
// usage: zrv-tone-client CLIENT-NAME LEFT-HZ RIGHT-HZ LEVEL-DBFS
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Module state. The process thread alone touches the phases.
static struct {
    jack_port_t *ports[2];
    double step[2];  // phase advance per frame, in cycles
    double phase[2]; // cycles, kept in [0, 1)
    float amplitude; // full scale 1.0
    std::atomic<int> serverGone{0};
} tone;

static volatile sig_atomic_t stopRequested;

static void OnSignal(int) {
    stopRequested = 1;
}

// Process thread: the sine only, no allocation or lock.
static int Process(jack_nframes_t frames, void *) {
    for (int c = 0; c < 2; c++) {
        float *out = static_cast<float *>(jack_port_get_buffer(tone.ports[c], frames));
        double phase = tone.phase[c];
        for (jack_nframes_t i = 0; i < frames; i++) {
            out[i] = tone.amplitude * float(std::sin(2.0 * M_PI * phase));
            phase += tone.step[c];
            if (phase >= 1.0) phase -= 1.0;
        }
        tone.phase[c] = phase;
    }
    return 0;
}

static void OnShutdown(void *) {
    tone.serverGone.store(1);
}

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zrv-tone-client CLIENT-NAME LEFT-HZ RIGHT-HZ LEVEL-DBFS\n");
        return 2;
    }
    const double hz[2] = {std::atof(argv[2]), std::atof(argv[3])};
    const double dbfs = std::atof(argv[4]);
    if (!(hz[0] > 0) || !(hz[1] > 0) || !(dbfs <= 0)) {
        std::fprintf(stderr,
                     "zrv-tone-client: frequencies must be positive, the level at most 0\n");
        return 2;
    }
    jack_status_t status;
    jack_client_t *client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "zrv-tone-client: no JACK server answered (status 0x%x)\n",
                     unsigned(status));
        return 1;
    }
    const double rate = jack_get_sample_rate(client);
    tone.amplitude = float(std::pow(10.0, dbfs / 20.0));
    static const char *const kNames[2] = {"out_1", "out_2"};
    for (int c = 0; c < 2; c++) {
        tone.step[c] = hz[c] / rate;
        tone.ports[c] =
            jack_port_register(client, kNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!tone.ports[c]) {
            std::fprintf(stderr, "zrv-tone-client: cannot register port %s\n", kNames[c]);
            jack_client_close(client);
            return 1;
        }
    }
    jack_set_process_callback(client, Process, nullptr);
    jack_on_shutdown(client, OnShutdown, nullptr);
    if (jack_activate(client)) {
        std::fprintf(stderr, "zrv-tone-client: cannot activate the client\n");
        jack_client_close(client);
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("ready %s at %.0f Hz: %g Hz left, %g Hz right, %g dBFS\n",
                jack_get_client_name(client), rate, hz[0], hz[1], dbfs);
    std::fflush(stdout);
    while (!stopRequested && !tone.serverGone.load())
        usleep(50 * 1000);
    if (tone.serverGone.load()) {
        std::fprintf(stderr, "zrv-tone-client: the server went away\n");
        return 1;
    }
    jack_client_close(client);
    return 0;
}
