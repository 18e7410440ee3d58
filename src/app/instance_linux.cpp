// Linux: one instance per user, by a local socket in the user's private
// runtime folder; a later start asks the first one to show its window, or
// hands it a push-to-talk command (--ptt=...).
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdio>
#include <string_view>

#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/shell_state.h"
#include "ptt/ptt.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr int InstanceWaitMs = 2000;

QLocalServer* Server = nullptr;

// Empty when the system names no runtime folder.
QString InstanceSocketName() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + ToQString(InstanceMutexName);
}

// Each later start sends one line: the show request, or its --ptt argument.
void AnswerRequest(const QByteArray& line) {
    if (line == ShowRequest) {
        ShowOverlay();
    } else if (line.endsWith('\n')) {
        OnPttCommand(ParsePttArgument(std::string_view(line.constData(), static_cast<size_t>(line.size() - 1))));
    }
}

void AnswerLaterStarts(QLocalServer* server) {
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (!socket->canReadLine()) return;
                AnswerRequest(socket->readLine(64));
                socket->disconnectFromServer();
            });
        }
    });
}

}  // namespace

// Connect first, listen only when nobody answers; the lock keeps two starts
// at the same moment from both listening. Only this user's starts can reach
// the socket.
bool HandOverToRunningInstance() {
    const QString name = InstanceSocketName();
    if (name.isEmpty()) return false;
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
    Server = server;
    return false;
}

// Closing removes the socket, so a start right after this one ends doesn't
// wait for an answer that never comes.
void ReleaseSingleInstance() {
    delete Server;
    Server = nullptr;
}

// The command goes out and the process ends: the overlay acts on it on its
// own time. A socket that nobody answers is an overlay that ended.
int SendPttCommand(const char* argument) {
    const PttCommand command = ParsePttArgument(argument);
    if (command == PttCommand::Invalid) {
        std::fprintf(stderr, "harrowmark-voice-overlay: %s: write --ptt=press, --ptt=release or --ptt=toggle\n",
                     argument);
        return 1;
    }
    const QString name = InstanceSocketName();
    QLocalSocket socket;
    if (!name.isEmpty()) socket.connectToServer(name);
    if (name.isEmpty() || !socket.waitForConnected(InstanceWaitMs)) {
        std::fprintf(stderr, "harrowmark-voice-overlay: %s: no overlay is running\n", argument);
        return 1;
    }
    socket.write(argument);
    socket.write("\n");
    const bool sent = socket.waitForBytesWritten(InstanceWaitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (!sent) {
        std::fprintf(stderr, "harrowmark-voice-overlay: %s: the running overlay did not take it\n", argument);
        return 1;
    }
    return 0;
}
