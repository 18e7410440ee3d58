// What the Windows entry point takes from the window file: the window class,
// the overlay window and the notification-area icon. Portable types only; the
// Windows records stay inside window_win.cpp.
#pragma once

#include <cstdint>

void RegisterMainWindowClass();
// Creates MainWindow (hidden) at x, y; false when the system refuses.
bool CreateMainWindow(int32_t x, int32_t y, bool topmost);
void SetRoundedCorners();
void AddTrayIcon();  // sets TrayIconAdded when the icon is there
