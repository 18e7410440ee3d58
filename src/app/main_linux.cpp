// The Linux entry point: Qt's application object and the process's settings
// that must come before the shell's run. Self-update has no place here: the
// package manager updates Linux installs.
#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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
#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/shell_state.h"
#include "settings/settings_writer.h"

// After Qt's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>

namespace {

// The ends of a run that the orderly end can't follow, each with its own
// exit code (the man page lists them beside 0 and 1).
constexpr int ExitDisplayLost = 2;  // the X server went away
constexpr int ExitFatalError = 3;   // Qt met an error it can't go on from
// The web engine's sandbox refuses to start as root, and the engine would
// end the run with its own words and the code of a missing display.
constexpr int ExitRunAsRoot = 4;

// How long another thread's end waits for the main thread to make the final
// save: a main thread that doesn't come in that time is the one stuck.
constexpr auto MainThreadSaveWait = std::chrono::seconds(5);

// Only the main thread may read the window for its position: another
// thread's end hands the final save to it. If the main thread doesn't come,
// the text already waiting is still written.
void WriteFinalSettingsFromAnotherThread() {
    auto saved = std::make_shared<std::promise<void>>();
    std::future<void> done = saved->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [saved] {
            WriteFinalSettingsNow();
            saved->set_value();
        },
        Qt::QueuedConnection);
    if (done.wait_for(MainThreadSaveWait) != std::future_status::ready && !FinishSettingsWrites())
        ReportSettingsNotSaved();
}

// The final save and the writer's wait, then the process ends at once with
// `code`: no destructor, no further X or Qt call on a broken connection.
[[noreturn]] void EndAbruptly(int code) {
    static std::atomic<bool> ending{false};
    if (!ending.exchange(true) && MainWindow != nullptr) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            WriteFinalSettingsNow();
        else
            WriteFinalSettingsFromAnotherThread();
    }
    std::_Exit(code);
}

// Xlib calls this when a connection to the X server breaks (ours for the
// push-to-talk input, and Qt's own), and ends the process with exit() once
// it returns: it never returns.
int OnDisplayLost(Display*) { EndAbruptly(ExitDisplayLost); }

// Qt's xcb connection finds the loss first as often as not: it warns with
// this text and calls exit().
bool SaysDisplayLost(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

// Nothing is logged: Qt's own warnings stay off standard error. A fatal one
// before the window exists (no display to connect to, say) means the window
// can't be made: its reason is told and the run ends with 1 instead of an
// abort; during the run it ends through the final save.
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && SaysDisplayLost(message)) EndAbruptly(ExitDisplayLost);
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    EndAbruptly(MainWindow != nullptr ? ExitFatalError : 1);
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

bool SandboxRefusesRoot() {
    if (geteuid() != 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox");
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationSwitches(argc, argv)) return 0;
    qInstallMessageHandler(OnQtMessage);
    // No display, no window: only the channel to the running overlay.
    if (const char* ptt = PttCommandArgument(argc, argv)) {
        int qtArgc = 1;
        QCoreApplication channel(qtArgc, argv);
        return SendPttCommand(ptt);
    }
    const std::u16string commandLine = JoinedArguments(argc, argv);
    TellUrlOverrideMistakes(argc, argv, commandLine);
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
    // Replaces Qt's own handler, which ends the process without a save.
    XSetIOErrorHandler(OnDisplayLost);

    return RunShell(commandLine.c_str());
}
