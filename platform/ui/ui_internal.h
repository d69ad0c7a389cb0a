#pragma once
// Shared between the window layer's own sources; nothing outside platform/ui includes it.
#include <cstdint>

#include "platform/ui/draw.h"

// The 8 x 16 cell of one character, bit 7 of each row byte leftmost (made at start-up).
void DrawSetGlyph(int ch, const uint8_t rows[kCharHeight]);

// Starts the display refresh and prepares the accelerator filter (UiStartup).
void WindowLayerStart();
// Frees what the windows left after the message loop (UiShutdown).
void WindowLayerStop();
