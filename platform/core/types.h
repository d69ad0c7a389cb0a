#pragma once
// Handles shared by every module. A window handle is opaque outside the window layer
// (platform/ui turns it into its widget); the instance handle carries nothing on this platform.

struct PlatformWindow;
typedef PlatformWindow *WindowHandle;
typedef void *InstanceHandle;
