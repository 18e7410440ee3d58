// The desktop's notification area (tray), looked for by the program itself:
// Qt looks once a run, when the first icon is made, and keeps to what it
// found, so the icon is made only once there is a tray to take it.
#pragma once

enum class DesktopTray {
    Absent,
    XEmbed,          // an X11 tray owns the screen's _NET_SYSTEM_TRAY_S<n> selection
    StatusNotifier,  // a StatusNotifierWatcher with a host registered (Qt's D-Bus way)
};

// What runs now (asks the watcher and the X server, and waits for them).
DesktopTray FindDesktopTray();

// Calls `arrived` once, from the event loop, when a tray of either kind
// runs; StopAwaitingDesktopTray ends the wait.
void AwaitDesktopTray(void (*arrived)());
void StopAwaitingDesktopTray();
