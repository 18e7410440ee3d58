// What the Linux program's own files share: the window, the tray icon, the
// web view and the single-instance channel. Qt types only; the core never
// sees this header.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>

class QWidget;

inline QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

// The program's icon, built into the executable.
QIcon OverlayIcon();

// The overlay window at a position in physical pixels (NoSavedPosition: the
// primary screen's top-left corner); sets MainWindow. False when it can't be made.
bool CreateMainWindow(int32_t x, int32_t y);
QWidget* MainWidget();  // null before CreateMainWindow and after the end of the run
// Deletes the window once the run is over (the web view must be gone first).
void DeleteMainWindow();

void CreateTrayIcon();  // sets TrayIconAdded

// The web view inside MainWidget(), loading PageUrl.
void CreateWebView();
// Closes the page and view before the profile, at the end of the run.
void CloseWebView();

// The folder of the web view's persistent profile.
QString WebViewDataFolder();

// Single instance. True when another instance took the request to show its
// window: this one must end. Otherwise this process answers later starts.
bool HandOverToRunningInstance();
