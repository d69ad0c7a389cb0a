#pragma once
// The "Device Selection" dialog (resource 110): the capture device, the output device and the
// sample rate. It stops the stream engine when it opens and starts it again with the new choices
// whenever it closes; there is no cancel. User-interface thread only.
#include "platform/core/types.h"
#include "platform/wave/wave.h"

class QWidget;

// Control identifiers of the dialog (each control's object name is its number).
enum DeviceDialogControl {
    DeviceCloseButton = 103,
    DeviceInputName = 1001,
    DeviceInputList = 1002,
    DeviceOutputName = 1004,
    DeviceOutputList = 1005,
    DeviceRate44100 = 1010,
    DeviceRate48000 = 1011,
};

// Where the dialog reads the two device lists: platform/wave's lists unless a test replaces them.
struct DeviceListSource {
    int (*count)(int input);                                     // input: 1 capture, 0 output
    int (*name)(int input, int index, char *name, int capacity); // 0 for an index out of range
};
void DeviceDialogSetListSource(const DeviceListSource *source); // null: platform/wave

// What the opening gives the dialog to show.
struct DeviceDialogOpen {
    int rate48000;      // check "48000" (else "44100")
    int inputCount;     // entries of list 1002
    int outputCount;    // entries of list 1005
    int inputSelection; // entry to select in each list (the clamped program variable)
    int outputSelection;
};

// Opening, after the dialog has been made topmost: StreamStop(owner), the rate to check, the
// device counts and the indexes clamped to the lists (beyond a list or negative: 0, stored back
// into inputDevice and outputDevice). 0 when there is no device at all, after "No Audio Devices
// Present" (caption "Zorvane"); the dialog then ends at once and the engine stays stopped.
int DeviceDialogOpening(WindowHandle owner, DeviceDialogOpen *open);
// A device's name for the lists, through the list source; "" when out of range.
void DeviceDialogDeviceName(int input, int index, char name[kWaveNameCapacity]);
// Closing, by any way out: sampleRate from the radio buttons, the devices from the lists'
// selections
// (-1: none, the variable stays), then StreamStart(owner).
void DeviceDialogClosing(WindowHandle owner, int rate48000Checked, int inputSelection,
                         int outputSelection);

// Runs the dialog modally with owner's top-level window as its parent. 1 when it ran and was
// closed, 0 when it ended at once (no devices).
int DeviceDialogRun(WindowHandle owner);

// The main window's command 104 ("&Devices"): while playing or recording only the message
// "Enter 'STOP' Before Trying To Change Devices" (caption "Zorvane"); otherwise the dialog.
// Returns 1 (handled).
int DevicesCommand(WindowHandle mainWindow);

// Tests on the offscreen platform: called once each time the dialog has been shown (inside its
// modal loop), with the dialog, so a test can pick entries, click a radio button and close it.
typedef void (*DeviceDialogShownFn)(QWidget *dialog, void *user);
void DeviceDialogSetShownHook(DeviceDialogShownFn hook, void *user);
