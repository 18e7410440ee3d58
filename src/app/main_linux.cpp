// The Linux program: start-up in the shell's fixed order, the event loop and
// the orderly end. Self-update has no place here: the package manager
// updates Linux installs.
#include <QApplication>
#include <QByteArrayList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <string>

#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/startup.h"
#include "audio/keepalive.h"
#include "net/discovery.h"
#include "ptt/ptt.h"
#include "settings/settings.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr int InstanceWaitMs = 2000;

// The engine's switches: those the environment gives, and ours. Remote
// debugging would be developer tools by another door, so it is taken out.
void SetBrowserArguments() {
    QByteArrayList flags;
    bool featuresMerged = false;
    for (const QByteArray& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ')) {
        if (flag.isEmpty() || flag.startsWith("--remote-debugging")) continue;
        if (flag.startsWith("--disable-features=")) {
            flags.append(flag + ",AudioServiceOutOfProcess");
            featuresMerged = true;
        } else {
            flags.append(flag);
        }
    }
    flags.append("--autoplay-policy=no-user-gesture-required");
    if (!featuresMerged) flags.append("--disable-features=AudioServiceOutOfProcess");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(' '));
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

// Nothing is logged: Qt's own warnings stay off standard error.
void DropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The --url= override reads the command line as Windows hands it over: the
// arguments after the program's name, joined by spaces.
std::u16string JoinedArguments(int argc, char** argv) {
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u' ';
        line += ToU16(QString::fromLocal8Bit(argv[i]));
    }
    return line;
}

void AnswerLaterStarts(QLocalServer* server) {
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine(64) == ShowRequest) ShowOverlay();
                socket->disconnectFromServer();
            });
        }
    });
}

}  // namespace

// Connect first, listen only when nobody answers; the lock keeps two starts
// at the same moment from both listening. The socket lives in the user's
// private runtime folder, so only this user's starts reach it.
bool HandOverToRunningInstance() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return false;
    const QString name = folder + QLatin1Char('/') + ToQString(InstanceMutexName);
    QLockFile lock(name + QStringLiteral(".lock"));
    lock.tryLock(InstanceWaitMs);

    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(InstanceWaitMs)) {
        socket.write(ShowRequest);
        socket.waitForBytesWritten(InstanceWaitMs);
        socket.disconnectFromServer();
        return true;
    }
    // Nobody answers: a socket left by an instance that died is stale.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(qApp);
    if (!server->listen(name)) {
        delete server;  // runs without single-instance protection
        return false;
    }
    AnswerLaterStarts(server);
    return false;
}

int main(int argc, char** argv) {
    qInstallMessageHandler(DropQtMessage);
    SetBrowserArguments();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(ToQString(WindowClassName));
    QGuiApplication::setDesktopFileName(QStringLiteral("harrowmark-voice-overlay"));
    // Qt sees only the program's name: the command line is ours to read.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    app.setQuitOnLastWindowClosed(false);

    if (HandOverToRunningInstance()) return 0;

    DiscoverServer();
    const std::u16string commandLine = JoinedArguments(argc, argv);
    SettlePageUrl(commandLine.c_str());
    LoadSettings();

    int32_t x = 0;
    int32_t y = 0;
    RestoreWindowPosition(x, y);
    if (!CreateMainWindow(x, y)) return 1;
    ApplyOpacity();
    ShowMainWindow();
    CreateTrayIcon();

    InstallHooks();
    StartTimer(TIMER_PTT_POLL, TIMER_PTT_POLL_MS);
    StartTimer(TIMER_HOOK_REFRESH, TIMER_HOOK_REFRESH_MS);
    StartAudioKeepAlive();
    CreateWebView();

    // Only DestroyMainWindow ends this loop (the tray's Quit, "shell/quit").
    app.exec();

    StopAudioKeepAlive();
    CloseWebView();
    DeleteMainWindow();
    return 0;
}
