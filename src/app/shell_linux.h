// What the Linux program's own files share beyond app/platform.h: text
// conversion, the icon, the window's widget and the page's visibility. Qt
// types only; the core never sees this header.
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

QWidget* MainWidget();  // null before CreateMainWindow and after the end of the run

// The page drawn at this opacity (1 = opaque) into the window's transparent
// pixels, where the window paints its own translucency (PaintsOwnOpacity).
void SetPageOpacity(double opacity);

// A later start's push-to-talk command (its --ptt=... argument) handed to the
// running overlay over the single-instance channel; never starts an overlay.
// The exit code: 0 once handed over, 1 with one line on standard error when
// no overlay runs or the argument names no command.
int SendPttCommand(const char* argument);

// "Start at login": whether the user's autostart entry for the program
// exists; writing or removing it (a failure leaves the file as it was, which
// StartsAtLogin then reports).
bool StartsAtLogin();
void SetStartAtLogin(bool start);
