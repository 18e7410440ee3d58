// Linux: one instance per user, by a local socket in the user's private
// runtime folder; a later start asks the first one to show its window.
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/shell_state.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr int InstanceWaitMs = 2000;

QLocalServer* Server = nullptr;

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
// at the same moment from both listening. Only this user's starts can reach
// the socket.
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
    Server = server;
    return false;
}

// Closing removes the socket, so a start right after this one ends doesn't
// wait for an answer that never comes.
void ReleaseSingleInstance() {
    delete Server;
    Server = nullptr;
}
