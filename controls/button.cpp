/*
 * Draws push buttons with an optional lamp and turns mouse input into button states and callbacks.
 * ButtonInit has to succeed first, since it registers the window class and makes the pens and gray
 * brush the faces are drawn with. ButtonCreate then takes a slot in a fixed table and hands it to
 * the window as its record, and ButtonOnCreate renders the faces once into an off-screen surface.
 * Painting only copies the quarter that matches the state. The mouse handlers ask ButtonPressStep
 * or ButtonReleaseStep what to do, store the new state, request a repaint and then run the
 * callback.
 */
#include "controls/button.h"

#include <cstdint>
#include <cstring>

#include "platform/core/msgbox.h"
#include "platform/ui/window.h"

constexpr int kSurfaceMaxSide = 8192; // the drawing layer's largest surface side
static const char kCaption[] = "Buttons Module";
static const Colour kGray = Rgb(192, 192, 192);

// Module state.
static Button buttonTable[kButtonCapacity];
static PenHandle nullPen, blackPen, whitePen;
static BrushHandle grayBrush;

static void Report(WindowHandle owner, const char *text) {
    MessageBox(owner, text, kCaption, MbOk);
}

// Channels are clamped to 0..255 and rounded to the nearest: 255 at factor 0.5 gives 127.5, which
// becomes 128.
Colour ScaleColour(Colour colour, double factor) {
    int c[3] = {ColourRed(colour), ColourGreen(colour), ColourBlue(colour)};
    for (int &v : c) {
        double x = v * factor;
        if (x > 255) x = 255;
        if (x < 0) x = 0;
        v = (int)(x + 0.5);
    }
    return Rgb(c[0], c[1], c[2]);
}

// Decides a press without touching the button; the caller applies the result. In a state other
// than Up or Down, taken stays 0 and the press is ignored.
ButtonStep ButtonPressStep(const ButtonSettings *s, int state) {
    ButtonStep step = {};
    if (state != Up && state != Down) return step;
    step.taken = 1;
    step.state = state == Up ? Pressed : PressedDown;
    step.callBack = s->callbackMode == OnPress || s->callbackMode == OnPressAndRelease;
    step.startTimer = s->autoRepeat != 0;
    return step;
}

ButtonStep ButtonReleaseStep(const ButtonSettings *s, int state, int x, int y) {
    ButtonStep step = {};
    int callOnRelease = s->callbackMode == OnRelease || s->callbackMode == OnPressAndRelease;
    if (state == Pressed) {
        step.taken = 1;
        step.stopTimer = s->autoRepeat != 0;
        // The mouse is captured during a press, so the release may come from outside, even with
        // negative coordinates. The far edges count as inside: with width 40, x = 40 is in and 41
        // is out.
        int inside = x >= 0 && x <= s->width && y >= 0 && y <= s->height;
        // Sliding off cancels the click only in OnRelease mode. For a Toggle of width 40 released
        // at x = 50, OnRelease returns to Up with no callback, while OnPressAndRelease goes on to
        // Down and calls back.
        if (s->callbackMode == OnRelease && !inside) {
            step.state = Up;
        } else {
            step.state = s->kind == Momentary ? Up : Down;
            step.callBack = callOnRelease;
        }
    } else if (state == PressedDown) {
        step.taken = 1;
        step.stopTimer = s->autoRepeat != 0;
        // Position is not tested here: a Toggle comes up wherever the mouse is let go, and another
        // kind stays Down without a callback.
        if (s->kind == Toggle) {
            step.state = Up;
            step.callBack = callOnRelease;
        } else {
            step.state = Down;
        }
    }
    return step;
}

// The closed outline through (a, a), (r - a, a), (r - a, b - a), (a, b - a) of a quarter.
static void Outline(SurfaceHandle s, int ox, int oy, int a, int r, int b) {
    MoveTo(s, ox + a, oy + a);
    LineTo(s, ox + r - a, oy + a);
    LineTo(s, ox + r - a, oy + b - a);
    LineTo(s, ox + a, oy + b - a);
    LineTo(s, ox + a, oy + a);
}

// The values index kInset, kLampCentre and kPlainCentre in DrawFace, so their order must match
// those tables.
enum Face { FaceUp, FacePressed, FaceDown };

// One face into the quarter at (ox, oy): outlines, lamp and centred text.
static void DrawFace(Button *b, int face, int ox, int oy) {
    const ButtonSettings &st = b->settings;
    SurfaceHandle s = b->faces;
    int W = st.width, H = st.height, r = W - 1, bt = H - 1;
    SelectPen(s, blackPen);
    Outline(s, ox, oy, 1, r, bt);
    if (face == FaceUp) {
        MoveTo(s, ox + 2, oy + bt - 2);
        LineTo(s, ox + r - 2, oy + bt - 2);
        LineTo(s, ox + r - 2, oy + 2);
        // The white line carries on from where the black one ended: dark bottom and right edges
        // with light top and left ones make the face look raised.
        SelectPen(s, whitePen);
        LineTo(s, ox + 2, oy + 2);
        LineTo(s, ox + 2, oy + bt - 2);
    } else if (face == FacePressed) {
        Outline(s, ox, oy, 2, r, bt);
    }
    SelectPen(s, nullPen);
    if (st.hasLamp) {
        // Lamp boxes: (4, 4)-(H - 7) raised, (6, 6)-(H - 5) pushed in, (5, 5)-(H - 6) flat.
        static const int kInset[3][2] = {{4, 7}, {6, 5}, {5, 6}};
        SelectBrush(s, face == FaceUp ? b->dimBrush : b->litBrush);
        // The three boxes are all H - 11 on a side, so the lamp shifts but keeps its size: for H =
        // 30 they run 4 to 23, 6 to 25 and 5 to 24.
        DrawEllipse(s, ox + kInset[face][0], oy + kInset[face][0], ox + H - kInset[face][1],
                    oy + H - kInset[face][1]);
        SelectBrush(s, grayBrush);
    }
    const char *text = face != FaceUp && st.altText[0] ? st.altText : st.text;
    int len = (int)strnlen(text, kNameCapacity - 1);
    int width = 0, height = 0;
    TextExtent(b->surface, text, len, &width, &height);
    // Centre and row per face: the pushed-in face sits lower and to the right.
    static const int kLampCentre[3] = {-8, -4, -6};
    static const int kPlainCentre[3] = {-3, 1, -1};
    // For W = 100 and H = 30 the up, pressed and down centres are 61, 63 and 62 with a lamp, or
    // 48, 50 and 49 without; the rows below are 6, 8 and 7.
    int centre = st.hasLamp ? (W + H + kLampCentre[face]) / 2 : (W + kPlainCentre[face]) / 2;
    int row = (H + kPlainCentre[face]) / 2 - 7;
    DrawText(s, ox + centre - width / 2, oy + row, text, len);
}

static int ButtonOnCreate(WindowHandle window, void *record) {
    Button *b = static_cast<Button *>(record);
    int W = b->settings.width, H = b->settings.height;
    b->window = window;
    b->surface = WindowSurface(window);
    if (!b->surface) {
        Report(window, "Failed To Get DC");
        return -1;
    }
    // The surface is two faces wide and high, so a button side may be 4096 at most. Testing before
    // doubling also keeps 2 * W from overflowing.
    int usable = W > 0 && H > 0 && W <= kSurfaceMaxSide / 2 && H <= kSurfaceMaxSide / 2;
    b->faces = usable ? SurfaceCreate(2 * W, 2 * H) : nullptr;
    if (!b->faces) {
        Report(window, usable ? "Failed To Get Secondary DC" : "Failed To Create Bit Map");
        return -1;
    }
    SurfaceHandle s = b->faces;
    SelectPen(s, nullPen);
    SetTextColour(s, Rgb(0, 0, 0));
    SetBackMode(s, BackTransparent);
    SelectBrush(s, grayBrush);
    // The bottom right quarter gets no face afterwards and stays plain gray, for the blank state.
    DrawRectangle(s, 0, 0, 2 * W + 1, 2 * H + 1);
    b->litBrush = BrushCreate(b->settings.lampColour);
    b->dimBrush = BrushCreate(ScaleColour(b->settings.lampColour, 0.5));
    DrawFace(b, FaceUp, 0, 0);
    DrawFace(b, FacePressed, W, 0);
    DrawFace(b, FaceDown, 0, H);
    b->state = Up;
    b->clientRight = W;
    b->clientBottom = H;
    return 0;
}

static void ButtonOnPaint(WindowHandle, void *record) {
    Button *b = static_cast<Button *>(record);
    int W = b->settings.width, H = b->settings.height;
    static const int kQuarter[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    // A state outside the table is painted as Up instead of indexing past kQuarter.
    int st = b->state >= Up && b->state <= Blank ? b->state : Up;
    BitBlt(b->surface, 0, 0, W, H, b->faces, kQuarter[st][0] * W, kQuarter[st][1] * H);
}

static void Call(Button *b) {
    if (b->settings.callback) b->settings.callback(b, b->settings.callbackArg);
}

static void ButtonOnMouseDown(WindowHandle window, void *record, int, int) {
    Button *b = static_cast<Button *>(record);
    ButtonStep step = ButtonPressStep(&b->settings, b->state);
    if (!step.taken) return;
    b->state = step.state;
    WindowSetCapture(window);
    WindowInvalidate(window, 0);
    if (step.callBack) Call(b);
    // The callback may have destroyed the window; ButtonOnDestroy clears b->window, and no timer
    // is then started.
    if (step.startTimer && b->window)
        WindowSetTimer(window, reinterpret_cast<uintptr_t>(b), b->settings.repeatMs);
}

static void ButtonOnMouseUp(WindowHandle window, void *record, int x, int y) {
    Button *b = static_cast<Button *>(record);
    WindowReleaseCapture();
    ButtonStep step = ButtonReleaseStep(&b->settings, b->state, x, y);
    if (!step.taken) return;
    // The timer's id is the record's address, the same value ButtonOnMouseDown passed when
    // starting it.
    if (step.stopTimer) WindowKillTimer(window, reinterpret_cast<uintptr_t>(b));
    b->state = step.state;
    WindowInvalidate(window, 0);
    if (step.callBack) Call(b);
}

// Auto-repeat runs the callback on each tick, whatever callbackMode says.
static void ButtonOnTimer(WindowHandle, void *record, uintptr_t) {
    Call(static_cast<Button *>(record));
}

static void ButtonOnDestroy(WindowHandle, void *record) {
    Button *b = static_cast<Button *>(record);
    BrushDelete(b->litBrush);
    BrushDelete(b->dimBrush);
    SurfaceDelete(b->faces);
    b->litBrush = b->dimBrush = nullptr;
    b->faces = nullptr;
    b->surface = nullptr;
    // A null window is what marks the slot as free for ButtonCreate.
    b->window = nullptr;
}

static const WindowHandlers kButtonProc = {
    ButtonOnCreate, ButtonOnPaint, ButtonOnMouseDown, ButtonOnMouseUp, nullptr,
    ButtonOnTimer,  nullptr,       nullptr,           ButtonOnDestroy, nullptr,
};

int ButtonInit(InstanceHandle) {
    std::memset(buttonTable, 0, sizeof buttonTable);
    if (!WindowClassRegister("MYBUTTON", &kButtonProc, 0, 0)) {
        Report(nullptr, "Failed To Register Class");
        return 0;
    }
    // A second start-up (tests) replaces the shared objects.
    PenDelete(nullPen);
    PenDelete(blackPen);
    PenDelete(whitePen);
    BrushDelete(grayBrush);
    // Cleared so that an early return below leaves no deleted handle for a later ButtonInit to
    // delete again.
    blackPen = whitePen = nullptr;
    grayBrush = nullptr;
    if (!(nullPen = PenCreate(PenNull, 0))) {
        Report(nullptr, "Failed To Create Null Pen");
        return 0;
    }
    if (!(blackPen = PenCreate(PenSolid, Rgb(0, 0, 0)))) {
        Report(nullptr, "Failed To Create Black Pen");
        return 0;
    }
    if (!(whitePen = PenCreate(PenSolid, Rgb(255, 255, 255)))) {
        Report(nullptr, "Failed To Create White Pen");
        return 0;
    }
    if (!(grayBrush = BrushCreate(kGray))) {
        Report(nullptr, "Failed To Create Gray Brush");
        return 0;
    }
    return 1;
}

ButtonHandle ButtonCreate(WindowHandle parent, const ButtonSettings *settings) {
    if (!parent) {
        Report(nullptr, "Required Parent Window Not Specified");
        return nullptr;
    }
    if (!settings) {
        Report(parent, "Pointer To Button Settings NULL");
        return nullptr;
    }
    Button *slot = nullptr;
    for (Button &b : buttonTable) {
        if (!b.window) {
            slot = &b;
            break;
        }
    }
    if (!slot) {
        Report(parent, "Unable To Create A Button.Maximum Number Has Been Exceeded");
        return nullptr;
    }
    std::memset(slot, 0, sizeof *slot);
    // The settings are copied, so the caller's structure need not outlive this call.
    slot->settings = *settings;
    // Texts are shown as 31 characters at most, whatever the caller left in the buffers.
    slot->settings.name[kNameCapacity - 1] = 0;
    slot->settings.text[kNameCapacity - 1] = 0;
    slot->settings.altText[kNameCapacity - 1] = 0;
    if (!WindowCreateChild("MYBUTTON", parent, settings->x, settings->y, settings->width,
                           settings->height, slot)) {
        // ButtonOnCreate sets window before its checks can fail; left set, it would keep the slot
        // taken.
        slot->window = nullptr;
        Report(parent, "Failed To Create A Button");
        return nullptr;
    }
    return slot;
}

// Changes the state without running the callback. A null button returns 1, and a state outside
// Up..Blank returns 0 and changes nothing.
int ButtonSetState(ButtonHandle button, int state) {
    if (!button) return 1;
    if (state < Up || state > Blank) return 0;
    if (state != button->state) {
        button->state = state;
        if (button->window) WindowInvalidate(button->window, 0);
    }
    return 1;
}

// While the mouse is held this can also return Pressed or PressedDown; a null button reads as Up.
int ButtonGetState(ButtonHandle button) {
    return button ? button->state : Up;
}
