#pragma once
// The program's own push button: a 3-D face with a centred text and an optional lamp, momentary,
// latching or toggling, calling back on press, release or both, optionally repeating while held.
// The program also sets a button's state itself, so a face doubles as a status lamp.
// User-interface thread only; no lock.
#include "app/core/util.h"
#include "platform/core/types.h"
#include "platform/ui/draw.h"

constexpr int kButtonCapacity = 100; // transport, panel openers, switches and the EQ editor's

enum ButtonKind { Momentary = 1, Latching = 2, Toggle = 3 };
enum CallbackMode { OnRelease = 1, OnPress = 2, OnPressAndRelease = 3 };
enum ButtonState { Up = 0, Pressed = 1, Down = 2, PressedDown = 3, Blank = 4 };

struct Button;
typedef Button *ButtonHandle;
typedef int (*ButtonCallback)(ButtonHandle button, int callbackArg);

struct ButtonSettings {
    int x, y;
    int width, height;
    char name[kNameCapacity];    // the creator's name; not drawn
    char text[kNameCapacity];    // the Up face, and the others when altText is empty
    char altText[kNameCapacity]; // the Pressed, PressedDown and Down faces when not empty
    Colour lampColour;
    int hasLamp;
    int kind;         // ButtonKind
    int callbackMode; // CallbackMode; any other value: no call on press or release
    int autoRepeat;   // nonzero: call back every repeatMs while held
    int repeatMs;
    ButtonCallback callback;
    int callbackArg;
};

struct Button {
    ButtonSettings settings;
    WindowHandle window;   // null marks a free slot
    SurfaceHandle surface; // the window's kept surface
    SurfaceHandle faces;   // 2W x 2H: Up (0, 0), Pressed (W, 0), Down (0, H), Blank (W, H)
    BrushHandle litBrush;
    BrushHandle dimBrush;
    int state; // ButtonState
    int clientRight, clientBottom;
};

// Clears the table, registers "MYBUTTON" and makes the shared pens and brush. 1, or 0 after
// its message (caption "Buttons Module").
int ButtonInit(InstanceHandle instance);
// A visible child button of parent; null after its message.
ButtonHandle ButtonCreate(WindowHandle parent, const ButtonSettings *settings);
// 1 (a null button does nothing); 0 for a state outside 0..4. Repaints only on a change; no
// callback runs.
int ButtonSetState(ButtonHandle button, int state);
int ButtonGetState(ButtonHandle button);
// Each of red, green and blue times factor, capped at 255, rounded.
Colour ScaleColour(Colour colour, double factor);

// The state machine, apart from the window: what a press or a release does to a button in a
// given state. The window procedure applies the step (capture, repaint, callback, timer).
struct ButtonStep {
    int taken;      // the event changes the button (else it is ignored)
    int state;      // the state after the event
    int callBack;   // run the callback after repainting
    int startTimer; // press: start auto-repeat
    int stopTimer;  // release: stop auto-repeat
};
ButtonStep ButtonPressStep(const ButtonSettings *settings, int state);
// x, y: the release point in client coordinates; inside means 0 <= x <= W and 0 <= y <= H.
ButtonStep ButtonReleaseStep(const ButtonSettings *settings, int state, int x, int y);
