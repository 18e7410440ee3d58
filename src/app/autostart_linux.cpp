// "Start at login" on Linux: an XDG autostart entry for the installed
// program, which the desktop's session starts at login.
//
// The file is written here, not through the desktop portal's Background
// request: xdg-desktop-portal 1.16 hands that request to the desktop's
// backend with an empty application id for a program outside a sandbox (and
// answers yes), and backends name the entry they write after that id: one
// nameless ".desktop" that every such program would share and remove.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/shell_linux.h"

namespace {

// The installed desktop file's name and what it runs: the entry starts the
// program from the PATH, as the desktop's own menu does.
constexpr char EntryName[] = "harrowmark-voice-overlay.desktop";
constexpr char Entry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Harrowmark Voice Overlay\n"
    "Comment=Voice chat overlay with push-to-talk, beside your game\n"
    "Exec=harrowmark-voice-overlay\n"
    "Icon=harrowmark-voice-overlay\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

// $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
QString EntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           QLatin1String(EntryName);
}

}  // namespace

bool StartsAtLogin() { return QFile::exists(EntryPath()); }

void SetStartAtLogin(bool start) {
    const QString path = EntryPath();
    if (!start) {
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(Entry) >= 0) file.commit();
}
