// KDE's service keeps each shortcut under a component and an action name,
// stores the keys in its own settings and answers a registration with the
// keys it holds: what the player set in KDE's settings wins over what the
// program asks for, unless the program says it was the player's choice.
#include "ptt/input_kglobalaccel_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/shell_state.h"
#include "ptt/ptt.h"

namespace {

const QString Service = QStringLiteral("org.kde.kglobalaccel");
const QString ServicePath = QStringLiteral("/kglobalaccel");
const QString ServiceInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString ComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString ComponentId = QStringLiteral("harrowmark-voice-overlay");
const QString ActionId = QStringLiteral("push-to-talk");

// setShortcutKeys flags: the action is present (KDE grabs its keys); the
// keys given replace the stored ones instead of being a first default.
constexpr uint SetPresent = 2;
constexpr uint NoAutoloading = 4;

// One key sequence as KDE sends it: up to four keys, each a Qt key code
// with its modifier bits.
struct KdeSequence {
    QList<int> keys;
};
using KdeSequences = QList<KdeSequence>;

QDBusArgument& operator<<(QDBusArgument& argument, const KdeSequence& sequence) {
    argument.beginStructure();
    argument << sequence.keys;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KdeSequence& sequence) {
    argument.beginStructure();
    argument >> sequence.keys;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(KdeSequence)

namespace {

// Receives the service's signals; D-Bus signals reach only QObject slots.
class KdeListener : public QObject {
    Q_OBJECT
public slots:
    void onPressed(const QDBusMessage& message);
    void onReleased(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
};

KdeListener* Listener = nullptr;
bool Registered = false;
bool InCharge = false;
bool Held = false;
int Key = 0;                   // the Qt key KDE holds for the action, 0 for none
bool CommittingKdeKey = false;  // a change from KDE's settings is being committed
QString KdeKeyName;

// The binding's keys that KDE can hold: one key without modifiers. Shift,
// Ctrl, Alt and the Windows keys alone are no shortcut to KDE, mouse
// buttons neither, and the keypad's keys differ by a modifier bit that the
// key table doesn't keep: those bindings stay with X11.
struct QtKeyRow {
    uint32_t virtualKey;
    int qtKey;
};
constexpr QtKeyRow QtKeys[] = {
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},   {0x13, Qt::Key_Pause},
    {0x14, Qt::Key_CapsLock},  {0x20, Qt::Key_Space},    {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown},
    {0x23, Qt::Key_End},       {0x24, Qt::Key_Home},     {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},
    {0x27, Qt::Key_Right},     {0x28, Qt::Key_Down},     {0x2C, Qt::Key_Print},    {0x2D, Qt::Key_Insert},
    {0x2E, Qt::Key_Delete},    {0x5D, Qt::Key_Menu},     {0x90, Qt::Key_NumLock},  {0x91, Qt::Key_ScrollLock},
};

int QtKeyOfBinding() {
    if (ShellSettings.bind_kind != BIND_KEY) return 0;
    const uint32_t key = ShellSettings.bind_code;
    if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A)) return static_cast<int>(key);
    if (key >= 0x70 && key <= 0x87) return Qt::Key_F1 + static_cast<int>(key - 0x70);
    for (const QtKeyRow& row : QtKeys)
        if (row.virtualKey == key) return row.qtKey;
    return 0;
}

// The virtual key of a key KDE holds, by the same table; a key with
// modifiers, or one the table doesn't know, gets a code no single key has,
// as a portal's trigger does: X11 then never stands in for it with the
// bare key.
constexpr uint32_t UnknownKey = 0xFF;

uint32_t VirtualKeyOfQtKey(int qtKey) {
    if (qtKey & static_cast<int>(Qt::KeyboardModifierMask)) return UnknownKey;
    if ((qtKey >= 0x30 && qtKey <= 0x39) || (qtKey >= 0x41 && qtKey <= 0x5A)) return static_cast<uint32_t>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    for (const QtKeyRow& row : QtKeys)
        if (row.qtKey == qtKey) return row.virtualKey;
    return UnknownKey;
}

QString NameOfQtKey(int qtKey) { return QKeySequence(qtKey).toString(QKeySequence::PortableText); }

// Whether the binding is KDE's key already: the same virtual key, and for
// a key no single virtual key has, the same name.
bool BindingIs(int qtKey) {
    if (qtKey == 0) return QtKeyOfBinding() == 0;
    const uint32_t virtualKey = VirtualKeyOfQtKey(qtKey);
    return ShellSettings.bind_kind == BIND_KEY && ShellSettings.bind_code == virtualKey &&
           (virtualKey != UnknownKey || ShellSettings.bind_name == NameOfQtKey(qtKey).toStdU16String());
}

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

QStringList ActionIdentity() {
    return {ComponentId, ActionId, QString::fromStdU16String(AppName), QStringLiteral("Push to talk")};
}

QDBusMessage ServiceCall(const QString& method) {
    return QDBusMessage::createMethodCall(Service, ServicePath, ServiceInterface, method);
}

// The first key of KDE's first sequence: a shortcut of several keys in a
// row can't be held down, only its first key can.
int FirstKey(const KdeSequences& sequences) {
    for (const KdeSequence& sequence : sequences)
        if (!sequence.keys.isEmpty() && sequence.keys.first() != 0) return sequence.keys.first();
    return 0;
}

// KWin reports each repeat of a held key as a release and a press sent
// together (and kglobalaccel5's X11 grab, under load, a repeat's release
// too): a release is only taken when no press follows it within a moment,
// well below the key's repeat interval.
constexpr int RepeatPairMs = 20;
QTimer* ReleaseTimer = nullptr;

void Release() {
    ReleaseTimer->stop();
    if (!Held) return;
    Held = false;
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, ShellSettings.bind_code, 0);
}

// KDE holds key now (0: none, X11 is in charge). A key other than the
// binding's is the player's choice in KDE's settings, or one KDE kept from
// them: it commits as a capture does, saved and announced, its name KDE's.
void Adopt(int key) {
    if (key != Key) Release();
    Key = key;
    InCharge = key != 0;
    if (key == 0 || BindingIs(key)) return;
    KdeKeyName = NameOfQtKey(key);
    CommittingKdeKey = true;
    PttCaptureActive = true;
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VirtualKeyOfQtKey(key), 0);
    CommittingKdeKey = false;
}

// Asks KDE to hold the binding's key; the answer is the key it holds.
void SendBinding(uint flags, void (*answered)(int key)) {
    const int key = QtKeyOfBinding();
    KdeSequences sequences;
    if (key != 0) sequences.append({{key, 0, 0, 0}});
    QDBusMessage call = ServiceCall(QStringLiteral("setShortcutKeys"));
    call << ActionIdentity() << QVariant::fromValue(sequences) << flags;
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), Listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answered](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        const bool failed = reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
        answered(failed ? 0 : FirstKey(qdbus_cast<KdeSequences>(reply.arguments().first())));
    });
}

bool IsOurAction(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    return arguments.size() >= 2 && arguments[0].toString() == ComponentId && arguments[1].toString() == ActionId;
}

void KdeListener::onPressed(const QDBusMessage& message) {
    // During a capture X11 input takes the next key; KDE's press of the
    // old key is no push.
    if (!InCharge || !IsOurAction(message) || PttCaptureActive) return;
    ReleaseTimer->stop();  // a repeat: still held
    if (Held) return;
    Held = true;
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, ShellSettings.bind_code, 0);
}

void KdeListener::onReleased(const QDBusMessage& message) {
    if (IsOurAction(message) && Held) ReleaseTimer->start();
}

// yourShortcutsChanged (action identity, sequences): another program, KDE's
// shortcut settings above all, gave the action other keys.
void KdeListener::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!Registered || arguments.size() < 2) return;
    const QStringList identity = arguments[0].toStringList();
    if (identity.size() < 2 || identity[0] != ComponentId || identity[1] != ActionId) return;
    Adopt(FirstKey(qdbus_cast<KdeSequences>(arguments[1])));
}

}  // namespace

void StartKdeShortcut(void (*fallback)()) {
    qDBusRegisterMetaType<KdeSequence>();
    qDBusRegisterMetaType<KdeSequences>();
    Listener = new KdeListener;
    ReleaseTimer = new QTimer(Listener);
    ReleaseTimer->setSingleShot(true);
    ReleaseTimer->setInterval(RepeatPairMs);
    QObject::connect(ReleaseTimer, &QTimer::timeout, Release);
    // Every component object's signals: the action's names tell ours apart.
    Bus().connect(Service, QString(), ComponentInterface, QStringLiteral("globalShortcutPressed"), Listener,
                  SLOT(onPressed(QDBusMessage)));
    Bus().connect(Service, QString(), ComponentInterface, QStringLiteral("globalShortcutReleased"), Listener,
                  SLOT(onReleased(QDBusMessage)));
    Bus().connect(Service, ServicePath, ServiceInterface, QStringLiteral("yourShortcutsChanged"), Listener,
                  SLOT(onShortcutsChanged(QDBusMessage)));
    QDBusMessage registration = ServiceCall(QStringLiteral("doRegister"));
    registration << ActionIdentity();
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(registration), Listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) return fallback();
        Registered = true;
        // Without NoAutoloading KDE answers with the keys stored in its
        // settings, where the player may have changed them since.
        SendBinding(SetPresent, [](int key) {
            Adopt(key);
            if (key != 0) return;
            const std::string name = QString::fromStdU16String(ShellSettings.bind_name).toStdString();
            if (QtKeyOfBinding() == 0)
                std::fprintf(stderr, "Push-to-talk: KDE's shortcuts can't hold %s (mouse buttons, modifier keys "
                             "alone and keypad keys are none), so push-to-talk works only while an X11 window "
                             "has the focus; a key set in KDE's settings would.\n",
                             name.c_str());
            else
                std::fprintf(stderr, "Push-to-talk: KDE's shortcut service holds no key for it (another shortcut "
                             "has %s, or it was removed in KDE's settings), so push-to-talk works only while "
                             "an X11 window has the focus.\n",
                             name.c_str());
        });
    });
}

bool KdeShortcutInCharge() { return InCharge; }

bool KdeShortcutHeld() { return InCharge && Held; }

bool KdeNamesKey(std::u16string& name) {
    if (!CommittingKdeKey) return false;
    name = KdeKeyName.toStdU16String();
    return true;
}

void KdeBindingCommitted() {
    // Escape, or the key KDE holds already: nothing to tell.
    if (!Registered || BindingIs(Key)) return;
    ReleaseTimer->stop();
    Held = false;  // the commit released the old key
    SendBinding(SetPresent | NoAutoloading, [](int key) {
        Key = key;
        InCharge = key != 0;
    });
}

void EndKdeShortcut() {
    if (!Registered) return;
    Registered = false;
    InCharge = false;
    // Waited for: the program is ending, and a key left present stays
    // grabbed, kept from every other window.
    QDBusMessage call = ServiceCall(QStringLiteral("setInactive"));
    call << ActionIdentity();
    Bus().call(call, QDBus::Block, 2000);
}

#include "input_kglobalaccel_linux.moc"
