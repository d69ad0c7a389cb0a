#pragma once
// Sound devices: a capture device that fills handed-over buffers in the order they were handed
// over, and an output device that plays queued blocks in the order queued. Each device reports
// every finished buffer to its notification function, with the buffer's header, on a
// notification thread of its own (never on the audio library's real-time thread).
//
// Devices are chosen by index in two lists (capture, output) in a stable order: the sound
// server's devices first, then "Null Device", which is always present: it runs on the clock,
// captures silence and discards what it plays, so the program always has a device to run on.
#include <cstdint>

constexpr int kWaveNameCapacity = 32;  // display names, terminator included (as product names)
constexpr int kWaveListCapacity = 64;  // devices per list; more than any machine here offers
constexpr int kWaveQueueCapacity = 32; // buffers one device holds at once

// Linear PCM, interleaved.
struct WaveFormat {
    int channels;      // 2
    int sampleRate;    // 44100 or 48000
    int bitsPerSample; // 16
};

// A buffer header, owned by the caller for as long as the buffer is prepared.
struct WaveHeader {
    void *data;
    uint32_t length;        // bytes, a whole number of frames
    uint32_t bytesRecorded; // capture: bytes filled when the buffer comes back
    uintptr_t user;         // the caller's word (the engine keeps the buffer's index here)
    uint32_t flags;         // WaveHeaderFlags; the device changes them while it holds the buffer
    uint32_t loops;         // unused, kept 0
};

enum WaveHeaderFlags : uint32_t {
    WaveHeaderDone = 1,     // the device has finished with the buffer
    WaveHeaderPrepared = 2, // between prepare and unprepare
    WaveHeaderInQueue = 16, // held by the device
};

// Notification messages; param1 of a data / done message is the WaveHeader pointer.
enum WaveMessage : unsigned {
    WomOpen = 0x3BB,
    WomClose = 0x3BC,
    WomDone = 0x3BD,
    WimOpen = 0x3BE,
    WimClose = 0x3BF,
    WimData = 0x3C0,
};

struct WaveDevice;
typedef WaveDevice *WaveHandle; // address of a slot in the device table

// Runs on the device's notification thread. instance is the value given at open.
typedef void (*WaveNotifyFn)(WaveHandle device, unsigned message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

// Device lists. User-interface thread. The lists are read once and kept; WaveRefreshDevices
// reads them again (only while no device is open: it returns 0 otherwise), so a sound server
// started meanwhile shows. A running JACK server comes first ("JACK: Zorvane"), then the
// PortAudio devices (ALSA, PulseAudio, ...), then "Null Device".
int WaveInCount();
int WaveOutCount();
int WaveInName(int index, char *name, int capacity); // 0 for an index out of range
int WaveOutName(int index, char *name, int capacity);
int WaveRefreshDevices();
void WaveShutdown(); // at exit, once every device is closed

// Capture device. User-interface thread, except WaveInAddBuffer, which the notification may call.
// All return 1 for success, 0 for failure. Open sends WimOpen, close WimClose.
int WaveInOpen(WaveHandle *device, int index, const WaveFormat *format, WaveNotifyFn notify,
               uintptr_t instance);
int WaveInPrepareHeader(WaveHandle device, WaveHeader *header);
int WaveInUnprepareHeader(WaveHandle device, WaveHeader *header); // 0 while the device holds it
int WaveInAddBuffer(WaveHandle device, WaveHeader *header);
int WaveInStart(WaveHandle device);
// Stops capturing; a partly filled buffer comes back with what it holds, empty ones stay queued.
int WaveInStop(WaveHandle device);
// Stops capturing and returns every buffer still held, in order, through the notification;
// returns once they have all been delivered. Never call it from the notification itself.
int WaveInReset(WaveHandle device);
int WaveInClose(WaveHandle device); // 0 while the device still holds buffers

// Output device: plays from the open on; with nothing queued it plays silence and reports nothing.
// WaveOutWrite refuses (0) a header the device still holds; its memory plays as it stands then.
int WaveOutOpen(WaveHandle *device, int index, const WaveFormat *format, WaveNotifyFn notify,
                uintptr_t instance);
int WaveOutPrepareHeader(WaveHandle device, WaveHeader *header);
int WaveOutUnprepareHeader(WaveHandle device, WaveHeader *header);
int WaveOutWrite(WaveHandle device, WaveHeader *header);
// Stops playing and returns every queued block, in order, through the notification.
int WaveOutReset(WaveHandle device);
int WaveOutClose(WaveHandle device);

// Device loss. 1 once the device stopped working by itself (its sound server went away, its
// stream stopped calling back). Any thread. Every stop, reset and close stays bounded in time,
// on a lost device and on one whose library call hangs; closing it is all that is left to do.
int WaveIsLost(WaveHandle device);
// Why the last failed open failed, where there is more to say than the failure ("" otherwise):
// a rate the server does not run at, a server that is gone. User-interface thread.
const char *WaveOpenFailure();

// Dropouts since the program started, per direction: capture frames lost (no handed-over buffer
// to take them, or skipped by the server) and output frames underrun (played as silence with
// nothing queued). Counted by the devices' real-time side; any thread may read them.
uint32_t WaveLostFrames();
uint32_t WaveUnderrunFrames();

// JACK: connect our ports to the server's system ports when they open (default: leave
// connections to the user's patchbay), and the frames audio takes from a capture port to an
// output port, reported as our ports' latency. Any time; applied at the next open.
void WaveSetAutoConnect(int on);
void WaveSetThroughDelay(uint32_t frames);
