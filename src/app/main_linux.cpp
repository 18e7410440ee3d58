// The Linux program: start-up in the shell's fixed order, the event loop and
// the orderly end. Self-update has no place here: the package manager
// updates Linux installs.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/browser_arguments_linux.h"
#include "app/command_line_linux.h"
#include "app/display_linux.h"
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

// Nothing is logged: Qt's own warnings stay off standard error. A fatal one
// (no display to connect to, say) means the window can't be made: its reason
// is told and the run ends with 1 instead of an abort.
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::_Exit(1);
}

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

// The session's end (SIGTERM at logout, SIGHUP, Ctrl+C) ends the run the
// orderly way, so the window's position is saved. The handler only writes a
// byte; the main thread does the rest.
int SignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(SignalPipe[0], &byte, 1);
}

void EndOnSessionSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] ssize_t got = read(SignalPipe[1], &byte, 1);
        DestroyMainWindow();
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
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
    if (AnswerInformationSwitches(argc, argv)) return 0;
    qInstallMessageHandler(OnQtMessage);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", BrowserArguments(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    if (!ChooseWindowSystem()) return 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The window's class on X11; the organisation keeps what the engine
    // writes on its own beside our folders, under the user's data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Quarrystone"));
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

    int32_t x = ShellSettings.win_x;
    int32_t y = ShellSettings.win_y;
    RestoreWindowPosition(x, y);
    if (!CreateMainWindow(x, y)) return 1;
    ApplyOpacity();
    ShowMainWindow();
    CreateTrayIcon();
    EndOnSessionSignals();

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
