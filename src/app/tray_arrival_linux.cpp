#include "app/tray_arrival_linux.h"

#include "app/display_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

namespace {

const QString Watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString HostRegistered = QStringLiteral("StatusNotifierHostRegistered");
// A watcher that doesn't answer in this time has no host for the icon.
constexpr int WatcherAnswerMs = 2000;
// An X11 tray announces its selection on the root window, which the
// program doesn't listen on: the selection's owner is asked this often
// while the program waits.
constexpr int XEmbedPollMs = 1000;

void (*Arrived)() = nullptr;
QTimer* XEmbedPoll = nullptr;
QTimer* AskWatcherSoon = nullptr;  // started by the watcher's signal

QDBusMessage HostRegisteredQuery() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        Watcher, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << Watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

// A watcher may own its name before it serves its object: that answer is
// an error, and no host.
bool SaysHostRegistered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

void OnTrayFound() {
    void (*arrived)() = Arrived;
    StopAwaitingDesktopTray();
    if (arrived) arrived();
}

void LookForXEmbedTray() {
    if (ScreenSelectionOwned("_NET_SYSTEM_TRAY_S")) OnTrayFound();
}

void AskWatcher() {
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(HostRegisteredQuery(), WatcherAnswerMs), qApp);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (Arrived && SaysHostRegistered(answered->reply())) OnTrayFound();
    });
}

}  // namespace

DesktopTray FindDesktopTray() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && SaysHostRegistered(bus.call(HostRegisteredQuery(), QDBus::Block, WatcherAnswerMs)))
        return DesktopTray::StatusNotifier;
    return ScreenSelectionOwned("_NET_SYSTEM_TRAY_S") ? DesktopTray::XEmbed : DesktopTray::Absent;
}

void AwaitDesktopTray(void (*arrived)()) {
    Arrived = arrived;
    XEmbedPoll = new QTimer(qApp);
    QObject::connect(XEmbedPoll, &QTimer::timeout, LookForXEmbedTray);
    XEmbedPoll->start(XEmbedPollMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Every host that registers is announced, by each watcher that owns
    // the name, also one that starts later; a host that came before the
    // signal was listened to is asked for once.
    AskWatcherSoon = new QTimer(qApp);
    AskWatcherSoon->setSingleShot(true);
    QObject::connect(AskWatcherSoon, &QTimer::timeout, AskWatcher);
    bus.connect(Watcher, WatcherPath, Watcher, HostRegistered, AskWatcherSoon, SLOT(start()));
    AskWatcher();
}

// Called also from the timers' own timeouts: they go once those are over.
void StopAwaitingDesktopTray() {
    Arrived = nullptr;
    if (AskWatcherSoon)
        QDBusConnection::sessionBus().disconnect(Watcher, WatcherPath, Watcher, HostRegistered, AskWatcherSoon,
                                                 SLOT(start()));
    for (QTimer* timer : {XEmbedPoll, AskWatcherSoon}) {
        if (!timer) continue;
        timer->stop();
        timer->deleteLater();
    }
    XEmbedPoll = AskWatcherSoon = nullptr;
}
