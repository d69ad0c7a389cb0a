#pragma once
// The window system's own standard controls as children of a program window. User-interface
// thread only.
#include "platform/core/types.h"

// The main window's "Input" and "Output", with room to spare.
constexpr int kPushButtonCapacity = 16;
// The main window's two file boxes, with room to spare.
constexpr int kTextBoxCapacity = 8;

struct PushButton;
typedef PushButton *PushButtonHandle; // address of a slot in the push-button table

// A visible standard push button (class "button") at (x, y) of the parent's client area, w x h
// pixels, "&" marking the mnemonic. A click sends command to the parent's top-level window, as
// a menu item would (WindowSendCommand). Null when the table is full or the parent is gone.
PushButtonHandle PushButtonCreate(WindowHandle parent, const char *text, int x, int y, int w, int h,
                                  int command);
// Clicks it as the mouse would (tests, keyboard activation).
void PushButtonClick(PushButtonHandle button);
int PushButtonCommand(PushButtonHandle button);

struct TextBox;
typedef TextBox *TextBoxHandle; // address of a slot in the text-box table

// A visible, read-only, single-line standard text box (class "edit") with a sunken edge, empty,
// at (x, y) of the parent's client area, w x h pixels. Null when the table is full or the parent
// is gone.
TextBoxHandle TextBoxCreate(WindowHandle parent, int x, int y, int w, int h);
// Replaces the whole text (a null text empties the box); a null box does nothing.
void TextBoxSetText(TextBoxHandle box, const char *text);
// Copies the text into out (capacity characters, terminator included); empty for a null box.
void TextBoxGetText(TextBoxHandle box, char *out, int capacity);
