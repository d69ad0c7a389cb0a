#pragma once
// Modal message boxes. The window layer installs the presenter that shows real boxes; tests
// install a hook that records each box and answers in place of the user. With neither (the
// offline renderer), the text goes to standard error and Yes/No questions are answered No.
#include "platform/core/types.h"

enum MessageBoxButtons { MbOk = 0, MbYesNo = 4 };
enum MessageBoxAnswer { IdOk = 1, IdYes = 6, IdNo = 7 };

typedef int (*MessageBoxFn)(void *user, WindowHandle owner, const char *text, const char *caption,
                            int buttons);

// "\r\n" in a text is a line break. Returns the answer (IdOk, IdYes or IdNo).
int MessageBox(WindowHandle owner, const char *text, const char *caption, int buttons);

void MessageBoxSetHook(MessageBoxFn hook, void *user);      // tests; null removes it
void MessageBoxSetPresenter(MessageBoxFn show, void *user); // the window layer
