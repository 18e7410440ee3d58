// The portal's requests answer through a Request object's Response signal,
// whose path the caller can compute before the call (from its bus name and a
// token of its own): the signal is subscribed to first, so a quick answer is
// never missed.
#include "ptt/input_portal_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <map>

#include "app/platform.h"
#include "app/shell_state.h"
#include "ptt/input_kglobalaccel_linux.h"
#include "ptt/keymap_x11.h"
#include "ptt/ptt.h"

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString RegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString ShortcutId = QStringLiteral("push-to-talk");
// The desktop file's id: desktops keep and show a host program's shortcuts
// under it.
const QString AppId = QStringLiteral("harrowmark-voice-overlay");

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

using ResponseHandler = std::function<void(uint32_t response, const QVariantMap& results)>;

// Receives the portal's signals; D-Bus signals reach only QObject slots.
class PortalListener : public QObject {
    Q_OBJECT
public:
    std::map<QString, ResponseHandler> pending;  // by request path

public slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);
};

PortalListener* Listener = nullptr;
bool Started = false;
bool InCharge = false;
bool Held = false;
QString SessionPath;  // the bound shortcut's session
bool CaptureRunning = false;  // the portal's dialog is open
QString Trigger;              // how the desktop names the bound trigger
unsigned TokenCount = 0;

constexpr uint32_t EscapeKey = 27;

// The portal is one more input source: its edges go through the same
// decisions as the hooks' events, as a press or release of the bound key or
// button, so the page sees exactly the same messages.
void BoundInput(bool press) {
    if (ShellSettings.bind_kind == BIND_MOUSE) {
        if (const MouseButton* button = MouseButtonByCode(ShellSettings.bind_code))
            OnMouseHookEvent(HOOK_ACTION, press ? button->downMessage : button->upMessage, button->mouseData);
    } else {
        OnKeyboardHookEvent(HOOK_ACTION, press ? MSG_KEYDOWN : MSG_KEYUP, ShellSettings.bind_code, 0);
    }
}

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

QString NextToken() { return QStringLiteral("overlay%1").arg(++TokenCount); }

// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being our
// unique name without its ':' and with '_' for each '.'.
QString RequestPath(const QString& token) {
    QString sender = Bus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Calls a portal method that answers through a Request; handler runs with
// its response (0 success, 1 cancelled, 2 other) and results. A call the
// portal refuses outright gives response 2.
void CallWithRequest(const QString& method, QList<QVariant> arguments, QVariantMap options,
                     ResponseHandler handler) {
    const QString token = NextToken();
    const QString path = RequestPath(token);
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    Bus().connect(PortalService, path, RequestInterface, QStringLiteral("Response"), Listener,
                  SLOT(onResponse(QDBusMessage)));
    Listener->pending[path] = handler;

    QDBusMessage call = QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), Listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (!done->isError()) return;
        auto found = Listener->pending.find(path);
        if (found == Listener->pending.end()) return;
        const ResponseHandler handler = found->second;
        Listener->pending.erase(found);
        handler(2, {});
    });
}

void CloseSession(const QString& session) {
    if (session.isEmpty()) return;
    Bus().disconnect(PortalService, session, SessionInterface, QStringLiteral("Closed"), Listener,
                     SLOT(onSessionClosed(QDBusMessage)));
    Bus().asyncCall(QDBusMessage::createMethodCall(PortalService, session, SessionInterface, QStringLiteral("Close")));
}

const PortalShortcut* OurShortcut(const PortalShortcuts& shortcuts) {
    for (const PortalShortcut& shortcut : shortcuts)
        if (shortcut.id == ShortcutId) return &shortcut;
    return nullptr;
}

// The trigger the portal reports for our shortcut in a list of shortcuts (a
// bind's results, a change); empty when ours isn't among them.
QString TriggerOf(const QVariant& list) {
    const PortalShortcuts shortcuts = qdbus_cast<PortalShortcuts>(list);
    const PortalShortcut* ours = OurShortcut(shortcuts);
    return ours ? ours->properties.value(QStringLiteral("trigger_description")).toString() : QString();
}

// A new session with our one shortcut bound; done gets the session and the
// trigger, or an empty session when the portal refused, the user cancelled
// (cancelled true then) or the answer left our shortcut out: a desktop
// that binds nothing (KDE's backend behind Debian 12's portal answers
// success with an empty list) would otherwise be in charge of a key that
// never fires.
void BindInNewSession(std::function<void(const QString& session, const QString& trigger, bool cancelled)> done) {
    QVariantMap options{{QStringLiteral("session_handle_token"), NextToken()}};
    CallWithRequest(QStringLiteral("CreateSession"), {}, options, [done](uint32_t response, const QVariantMap& results) {
        const QString session = results.value(QStringLiteral("session_handle")).toString();
        if (response != 0 || session.isEmpty()) return done({}, {}, response == 1);
        QVariantMap properties{{QStringLiteral("description"), QStringLiteral("Push to talk")}};
        // Mouse buttons have no trigger the portal could take.
        if (ShellSettings.bind_kind == BIND_KEY && !ShellSettings.bind_name.empty())
            properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdU16String(ShellSettings.bind_name));
        const PortalShortcuts shortcuts{{ShortcutId, properties}};
        QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts),
                                  QString()};
        CallWithRequest(QStringLiteral("BindShortcuts"), arguments, {}, [done, session](uint32_t bound, const QVariantMap& r) {
            const QVariant list = r.value(QStringLiteral("shortcuts"));
            if (bound != 0 || !OurShortcut(qdbus_cast<PortalShortcuts>(list))) {
                CloseSession(session);
                return done({}, {}, bound == 1);
            }
            done(session, TriggerOf(list), false);
        });
    });
}

void TakeCharge(const QString& session, const QString& trigger) {
    SessionPath = session;
    Trigger = trigger;
    InCharge = true;
    Bus().connect(PortalService, session, SessionInterface, QStringLiteral("Closed"), Listener,
                  SLOT(onSessionClosed(QDBusMessage)));
}

// The virtual key of a trigger as the desktop describes it ("F8", "A"), when
// it is one key that the key table knows. Any other trigger, and every one
// with modifiers ("Ctrl+Alt+P"), gets a code no single key has: the binding
// is then the portal's alone, and wherever another source is in charge (X11
// before the portal answers or after its session closed, the settings file
// taken to Windows) no key stands in for it, least of all the bare P. The
// portal reports it all the same, and its name stays.
constexpr uint32_t UnknownTriggerKey = 0xFF;

uint32_t VirtualKeyOfTrigger(const QString& trigger) {
    if (trigger.contains(QLatin1Char('+'))) return UnknownTriggerKey;
    const QString key = trigger.trimmed();
    for (const KeyRow& row : KeyRows()) {
        // Escape would end the capture that commits the trigger.
        if (key.compare(QString::fromUtf16(row.name), Qt::CaseInsensitive) == 0)
            return row.virtualKey == EscapeKey ? UnknownTriggerKey : row.virtualKey;
    }
    return UnknownTriggerKey;
}

void PortalListener::onResponse(const QDBusMessage& message) {
    const QString path = message.path();
    Bus().disconnect(PortalService, path, RequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    auto found = pending.find(path);
    if (found == pending.end()) return;
    const ResponseHandler handler = found->second;
    pending.erase(found);
    const QList<QVariant> arguments = message.arguments();
    const uint32_t response = arguments.value(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.value(1));
    handler(response, results);
}

// Activated and Deactivated: (session, shortcut id, timestamp, options).
bool IsOurShortcut(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    return InCharge && arguments.size() >= 2 &&
           qvariant_cast<QDBusObjectPath>(arguments[0]).path() == SessionPath && arguments[1].toString() == ShortcutId;
}

void PortalListener::onActivated(const QDBusMessage& message) {
    if (!IsOurShortcut(message)) return;
    // The desktop's dialog is choosing a new trigger: nothing to report.
    if (PttCaptureActive) return;
    Held = true;
    BoundInput(true);
}

void PortalListener::onDeactivated(const QDBusMessage& message) {
    if (!IsOurShortcut(message)) return;
    Held = false;
    BoundInput(false);
}

// ShortcutsChanged (session, shortcuts): the user gave the shortcut another
// trigger in the desktop's own settings, a capture the desktop made. The
// binding commits as after the portal's dialog: saved, and announced to the
// page, its name the desktop's.
void PortalListener::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!InCharge || arguments.size() < 2 || qvariant_cast<QDBusObjectPath>(arguments[0]).path() != SessionPath)
        return;
    const QString trigger = TriggerOf(arguments[1]);
    if (trigger.isEmpty() || trigger == Trigger) return;
    Trigger = trigger;
    Held = false;  // the commit releases a held binding first
    PttCaptureActive = true;
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VirtualKeyOfTrigger(trigger), 0);
}

// The desktop ended the session (its settings, a portal restart): a held
// key is released, and X11 input takes over where there is any.
void PortalListener::onSessionClosed(const QDBusMessage& message) {
    if (message.path() != SessionPath) return;
    InCharge = false;
    SessionPath.clear();
    if (Held) BoundInput(false);
    Held = false;
}

}  // namespace

void StartPortalShortcut() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    Listener = new PortalListener;
    Bus().connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), Listener,
                  SLOT(onActivated(QDBusMessage)));
    Bus().connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Deactivated"), Listener,
                  SLOT(onDeactivated(QDBusMessage)));
    Bus().connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("ShortcutsChanged"), Listener,
                  SLOT(onShortcutsChanged(QDBusMessage)));
    // Newer portals let a program started outside a sandbox or an app unit
    // name itself, before its first other call; older ones (Debian 12's)
    // refuse the call, and the session is asked for all the same.
    // Asynchronous throughout: a portal that never answers leaves X11 in
    // charge and never holds up the main thread.
    QDBusMessage registration = QDBusMessage::createMethodCall(PortalService, PortalPath, RegistryInterface,
                                                               QStringLiteral("Register"));
    registration << AppId << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(registration), Listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        BindInNewSession([](const QString& session, const QString& trigger, bool) {
            if (!session.isEmpty()) return TakeCharge(session, trigger);
            // Once a run: the start is the only bind that can fall back.
            std::fputs("Push-to-talk: the desktop's portal gave no global shortcut, so push-to-talk works only "
                       "while an X11 window has the focus.\n",
                       stderr);
        });
    });
}

void StartDesktopShortcut() {
    if (Started) return;
    Started = true;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !Bus().isConnected()) return;
    // Plasma's own service binds the key that Debian 12's portal for Plasma
    // can't; the portal is asked where the service isn't there.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QStringLiteral("KDE")))
        return StartKdeShortcut(StartPortalShortcut);
    StartPortalShortcut();
}

bool PortalInCharge() { return InCharge; }

bool PortalShortcutHeld() { return InCharge && Held; }

std::u16string PortalTriggerName() { return Trigger.toStdU16String(); }

void CapturePortalShortcut() {
    if (!InCharge || CaptureRunning) return;
    CaptureRunning = true;
    // The old shortcut keeps working until the user has chosen: a new
    // session binds the new trigger, and only then replaces the old one.
    BindInNewSession([](const QString& session, const QString& trigger, bool) {
        CaptureRunning = false;
        if (!PttCaptureActive) {  // the page ended the capture meanwhile
            CloseSession(session);
            return;
        }
        if (session.isEmpty() || trigger.isEmpty()) {
            CloseSession(session);
            // Like Escape: the capture ends and the page hears the old binding.
            OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, EscapeKey, 0);
            return;
        }
        const QString old = SessionPath;
        if (Held) BoundInput(false);
        Held = false;
        TakeCharge(session, trigger);
        CloseSession(old);
        // The captured key: its name is the desktop's name of the trigger.
        OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VirtualKeyOfTrigger(trigger), 0);
    });
}

#include "input_portal_linux.moc"
