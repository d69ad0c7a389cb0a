#pragma once
// The stream engine: the capture and output devices, 32 capture buffers, the 32-block output
// ring and the block step that runs once per filled capture buffer (the program's clock).
#include <atomic>
#include <cstdint>

#include "audio/status.h"
#include "dsp/processor.h"
#include "platform/core/lock.h"
#include "platform/core/types.h"
#include "platform/wave/wave.h"

enum TransportState { Stopped = 0, Playing = 1, Recording = 2 };

constexpr int kCaptureBuffers = 32;      // capture buffers handed to the capture device
constexpr int kRingBlocks = 32;          // output ring; headroom is counted modulo this
constexpr unsigned kHeadroomTarget = 16; // blocks between the last finished and the next written
constexpr unsigned kHeadroomLow = 12;    // steady-state band, inclusive
constexpr unsigned kHeadroomHigh = 20;
constexpr unsigned kDriftLimit = 43; // out-of-band blocks tolerated before a correction
// The block processor's own delay (its band split and look-ahead), measured with a click: with
// the 16 blocks of headroom, what a capture takes to reach the output (reported on JACK ports).
constexpr uint32_t kChainDelayFrames = 1152;
constexpr int kEngineWatchMs = 250; // EngineWatch's period on the main window's timer

// Engine variables (32-bit words). transportState changes only under the program lock (the
// transport and StreamStop); paused is written by the user-interface thread without it.
extern TransportState transportState;
extern std::atomic<int> paused;       // one aligned word, written without the lock
extern TransportState lastBlockState; // the state the previous block was produced in
extern int streamHalted;              // nonzero: the block step does nothing
extern int captureOpen;
extern int outputOpen;
extern unsigned writeIndex;             // ring position of the next block to fill and queue
extern std::atomic<unsigned> doneIndex; // last finished ring position; stored without lock
extern unsigned headroom;               // (doneIndex - writeIndex) mod 32, 0 counted as 32
extern unsigned driftCount;             // out-of-band steady-state blocks since the last correction

// User-interface thread, at start-up before anything else of the engine: the program lock that
// the block step holds for its whole body. The transport takes the same lock (EngineLock).
void EngineInit(CriticalSection *lock);
CriticalSection *EngineLock();

// User-interface thread. Copies the table of status points A to E (audio/status.h), which run
// from StreamStart, StreamStop and the block step; a null table, or a null entry, skips points.
void EngineSetStatusHooks(const EngineStatusHooks *hooks);

// User-interface thread. Opens the devices inputDevice and outputDevice at sampleRate, primes
// the ring, starts capture and opens the remembered WAV files. 1 on success, 0 after a message
// (caption "Zorvane", owner as owner); on failure nothing stays open.
int StreamStart(WindowHandle owner);

// User-interface thread. Ends the transport, closes the files as the state requires, runs status
// point E, halts the block step, then stops/resets and closes both devices without holding the
// program lock. 1, or 0 after a device failure message. Harmless on a stopped engine. At exit,
// after it, WaveShutdown (platform/wave) lets go of the sound server.
int StreamStop(WindowHandle owner);

// User-interface thread, every kEngineWatchMs (the main window's timer). A device that stopped
// by itself (its sound server went away) stops the engine as StreamStop does, so a recording is
// finished and stays readable, and is reported once ("Wave In Device Lost" or "Wave Out Device
// Lost", caption "Zorvane"); the device dialog opens the devices again. Dropout counts that grew
// are printed on standard error, at most once a second, and passed to the dropout hook.
// Returns 1 when it stopped a lost engine.
int EngineWatch(WindowHandle owner);
// The caption of the CPU meter with the dropout totals, e.g. "Performance Meter - 2048 Frames
// Lost, 0 Underrun"; the hook gets it whenever the totals change (the CPU meter's window sets
// its title from it). User-interface thread.
typedef void (*EngineDropoutHookFn)(const char *caption, void *user);
void EngineSetDropoutHook(EngineDropoutHookFn hook, void *user);
void EngineDropoutCaption(char *text, int capacity);

// The devices' notification functions. OnCaptureBlock runs the block step on WimData (capture
// notification thread; takes the program lock for the whole step); OnPlaybackDone stores the
// finished ring position on WomDone (output notification thread; no lock).
void OnCaptureBlock(WaveHandle device, unsigned message, uintptr_t instance, uintptr_t param1,
                    uintptr_t param2);
void OnPlaybackDone(WaveHandle device, unsigned message, uintptr_t instance, uintptr_t param1,
                    uintptr_t param2);

// Tests: the block processor the block step runs (null: ProcessBlock). Takes the program lock.
typedef void (*BlockProcessorFn)(AudioBlock *block);
void EngineSetBlockProcessor(BlockProcessorFn process);
