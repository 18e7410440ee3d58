// The DPI functions of user32 that came after the first release of Windows
// 10, taken at run time. A static import of a function the system lacks makes
// the loader refuse the whole program before any of our code runs, and the
// web view runtime still supports systems without them.
#pragma once

#include <windows.h>

// Per-monitor awareness (version 2) where the system has it; elsewhere the
// awareness declared in the manifest holds.
void EnablePerMonitorDpiAwareness();

// The window's DPI; 96 on a system that can't tell.
UINT WindowDpi(HWND window);
