#pragma once
// For dialog code, which builds its dialogs with the window system's own classes: the widget
// behind a window handle, to parent a dialog on. Declares the class only; includes nothing of Qt.
#include "platform/core/types.h"

class QWidget;

// The top-level widget of the window (its frame for the main window); null for a null handle.
QWidget *WindowTopWidget(WindowHandle window);
// The widget that holds the window's client area.
QWidget *WindowClientWidget(WindowHandle window);
