// The tray icon's item on a desktop whose tray speaks D-Bus
// (StatusNotifierItem), kept there when the desktop's tray restarts.
#pragma once

class QSystemTrayIcon;

// For an icon that Qt registered with the desktop's StatusNotifierWatcher.
void KeepTrayItemRegistered(QSystemTrayIcon* tray);
