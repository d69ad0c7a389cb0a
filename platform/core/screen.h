#pragma once
// The screen's size in pixels. The window layer installs the real query; tests install a fixed
// size. Without a provider the screen cannot be queried and ScreenGetSize returns 0.

typedef int (*ScreenSizeFn)(void *user, int *width, int *height);

int ScreenGetSize(int *width, int *height); // 1, or 0 when the screen cannot be queried
void ScreenSetProvider(ScreenSizeFn fn, void *user);
