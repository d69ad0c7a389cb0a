// The equaliser editor: the window, its buttons and the sections' sliders, and the response plot.
// Only the selected section's three sliders are visible; every slider callback recomputes the
// section's words and redraws the curve straight into the window.
#include "eq/editor/editor.h"

#include <cstring>

#include "app/core/util.h"
#include "eq/response.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "platform/core/screen.h"
#include "platform/ui/draw.h"
#include "platform/ui/position.h"
#include "platform/ui/window.h"

// Ties the equaliser's section records to buttons, sliders and a plotted curve. EqInit has to come
// first: it clears the records and creates the window, whose creation handler makes the buttons,
// pens and grid surface. EqRegisterSection then adds a section with its sliders, and
// EqSelectSection puts one section on view. A slider's callback hands the value to a setter in
// eq.cpp, which stores it and works out the filter words, and then the curve is drawn again. The
// statics below carry the state between these calls; a null editor means working without a window.
static const char kCaption[] = "Parametric Equalizer";
static const char kClassName[] = "PARA";
static const char kConfigSection[] = "EQ SECTION";
static const char kConfigKey[] = "Section";
static const Colour kButtonFace = Rgb(192, 192, 192);
static const Colour kLampGreen = Rgb(0, 255, 0);
static const int kCmdHide = 103; // Esc or Q
static const int kSectionButtons = 3;

static const char *const kSectionCaptions[kSectionButtons] = {"Section 1", "Section 2",
                                                              "Section 3"};
static const char *const kSectionButtonNames[kSectionButtons] = {"EQ Section 1", "EQ Section 2",
                                                                 "EQ Section 3"};

// Column x of the slider kinds; all three at y 17.
static const int kAmpX = 175, kFreqX = 485, kQX = 640, kSliderY = 17;

// The labels stand 75 pixels apart for each 10 dB, so the 40 dB from top to bottom take 300
// pixels, the height of the grid.
static const struct {
    const char *text;
    int x, y;
} kLevelLabels[] = {
    {"20db", 13, 247}, {"10db", 13, 322}, {"0", 37, 397}, {"-10db", 5, 472}, {"-20db", 5, 547},
};
// Serves both the grid's vertical lines and the labels under them, so a new entry gets both.
static const struct {
    const char *text;
    int hz;
} kFreqLines[] = {
    {"10", 10},     {"20", 20},     {"50", 50},       {"100", 100}, {"200", 200},
    {"500", 500},   {"1k", 1000},   {"2k", 2000},     {"5k", 5000}, {"10k", 10000},
    {"20k", 20000}, {"50k", 50000}, {"100k", 100000},
};
static const int kFreqLabelY = 557;
static const int kGridLevels[] = {-20, -15, -10, -5, 0, 5, 10, 15, 20};
// Each x is the left edge of a rule four pixels wide, x to x + 3.
static const int kRuleX[] = {154, 314, 624}; // between the control columns

// Module state.
static InstanceHandle moduleInstance;
static WindowHandle ownerWindow;
static CriticalSection *programLock;
static const char *configPath;
static const int *sampleRate;
static WindowHandle editor; // null while missing
static int editorCreated;   // the creation ran to its end (so destruction saves)
static int currentSection;  // 0..2, kept in ZRV1.INI
static EqSection *current;  // null until the first selection
static ButtonHandle sectionButtons[kSectionButtons];
static ButtonHandle rangeButtons[kEqRangeCount];
static PenHandle nullPen, blackPen, whitePen, redPen;
static BrushHandle whiteBrush;
static SurfaceHandle grid; // 701 x 301, the grid under the curve

static ButtonHandle MakeButton(WindowHandle parent, int x, int y, int w, const char *name,
                               const char *caption, ButtonCallback callback, int arg) {
    ButtonSettings b;
    memset(&b, 0, sizeof b);
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = 25;
    CopyText(b.name, name, kNameCapacity);
    CopyText(b.text, caption, kNameCapacity);
    CopyText(b.altText, caption, kNameCapacity);
    b.lampColour = kLampGreen;
    b.hasLamp = 1;
    // Toggles know nothing of each other; the callbacks and the EqLight functions raise the
    // others, so that one button of a group stays down.
    b.kind = Toggle;
    b.callbackMode = OnPress;
    b.callback = callback;
    b.callbackArg = arg;
    return ButtonCreate(parent, &b);
}

// The loop index becomes the callback argument, so button order must match the order of the
// sections and of kEqRange. The eighth range button starts at y 215 and ends at 240, just above
// the rule at 243.
static int EqCreateButtons(WindowHandle window) {
    for (int i = 0; i < kSectionButtons; i++) {
        sectionButtons[i] = MakeButton(window, 30, 72 + 30 * i, 100, kSectionButtonNames[i],
                                       kSectionCaptions[i], EqOnSectionButton, i);
        if (!sectionButtons[i]) return 0;
    }
    for (int r = 0; r < kEqRangeCount; r++) {
        rangeButtons[r] = MakeButton(window, 350, 5 + 30 * r, 80, kEqRange[r].buttonName,
                                     kEqRange[r].caption, EqOnRangeButton, r);
        if (!rangeButtons[r]) return 0;
    }
    return 1;
}

static void FreeDrawing() {
    PenDelete(nullPen);
    PenDelete(blackPen);
    PenDelete(whitePen);
    PenDelete(redPen);
    BrushDelete(whiteBrush);
    SurfaceDelete(grid);
    // With grid null, EqDrawGrid and EqDrawResponse return at once instead of drawing with deleted
    // objects.
    nullPen = blackPen = whitePen = redPen = nullptr;
    whiteBrush = nullptr;
    grid = nullptr;
}

static int ReadSection() {
    char text[kNameCapacity];
    ProfileReadString(kConfigSection, kConfigKey, "0", text, kNameCapacity, configPath);
    const int32_t v = ParseInt(text);
    // The result indexes the section buttons and is written back at destruction, so it has to stay
    // within 0..2.
    return v >= 0 && v < kSectionButtons ? v : 0; // another value: the first section
}

static int EditorOnCreate(WindowHandle window, void *) {
    // Fails before editor and editorCreated are set, so the rest of the module goes on as if there
    // were no window.
    if (!EqCreateButtons(window)) return -1;
    currentSection = ReadSection();
    nullPen = PenCreate(PenNull, 0);
    blackPen = PenCreate(PenSolid, Rgb(0, 0, 0));
    whitePen = PenCreate(PenSolid, Rgb(255, 255, 255));
    redPen = PenCreate(PenSolid, Rgb(255, 0, 0));
    whiteBrush = BrushCreate(Rgb(255, 255, 255));
    grid = SurfaceCreate(kEqGridWidth, kEqGridHeight);
    editor = window;
    editorCreated = 1;
    // Needs the pens, the brush and the surface made above.
    EqDrawGrid();
    return 0;
}

static void EditorOnDestroy(WindowHandle, void *) {
    // Without this test a creation that failed early would overwrite the remembered section with
    // the 0 that EqInit put there.
    if (editorCreated) {
        char text[kNameCapacity];
        FormatInt(text, currentSection, kNameCapacity);
        ProfileWriteString(kConfigSection, kConfigKey, text, configPath);
    }
    editorCreated = 0;
    editor = nullptr;
    current = nullptr;
    memset(sectionButtons, 0, sizeof sectionButtons);
    memset(rangeButtons, 0, sizeof rangeButtons);
    FreeDrawing();
}

static void Line(SurfaceHandle s, PenHandle pen, int x0, int y0, int x1, int y1) {
    SelectPen(s, pen);
    MoveTo(s, x0, y0);
    LineTo(s, x1, y1);
}

static void EditorOnPaint(WindowHandle window, void *) {
    SurfaceHandle s = WindowSurface(window);
    int right = 0, bottom = 0;
    WindowClientSize(window, &right, &bottom);
    // The frame: outlines only, the button face shows through.
    SelectBrush(s, nullptr);
    for (int i = 0; i < 4; i++) {
        // From outside to inside white, black, black, white: the same four-pixel pattern as the
        // rules below.
        SelectPen(s, i == 0 || i == 3 ? whitePen : blackPen);
        DrawRectangle(s, i, i, right - i, bottom - i);
    }
    // The rule under the controls, and the rules between their columns.
    Line(s, whitePen, 3, 243, right - 3, 243);
    // The black rows start at x 2, on the frame's inner black outline, and the white ones at 3, on
    // its inner white one, so that the lines join.
    Line(s, blackPen, 2, 244, right - 2, 244);
    Line(s, blackPen, 2, 245, right - 2, 245);
    Line(s, whitePen, 3, 246, right - 3, 246);
    for (int x : kRuleX) {
        Line(s, whitePen, x, 3, x, 243);
        // Drawn after the horizontal rule and one pixel longer than the white lines at each end,
        // so the black pair cuts through the white rows at 3 and 243 and meets the black ones.
        Line(s, blackPen, x + 1, 2, x + 1, 244);
        Line(s, blackPen, x + 2, 2, x + 2, 244);
        Line(s, whitePen, x + 3, 3, x + 3, 243);
    }
    SelectPen(s, nullPen);
    SetBackMode(s, BackTransparent);
    SetTextColour(s, Rgb(0, 0, 0));
    for (const auto &l : kLevelLabels)
        DrawText(s, l.x, l.y, l.text, -1);
    for (const auto &l : kFreqLines) {
        const int len = static_cast<int>(strlen(l.text));
        // Shifting left by 4 pixels a character centres text about 8 pixels wide a character:
        // "100k" starts 16 pixels left of its grid line, "10" 8 pixels.
        DrawText(s, kEqGridX + EqFreqToX(l.hz) - 4 * len, kFreqLabelY, l.text, len);
    }
    EqDrawResponse();
}

static int EditorOnCommand(WindowHandle window, void *, int command) {
    if (command != kCmdHide) return 0;
    // Hiding keeps the window, its sliders and the selection, so showing it again needs no
    // rebuilding.
    WindowShow(window, ShowHide);
    return 1;
}

// The close box keeps its default for a pop-up: the editor hides. The window layer makes a
// pop-up topmost once it has had the focus.
static const WindowHandlers kEditorProc = {
    EditorOnCreate, EditorOnPaint, nullptr, nullptr,         nullptr,
    nullptr,        nullptr,       nullptr, EditorOnDestroy, EditorOnCommand,
};

// Keeps the pointers, not copies: the path is read again when the window is destroyed and the
// sample rate at each redraw, so both must outlive the editor.
int EqInit(InstanceHandle instance, WindowHandle owner, CriticalSection *lock,
           const char *configPathArg, const int *sampleRatePtr) {
    moduleInstance = instance;
    (void)moduleInstance;
    ownerWindow = owner;
    programLock = lock;
    configPath = configPathArg;
    sampleRate = sampleRatePtr;
    // EqSectionsInit below zeroes the records, so a selection left from before would point at an
    // empty one.
    current = nullptr;
    currentSection = 0;
    EqSectionsInit(lock, sampleRatePtr);
    if (!WindowClassRegister(kClassName, &kEditorProc, 1, kButtonFace)) {
        MessageBox(nullptr, "Failed To Register Class", kCaption, MbOk);
        return 0;
    }
    int w = 0, h = 0;
    // With no screen size the window is placed at -400, -300; EqWindowShow brings it back into
    // view. On a 1024 x 768 screen it would start at 112, 84.
    if (!ScreenGetSize(&w, &h)) w = h = 0;
    const int x = (w - kEqEditorWidth) / 2, y = (h - kEqEditorHeight) / 2;
    // A failed creation leaves the editor missing; the sections then work without sliders.
    WindowCreatePopup(kClassName, ownerWindow, kCaption, x, y, kEqEditorWidth, kEqEditorHeight,
                      nullptr);
    return 1;
}

int EqWindowShow() {
    if (!editor) return 1;
    WindowShow(editor, ShowRestore);
    WindowPositionCheck(editor);
    return 1;
}

// Run once at creation; later redraws copy the finished surface rather than draw its lines again.
void EqDrawGrid() {
    if (!grid) return;
    SelectPen(grid, nullPen);
    SelectBrush(grid, whiteBrush);
    // The null pen draws no edge, and the extra 1 each way lets the white fill reach the last
    // column and row.
    DrawRectangle(grid, 0, 0, kEqGridWidth + 1, kEqGridHeight + 1);
    SelectPen(grid, blackPen);
    for (const auto &l : kFreqLines) {
        const int x = EqFreqToX(l.hz);
        MoveTo(grid, x, 0);
        LineTo(grid, x, kEqGridHeight - 1);
    }
    for (int level : kGridLevels) {
        const int y = EqDbToY(level);
        MoveTo(grid, 0, y);
        LineTo(grid, kEqGridWidth - 1, y);
    }
    SelectPen(grid, nullPen);
}

void EqDrawResponse() {
    if (!editor || !grid) return;
    SurfaceHandle s = WindowSurface(editor);
    // Copying the grid also wipes out the previous curve, so it must come before the new one.
    BitBlt(s, kEqGridX, kEqGridY, kEqGridWidth, kEqGridHeight, grid, 0, 0);
    int rows[kEqCurveColumns];
    // The rows are used as window y as they stand, while x still needs kEqGridX added. Only the n
    // columns returned are drawn; with n at 0 the bare grid remains.
    const int n = EqCurveRows(sampleRate ? *sampleRate : 0, rows, kEqCurveColumns);
    SelectPen(s, redPen);
    for (int i = 0; i < n; i++) {
        if (i == 0)
            MoveTo(s, kEqGridX, rows[0]);
        else
            LineTo(s, kEqGridX + i, rows[i]);
    }
    SelectPen(s, nullPen);
}

// ---- Sections and their sliders ----

typedef void (*EqSetFn)(EqSection *section, int value);

// Common path of the three slider callbacks. The slider carries a table index, looked up afresh
// each time, so a call for a record not in use is ignored. The setter must run before the redraw,
// or the curve would show the old value.
static int Callback(Slider *slider, int index, EqSetFn set) {
    EqSection *s = EqSectionAt(index);
    if (!s) return 0;
    set(s, SliderGetValue(slider));
    EqDrawResponse();
    return 0;
}

int EqOnAmp(Slider *slider, int section) {
    return Callback(slider, section, EqSetAmp);
}
int EqOnFreq(Slider *slider, int section) {
    return Callback(slider, section, EqSetFreq);
}
int EqOnQ(Slider *slider, int section) {
    return Callback(slider, section, EqSetQ);
}

// One slider of a section, made hidden. A slider that cannot be made (a full table) still
// leaves the words its creation callback would have computed.
static Slider *MakeSlider(EqSection *s, int index, int x, const char *title, int initial,
                          int minimum, int maximum, int decimals, const char *units,
                          SliderCallback callback, EqSetFn set) {
    Slider *sl = SliderCreate(editor, x, kSliderY, title, title, initial, minimum, maximum,
                              decimals, callback, index, units);
    if (!sl) set(s, initial);
    SliderHide(sl);
    return sl;
}

int EqRegisterSection(EqCoefficients *coefficients, const char *name) {
    EqSection *s = EqSectionAdd(coefficients, name);
    if (!s) return 0;
    if (!editor) { // no window to hold sliders: the same words, without them
        EqSectionStartDesign(s);
        return 1;
    }
    // Records are taken in table order, so the one just added is the last. Its index goes to the
    // sliders as user data and comes back in Callback.
    const int index = EqSectionCount() - 1;
    s->ampSlider = MakeSlider(s, index, kAmpX, "Amp", kEqAmpInitial, kEqAmpMinimum, kEqAmpMaximum,
                              0, "", EqOnAmp, EqSetAmp);
    for (int r = 0; r < kEqRangeCount; r++) {
        const EqRange &g = kEqRange[r];
        s->freqSliders[r] = MakeSlider(s, index, kFreqX, "Freq", g.initial, g.minimum, g.maximum,
                                       g.decimals, g.units, EqOnFreq, EqSetFreq);
    }
    // Made last on purpose: while qValue is 0, EqComputeCoefficients returns early, so the eight
    // Freq callbacks only store their value and the Q callback produces the first coefficients.
    s->qSlider =
        MakeSlider(s, index, kQX, "Q", kEqQInitial, kEqQMinimum, kEqQMaximum, 1, "", EqOnQ, EqSetQ);
    return 1;
}

// Shows a slider (its callback recomputes); without the slider, recomputes from the record.
static void ShowSlider(Slider *slider, EqSection *s, int value, EqSetFn set) {
    // Whichever way it goes, the section's value is applied once: by the slider's callback when it
    // is shown, or by set here.
    if (!SliderShow(slider)) {
        set(s, value);
        EqDrawResponse();
    }
}

void EqSelectSection(int index) {
    if (index < -1 || index >= kSectionButtons) return;
    const int chosen = index == -1 ? currentSection : index;
    EqSection *s = EqSectionAt(chosen);
    // Tested before anything is hidden or changed, so a failed selection leaves the old section on
    // view.
    if (!s) return;
    if (current) {
        SliderHide(current->ampSlider);
        // Of a section's eight Freq sliders only the one for its range is ever shown, so only that
        // one needs hiding. Choosing the current section again hides its sliders and shows them
        // once more, which recomputes its words.
        SliderHide(current->freqSliders[current->range]);
        SliderHide(current->qSlider);
    }
    currentSection = chosen;
    current = s;
    ShowSlider(s->ampSlider, s, s->amp, EqSetAmp);
    ShowSlider(s->freqSliders[s->range], s, s->freqValue, EqSetFreq);
    ShowSlider(s->qSlider, s, s->qValue, EqSetQ);
    // Each section remembers its own range, so the lit range button may change with the section.
    EqLightRangeButton(s->range);
    EqLightSectionButton(chosen);
}

int EqOnSectionButton(ButtonHandle, int index) {
    EqSelectSection(index);
    return 0;
}

int EqOnRangeButton(ButtonHandle button, int index) {
    if (index < 0 || index >= kEqRangeCount) return 0;
    // With no section selected there is no range to change, so all the buttons are raised,
    // including the one just pressed.
    if (!current) {
        for (ButtonHandle b : rangeButtons)
            ButtonSetState(b, Up);
        return 0;
    }
    if (index == current->range) {
        // A toggle would go Up at the release; held as pushed in from Up, it settles Down.
        ButtonSetState(button, Pressed);
        return 0;
    }
    // This and the next line find the old slider and button through current->range, so they must
    // come before it changes.
    SliderHide(current->freqSliders[current->range]);
    ButtonSetState(rangeButtons[current->range], Up);
    // Must be set before the slider is shown, because the frequency is the slider value times the
    // range's multiplier: 70 in range 3 means 70 * 10 = 700 Hz, but with range 0 still set it
    // would be 70 Hz.
    current->range = index;
    Slider *shown = current->freqSliders[index];
    // Each range's slider keeps its own position, so going back to a range brings back its last
    // frequency; without a slider the range starts at its initial value.
    ShowSlider(shown, current, shown ? SliderGetValue(shown) : kEqRange[index].initial, EqSetFreq);
    return 0;
}

void EqLightRangeButton(int range) {
    if (range < 0 || range >= kEqRangeCount) return;
    // Sets every button, since the one lit before may come from another section's range, which is
    // not known here.
    for (int r = 0; r < kEqRangeCount; r++)
        ButtonSetState(rangeButtons[r], r == range ? Down : Up);
}

void EqLightSectionButton(int index) {
    if (index < 0 || index >= kSectionButtons) return;
    for (int i = 0; i < kSectionButtons; i++)
        ButtonSetState(sectionButtons[i], i == index ? Down : Up);
}

WindowHandle EqEditorWindow() {
    return editor;
}
// Points into the section table, not at a copy, so a change made through it alters the section
// itself but computes no words.
EqSection *EqCurrentSection() {
    return current;
}
int EqCurrentSectionIndex() {
    return currentSection;
}
ButtonHandle EqSectionButton(int index) {
    // Also null after the window is destroyed, because EditorOnDestroy clears the handles.
    return index >= 0 && index < kSectionButtons ? sectionButtons[index] : nullptr;
}
ButtonHandle EqRangeButton(int range) {
    return range >= 0 && range < kEqRangeCount ? rangeButtons[range] : nullptr;
}
