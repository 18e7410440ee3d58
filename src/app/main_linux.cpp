// The Linux entry point: Qt's application object and the process's settings
// that must come before the shell's run. Self-update has no place here: the
// package manager updates Linux installs.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/browser_arguments_linux.h"
#include "app/command_line_linux.h"
#include "app/display_linux.h"
#include "app/lifecycle.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/shell_state.h"

namespace {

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

// The session's end (SIGTERM at logout, SIGHUP, Ctrl+C) ends the run the
// orderly way, so the window's position is saved. The handler only writes a
// byte; the main thread does the rest, once its loop runs.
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

// The web engine's sandbox refuses to start as root, and the engine would
// end the run with its own words and the code of a missing display.
constexpr int ExitRunAsRoot = 2;

bool SandboxRefusesRoot() {
    if (geteuid() != 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox");
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationSwitches(argc, argv)) return 0;
    qInstallMessageHandler(OnQtMessage);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", BrowserArguments(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    if (!ChooseWindowSystem()) return 1;
    if (SandboxRefusesRoot()) {
        std::fputs("harrowmark-voice-overlay: the web engine's sandbox refuses to run as root: start the overlay "
                   "as a normal user (for development only, QTWEBENGINE_DISABLE_SANDBOX=1 turns the sandbox "
                   "off; make run does so)\n",
                   stderr);
        return ExitRunAsRoot;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // What the desktop shows for the program: its tray item's title and id,
    // its notices, its task list entry (the desktop file's id; on Wayland the
    // window's app id). The organisation keeps what the engine writes on its
    // own beside our folders, under the user's data folder.
    QCoreApplication::setOrganizationName(ToQString(ProgramFolderName));
    QCoreApplication::setApplicationName(ToQString(AppName));
    QGuiApplication::setApplicationDisplayName(ToQString(AppName));
    QGuiApplication::setDesktopFileName(QStringLiteral("harrowmark-voice-overlay"));
    // Qt sees only the program's name: the command line is ours to read.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    app.setQuitOnLastWindowClosed(false);
    EndOnSessionSignals();

    const std::u16string commandLine = JoinedArguments(argc, argv);
    return RunShell(commandLine.c_str());
}
