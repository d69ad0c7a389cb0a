#pragma once
// The test backend: capture and output devices that tests drive by hand, one buffer at a time,
// so that the two clocks, their drift, bursts and stalls are exactly what a test makes them.
// Installed, it replaces the sound server's devices in both lists ("Null Device" stays last).
#include <cstdint>

#include "platform/wave/wave.h"

// Lists become "Test Capture 1".."n" and "Test Output 1".."m", then "Null Device". Only while no
// device is open (0 otherwise). Remove goes back to the sound server's devices.
int WaveTestInstall(int captureDevices, int outputDevices);
int WaveTestRemove();

// Operations that can be made to fail and whose calls are counted, per direction.
enum WaveTestOp {
    WaveTestOpOpen,
    WaveTestOpPrepare,
    WaveTestOpSubmit, // add buffer (capture), write (output)
    WaveTestOpStart,
    WaveTestOpStop,
    WaveTestOpReset,
    WaveTestOpClose,
    WaveTestOpCount
};
// The n-th call of op from now on (1 = the next) fails; 0 clears. input: 1 capture, 0 output.
void WaveTestFailCall(int input, WaveTestOp op, int n);
int WaveTestCalls(int input, WaveTestOp op); // calls since install (or the last counter reset)
void WaveTestResetCounters();                // also clears pending failures

// The open test capture device fills the oldest handed-over buffer with bytes of data (zeros
// past them; all zeros for null) and reports it. With wait, returns once the notification has
// run. 0 when the device is not open or not started, or holds no buffer (the frames are lost).
int WaveTestCapture(const void *data, uint32_t bytes, int wait);
// The open test output device finishes its oldest queued block, copying what it played into out
// (up to capacity bytes) and reports it. 0 when nothing is queued (silence, nothing reported).
int WaveTestPlay(void *out, uint32_t capacity, int wait);
// Buffers the open test device of a direction holds (0 when none is open).
int WaveTestHeld(int input);
// A capture without a buffer counts 1024 lost frames; a play with nothing queued (once something
// was queued since the start) counts 1024 underrun frames (WaveLostFrames, WaveUnderrunFrames).
// The open device of a direction stops by itself, as one whose server went away (WaveIsLost).
void WaveTestLose(int input);
// While on, the direction's halt (stop, reset, close of a running device) does not come back, as
// a library call on a vanished server; the device layer gives up on it after its bound.
void WaveTestHang(int input, int on);
int WaveTestIsOpen(int input);
int WaveTestIsStarted(int input);
