#include "app/tray_registration_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString Watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Qt registers its item again as soon as a new watcher takes the name, and
// a watcher may take its name before it serves its object
// (status-notifier-watcher does): that call fails, and a panel that
// restarted would have lost the icon until the overlay's next run. So the
// watcher's list is read a moment after it changes hands, and the item
// registered again when the list lacks it. A watcher not answering yet is
// asked again, for ten seconds.
constexpr int CheckDelayMs = 250;
constexpr int TriesAfterNewOwner = 40;

QPointer<QSystemTrayIcon> Icon;
QPointer<QTimer> CheckTimer;
int TriesLeft = 0;

// Qt's item has a bus connection of its own, whose name only the bus
// knows: one of the listed items is ours when this process serves it.
bool ListsOurItem(const QStringList& items) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& item : items) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        if (bus->servicePid(service).value() == QCoreApplication::applicationPid()) return true;
    }
    return false;
}

void OnRegisteredItems(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
        if (--TriesLeft > 0 && CheckTimer) CheckTimer->start();
        return;
    }
    if (!Icon || ListsOurItem(reply.value().variant().toStringList())) return;
    // Qt's item registers with the watcher each time it is shown.
    Icon->hide();
    Icon->show();
}

void CheckRegistration() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        Watcher, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << Watcher << QStringLiteral("RegisteredStatusNotifierItems");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), CheckTimer);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, OnRegisteredItems);
}

}  // namespace

void KeepTrayItemRegistered(QSystemTrayIcon* tray) {
    Icon = tray;
    CheckTimer = new QTimer(tray);
    CheckTimer->setSingleShot(true);
    CheckTimer->setInterval(CheckDelayMs);
    QObject::connect(CheckTimer, &QTimer::timeout, CheckRegistration);
    auto* owner = new QDBusServiceWatcher(Watcher, QDBusConnection::sessionBus(),
                                          QDBusServiceWatcher::WatchForRegistration, tray);
    QObject::connect(owner, &QDBusServiceWatcher::serviceRegistered, [] {
        TriesLeft = TriesAfterNewOwner;
        CheckTimer->start();
    });
}
