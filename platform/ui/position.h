#pragma once
// Keeps a pop-up window on the screen when it is shown.
#include "platform/core/types.h"

// Moves a top-level window (never resizing it) so that its outer rectangle lies wholly on the
// screen. A window larger than the screen is left where it is after a message (caption "Window
// Position Check", owned by the window). 1 when the window was placed, 0 otherwise.
int WindowPositionCheck(WindowHandle window);
