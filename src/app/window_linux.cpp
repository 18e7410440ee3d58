// The overlay window, its notification-area icon and its timers, on Qt.
// Positions and sizes cross the platform boundary in physical pixels, as the
// settings file stores them; Qt works in device-independent pixels, so every
// crossing scales by the screen's device pixel ratio.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_linux.h"
#include "app/shell_state.h"
#include "app/stacking_linux.h"
#include "app/startup.h"
#include "app/tray_arrival_linux.h"
#include "app/tray_registration_linux.h"
#include "common/text.h"
#include "settings/settings.h"
#include "webview/renderer_watch.h"

namespace {

// A move has no end message on X11: the position is saved once the window
// has stood still this long.
constexpr int MoveSettleMs = 500;

QWidget* Window = nullptr;
QSystemTrayIcon* Tray = nullptr;
QTimer* MoveSaveTimer = nullptr;
QPoint SettledPosition;
bool Ending = false;
std::map<uint32_t, QTimer*> Timers;

qreal PixelRatio() {
    QScreen* screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

int ToPhysical(int logical, qreal ratio) { return static_cast<int>(std::lround(logical * ratio)); }
int ToLogical(int physical, qreal ratio) { return static_cast<int>(std::lround(physical / ratio)); }

void ArmMoveSave() {
    if (!Window || Ending || !Window->isVisible() || Window->pos() == SettledPosition) return;
    MoveSaveTimer->start(MoveSettleMs);
}

void ApplyWindowHints(WId window) {
    SetWindowHints(window, WideToUtf8(WindowClassName).c_str(),
                   QGuiApplication::desktopFileName().toUtf8().constData());
}

class OverlayWidget : public QWidget {
protected:
    // Qt makes the native window anew when the web view moves in.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) ApplyWindowHints(internalWinId());
        return QWidget::event(event);
    }
    // The window manager's close (Alt+F4 and the like) only hides the overlay.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (!Ending) HideOverlay();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        ArmMoveSave();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        FitWebViewToWindow();
    }
};

// Without a window manager nobody moves the window for us: it follows the
// cursor until the left button comes up.
class CursorFollower : public QObject {
public:
    explicit CursorFollower(QPoint grabOffset) : offset(grabOffset) { Following = true; }
    static inline bool Following = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            if (QGuiApplication::mouseButtons() & Qt::LeftButton)
                Window->move(QCursor::pos() - offset);
            else
                Finish();
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Finish();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Finish() {
        Following = false;
        qApp->removeEventFilter(this);
        deleteLater();
    }
    QPoint offset;
};

bool AwaitingTray = false;

// A desktop without a notification area has no icon to bring a hidden
// overlay back: there it is a normal window, with a taskbar entry, that
// hiding minimises. Until the icon is made, Qt is not asked: it would
// decide the icon's way for the whole run.
bool TrayAvailable() {
    if (Tray) return QSystemTrayIcon::isSystemTrayAvailable();
    return !AwaitingTray && FindDesktopTray() != DesktopTray::Absent;
}

// The icon's menu: one for its whole life, so that hosts that read it over
// DBusMenu (StatusNotifierItem) and the XEmbed tray, which opens it itself,
// show the same entries as the Windows program's: the toggle, a separator,
// Quit; and before the separator, on Linux only, "Start at login" (Windows
// offers it in its installer).
QMenu* TrayMenu = nullptr;
QAction* ToggleAction = nullptr;
QAction* StartAtLoginAction = nullptr;
bool MenuOfferedHide = false;  // what the toggle's label says now
bool MenuShownByCall = false;  // ShowTrayMenu waits for the choice itself
bool TrayOverDBus = false;

// The label follows the window, also for hosts that read the menu without
// announcing it first (DBusMenu's AboutToShow is optional).
void UpdateTrayMenu() {
    if (!ToggleAction) return;
    MenuOfferedHide = IsMainWindowVisible();
    ToggleAction->setText(ToQString(TrayToggleLabel(MenuOfferedHide)));
    StartAtLoginAction->setChecked(StartsAtLogin());
}

// A chosen entry acts once the host's call or the menu's event is over: Quit
// deletes the icon and the menu that are reporting the choice.
void OnMenuEntry(int choice) {
    if (MenuShownByCall) return;
    const bool offeredHide = MenuOfferedHide;
    QTimer::singleShot(0, qApp, [choice, offeredHide] { OnTrayMenuChoice(choice, offeredHide); });
}

void BuildTrayMenu() {
    TrayMenu = new QMenu;
    ToggleAction = TrayMenu->addAction(QString());
    ToggleAction->setData(IDM_TOGGLE_OVERLAY);
    // No choice of the core's (data 0): the entry acts here. The check mark
    // shows the entry on disk, also when the write failed.
    StartAtLoginAction = TrayMenu->addAction(QStringLiteral("Start at login"));
    StartAtLoginAction->setCheckable(true);
    QObject::connect(StartAtLoginAction, &QAction::triggered, [](bool checked) {
        SetStartAtLogin(checked);
        StartAtLoginAction->setChecked(StartsAtLogin());
    });
    TrayMenu->addSeparator();
    TrayMenu->addAction(QStringLiteral("Quit"))->setData(IDM_QUIT);
    QObject::connect(TrayMenu, &QMenu::aboutToShow, UpdateTrayMenu);
    QObject::connect(TrayMenu, &QMenu::triggered, [](QAction* entry) { OnMenuEntry(entry->data().toInt()); });
    UpdateTrayMenu();
    Tray->setContextMenu(TrayMenu);
}

}  // namespace

QIcon OverlayIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/overlay-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool CreateMainWindow(int32_t x, int32_t y) {
    auto* window = new OverlayWidget;
    window->setWindowTitle(ToQString(AppName));
    window->setWindowIcon(OverlayIcon());
    window->setWindowFlags(OverlayWindowFlags(ShellSettings.topmost, TrayAvailable()));
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);

    QScreen* primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
    QPoint position = primary ? primary->availableGeometry().topLeft() : QPoint();
    if (x != NoSavedPosition) position = QPoint(ToLogical(x, ratio), ToLogical(y, ratio));
    window->setGeometry(position.x(), position.y(), ToLogical(WindowWidth96, ratio),
                       ToLogical(InitialWindowHeight, ratio));
    if (window->winId() == 0) {
        delete window;
        return false;
    }
    Window = window;
    MainWindow = window;
    KeepAboveGame(window, ShellSettings.topmost);

    MoveSaveTimer = new QTimer(window);
    MoveSaveTimer->setSingleShot(true);
    QObject::connect(MoveSaveTimer, &QTimer::timeout, [] {
        SettledPosition = Window->pos();
        SaveSettings();
    });
    return true;
}

QWidget* MainWidget() { return Window; }

// Qt's application object, made before the run, is all the window system
// needs before the first window.
void PrepareWindowSystem() {}

void RunMessageLoop() { QCoreApplication::exec(); }

// The web view is gone by now: the window it lived in can go.
void EndWindowSystem() {
    for (auto& [id, timer] : Timers) delete timer;
    Timers.clear();
    delete Window;
    Window = nullptr;
    MoveSaveTimer = nullptr;
    MainWindow = nullptr;
}

bool GetMainWindowRect(WindowRect& rect) {
    if (!Window) return false;
    const qreal ratio = PixelRatio();
    const QRect g = Window->geometry();
    rect.left = ToPhysical(g.x(), ratio);
    rect.top = ToPhysical(g.y(), ratio);
    rect.right = ToPhysical(g.x() + g.width(), ratio);
    rect.bottom = ToPhysical(g.y() + g.height(), ratio);
    return true;
}

// Either the compositor fades the window, or the window its own page: never
// both, which would show it fainter than asked.
void ApplyOpacity() {
    if (!Window) return;
    const double opacity = OpacityAlpha(ShellSettings.opacity) / 255.0;
    const bool own = PaintsOwnOpacity(Window);
    Window->setWindowOpacity(own ? 1.0 : opacity);
    SetPageOpacity(own ? opacity : 1.0);
}

namespace {

// QWidget::setWindowFlags would unmap and remap the window; telling the
// window system alone keeps it where it is and only changes its band. A
// shown window keeps the tray's part of its band (tool window, managed or
// not): the window manager reads that at the map, and a change after it
// leaves a window that is neither (still framed, no longer kept above).
void SetOverlayFlags() {
    const bool trayBand = Window->isVisible() ? Window->windowType() == Qt::Tool : TrayAvailable();
    const Qt::WindowFlags flags = OverlayWindowFlags(ShellSettings.topmost, trayBand);
    if (Window->windowFlags() == flags) return;
    Window->overrideWindowFlags(flags);
    if (QWindow* handle = Window->windowHandle()) handle->setFlags(flags);
}

}  // namespace

void ApplyTopmost() {
    if (!Window) return;
    SetOverlayFlags();
    KeepAboveGame(Window, ShellSettings.topmost);
    ApplyOpacity();  // a window that turned unmanaged paints its own
    if (Window->isVisible()) Window->raise();
}

void ShowMainWindow() {
    if (!Window || Ending) return;
    const bool wasVisible = Window->isVisible();
    // A tray that came or went while the window was hidden changes its band.
    if (!wasVisible) SetOverlayFlags();
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Window->show();
    // Qt makes a new X window at the show that follows a change of
    // stays-on-top, and tells the widget nothing: the hints go on it too.
    if (QWindow* handle = Window->windowHandle()) ApplyWindowHints(handle->winId());
    if (!wasVisible) SettledPosition = Window->pos();
    UpdateTrayMenu();
}

// The view hides its page with the window, so the engine draws nothing for
// a window nobody sees; the engine's switches (BrowserArguments) keep the
// hidden page's timers at their full pace.
void HideMainWindow() {
    if (!Window) return;
    if (TrayAvailable()) {
        Window->hide();
    } else {
        // A tool window would leave the taskbar too: one shown while a tray
        // ran comes back as a normal window, minimised.
        if (Window->windowType() == Qt::Tool) Window->hide();
        ApplyTopmost();
        Window->showMinimized();
    }
    UpdateTrayMenu();
}

bool IsMainWindowVisible() { return Window && Window->isVisible(); }

// Physical dots per inch: Qt's logical DPI is per device-independent pixel.
uint32_t MainWindowDpi() {
    QScreen* screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return static_cast<uint32_t>(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void ResizeMainWindow(int32_t width, int32_t height) {
    if (!Window) return;
    const qreal ratio = PixelRatio();
    Window->resize(ToLogical(width, ratio), ToLogical(height, ratio));
}

void BeginWindowDrag() {
    if (!Window || !Window->windowHandle()) return;
    // The page's message comes after its mousedown; a click that is already
    // over must not leave the window stuck to the cursor.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    if (CursorFollower::Following) return;
    if (WindowManagerMovesWindow() && Window->windowHandle()->startSystemMove()) return;
    qApp->installEventFilter(new CursorFollower(QCursor::pos() - Window->pos()));
}

void DestroyMainWindow() {
    if (!Window || Ending) return;
    Ending = true;
    MoveSaveTimer->stop();
    OnMainWindowDestroyed();
    Window->hide();
}

WindowRect PrimaryWorkArea() {
    WindowRect area;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return area;
    const qreal ratio = primary->devicePixelRatio();
    const QRect g = primary->availableGeometry();
    area.left = ToPhysical(g.x(), ratio);
    area.top = ToPhysical(g.y(), ratio);
    area.right = ToPhysical(g.x() + g.width(), ratio);
    area.bottom = ToPhysical(g.y() + g.height(), ratio);
    return area;
}

void QuitMessageLoop() { QCoreApplication::exit(0); }

namespace {

// Qt takes the StatusNotifierItem way if a host is registered now.
void MakeTrayIcon(DesktopTray found) {
    AwaitingTray = false;
    TrayOverDBus = found == DesktopTray::StatusNotifier;
    Tray = new QSystemTrayIcon(OverlayIcon());
    Tray->setToolTip(ToQString(AppName));
    BuildTrayMenu();
    // Handled once the icon's own mouse event is over, as a posted message
    // would be: the menu's Quit removes the icon, which must not happen
    // inside the icon's event handler.
    QObject::connect(Tray, &QSystemTrayIcon::activated, qApp, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) OnTrayIconEvent(TRAY_LBUTTONUP);
        // A host that asks the item to show its menu, instead of drawing the
        // exported one itself (the XEmbed tray has already opened it).
        else if (reason == QSystemTrayIcon::Context && TrayMenu && !TrayMenu->isVisible())
            OnTrayIconEvent(TRAY_RBUTTONUP);
    }, Qt::QueuedConnection);
    // An XEmbed icon docks again in a tray that restarts; an item
    // registers again with a watcher that does.
    Tray->show();
    if (TrayOverDBus) KeepTrayItemRegistered(Tray);
}

}  // namespace

// A tray that starts after the overlay (the session's panel at login) gets
// the icon once it runs; the window takes the band a tray gives at its next
// showing.
void AddTrayIcon() {
    TrayIconAdded = true;
    const DesktopTray found = FindDesktopTray();
    if (found != DesktopTray::Absent) {
        MakeTrayIcon(found);
        return;
    }
    AwaitingTray = true;
    AwaitDesktopTray([] {
        MakeTrayIcon(FindDesktopTray());
        // Minimised in place of hidden while there was none: hidden now,
        // so that the icon's first click shows it.
        if (Window && Window->isMinimized()) HideMainWindow();
    });
}

// Shown once a run, at the first hide. Over D-Bus the notice is ours rather
// than Qt's, so that it carries the desktop entry the desktop files it under.
void ShowTrayBalloon(const std::u16string& title, const std::u16string& text) {
    if (Tray && TrayOverDBus) {
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()},
                                {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        notify << ToQString(AppName) << 0u << QGuiApplication::desktopFileName() << ToQString(title)
               << ToQString(text) << QStringList() << hints << -1;
        QDBusConnection::sessionBus().asyncCall(notify);
        return;
    }
    if (Tray && TrayAvailable()) {
        Tray->showMessage(ToQString(title), ToQString(text), QSystemTrayIcon::Information);
        return;
    }
    std::fputs("harrowmark-voice-overlay: this desktop has no notification area (tray): the overlay is "
               "minimised to the taskbar instead of hidden; push-to-talk stays active\n",
               stderr);
}

void ReportSettingsNotSaved() {
    std::fputs("harrowmark-voice-overlay: the settings could not be saved; the settings file keeps the "
               "ones saved before\n",
               stderr);
}

void RemoveTrayIcon() {
    StopAwaitingDesktopTray();
    AwaitingTray = false;
    if (!Tray) return;
    Tray->hide();
    delete Tray;
    Tray = nullptr;
    delete TrayMenu;
    TrayMenu = nullptr;
    ToggleAction = StartAtLoginAction = nullptr;
}

// The same menu the host draws, opened at the cursor; its choice is
// returned here, not acted on by its entries.
int ShowTrayMenu(bool& windowWasVisible) {
    windowWasVisible = IsMainWindowVisible();
    if (!TrayMenu) return 0;
    MenuShownByCall = true;
    const QAction* chosen = TrayMenu->exec(QCursor::pos());
    MenuShownByCall = false;
    windowWasVisible = MenuOfferedHide;
    return chosen ? chosen->data().toInt() : 0;
}

void StartTimer(uint32_t id, uint32_t milliseconds) {
    QTimer*& timer = Timers[id];
    if (!timer) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [id] {
            if (!OnMainWindowTimer(id)) OnRendererWatchTimer(id);
        });
    }
    timer->start(static_cast<int>(milliseconds));
}

void StopTimer(uint32_t id) {
    auto found = Timers.find(id);
    if (found != Timers.end()) found->second->stop();
}
