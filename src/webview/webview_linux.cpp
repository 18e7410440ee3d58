// The web view on Qt WebEngine: one page in a persistent profile, covering
// the overlay window, with the navigation, permission and failure policy of
// webview/policy.h and the page bridge that WebView2 pages expect.
#include <QApplication>
#include <QDesktopServices>
#include <QColorDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFile>
#include <QInputDialog>
#include <QInputEvent>
#include <QMessageBox>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/folders.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "app/shell_linux.h"
#include "bridge/shell_protocol.h"
#include "common/text.h"
#include "webview/policy.h"
#include "webview/renderer_watch.h"
#include "webview/webview_bridge_linux.h"

namespace {

// Chromium's net::ERR_ABORTED: the navigation our own policy cancelled.
constexpr int NetErrorAborted = -3;

// The isolated world: the channel to the shell, fed by the main world's
// requests. A page's first message may come before the channel is ready, so
// messages wait in a queue until then. Only JSON text crosses the worlds.
// Each message goes with the address of the document that posted it, read
// here when it is posted, where no page script can change what location
// says: a message still on its way when the overlay has moved on to
// another document is judged by its own.
constexpr char IsolatedWorldScript[] = R"JS(
(() => {
  const queue = [];
  let shell = null;
  document.addEventListener('quarrystone-shell-post', (event) => {
    if (typeof event.detail !== 'string') return;
    const source = location.href;
    if (shell) shell.post(source, event.detail); else queue.push([source, event.detail]);
  });
  // A file or colour chooser of this document follows a click on one of
  // its inputs (the player's, a label's, or its script's input.click()).
  // The click is noted here, where no other document can set it, and the
  // shell takes the note when a chooser is asked for; the next click of
  // the document replaces it, and so does the focus moving into a frame
  // (the document sees no click made there).
  let clickedChooser = '';
  document.addEventListener('click', (event) => {
    const input = event.target;
    clickedChooser = input instanceof HTMLInputElement && (input.type === 'file' || input.type === 'color')
        ? input.type : '';
  }, true);
  window.addEventListener('blur', () => { clickedChooser = ''; });
  globalThis.takeClickedChooser = (type) => {
    const clicked = clickedChooser === type;
    clickedChooser = '';
    return clicked;
  };
  new QWebChannel(qt.webChannelTransport, (channel) => {
    shell = channel.objects.shell;
    shell.message.connect((json) => {
      document.dispatchEvent(new CustomEvent('quarrystone-shell-message', {detail: json}));
    });
    for (const [source, json] of queue.splice(0)) shell.post(source, json);
  });
})();
)JS";

// The page's world: window.chrome.webview as WebView2 gives it, frozen so
// that page scripts can't replace its methods.
constexpr char MainWorldScript[] = R"JS(
(() => {
  const target = new EventTarget();
  document.addEventListener('quarrystone-shell-message', (event) => {
    if (typeof event.detail !== 'string') return;
    let data;
    try { data = JSON.parse(event.detail); } catch (error) { return; }
    target.dispatchEvent(new MessageEvent('message', {data}));
  });
  const webview = Object.freeze({
    postMessage(message) {
      const json = JSON.stringify(message);
      document.dispatchEvent(new CustomEvent('quarrystone-shell-post',
                                             {detail: json === undefined ? 'null' : json}));
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  });
  // Nothing opens in a window of its own, so window.open gives null, as in
  // WebView2; the request itself still reaches the shell's policy.
  const open = window.open;
  window.open = function (...args) { open.apply(window, args); return null; };
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true});
})();
)JS";

// A script dialog is a window of its own over the game, and while it is up
// the asking document's script stands still: only the documents whose
// messages count (IsTrustedSender) may ask for one. Any other document's,
// a frame of another origin included, is answered as dismissed at once.
bool MayShowDialog(const QUrl& origin);

// The question the engine asks through javaScriptConfirm when a page that
// holds on to itself through beforeunload is about to be left.
QString LeavePageQuestion() {
    return QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// The page's own dialogs look as the engine's do, but are modal to the
// overlay window alone (the engine's hold the whole program): the tray icon
// and its Quit stay usable while one is up. One shows at a time; the shell's
// own moves close it first, so that none of them waits for an answer.
QPointer<QDialog> PageDialog;

// The shell's own wait for the top document's answer while a chooser is
// asked for (AskedByTopDocument): it too ends before the page may go.
QPointer<QEventLoop> ChooserQuestion;
// How long a chooser waits for the top document to say it asked; a
// renderer too busy to answer by then gets no window.
constexpr int ChooserQuestionMs = 2000;

// The dialog's answer (what exec gives).
int RunPageDialog(QDialog& dialog, const QString& kind, const QUrl& page) {
    dialog.setWindowTitle(QStringLiteral("Javascript %1 - %2").arg(kind, page.toString()));
    dialog.setWindowModality(Qt::WindowModal);
    PageDialog = &dialog;
    OnRendererAlive();  // the renderer asked and waits for the player, who can't reach the page meanwhile
    return dialog.exec();
}

bool RunPageMessage(QWidget* view, const QString& kind, const QUrl& page, const QString& text,
                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Information, QString(), text, buttons, view);
    box.setTextFormat(Qt::PlainText);
    return RunPageDialog(box, kind, page) == QMessageBox::Ok;
}

void ClosePageDialog() {
    if (PageDialog) PageDialog->reject();
    if (ChooserQuestion) ChooserQuestion->quit();
}

// Whether the top document took the note of a click on its own chooser
// input of this type: then the chooser is its own, not a frame's. The
// engine names no asking frame for a chooser, and a frame's document can't
// reach the top document's isolated world to set the note.
void AskTopDocument(QWebEnginePage* page, const QString& type, std::function<void(bool)> answer) {
    page->runJavaScript(QStringLiteral("takeClickedChooser('%1')").arg(type), QWebEngineScript::ApplicationWorld,
                        [answer = std::move(answer)](const QVariant& asked) { answer(asked.toBool()); });
}

// The same, waited for: the engine takes the file chooser's answer at once.
// The wait is bounded, and ends early when the page must go.
bool AskedByTopDocument(QWebEnginePage* page, const QString& type) {
    if (ChooserQuestion) return false;  // one question at a time
    QEventLoop loop;
    ChooserQuestion = &loop;
    auto asked = std::make_shared<bool>(false);
    AskTopDocument(page, type, [asked, wait = QPointer<QEventLoop>(&loop)](bool answer) {
        *asked = answer;
        if (wait) wait->quit();
    });
    QTimer::singleShot(ChooserQuestionMs, &loop, &QEventLoop::quit);
    loop.exec();
    return *asked;
}

class OverlayPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (MayShowDialog(origin)) RunPageMessage(QWebEngineView::forPage(this), QStringLiteral("Alert"), url(), text, QMessageBox::Ok);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        // Leaving never waits for an answer, whoever asks: the shell's own
        // returns, the error page and the end of the run must go ahead.
        if (text == LeavePageQuestion()) return true;
        return MayShowDialog(origin) && RunPageMessage(QWebEngineView::forPage(this), QStringLiteral("Confirm"), url(), text,
                                                       QMessageBox::Ok | QMessageBox::Cancel);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value, QString* result) override {
        if (!MayShowDialog(origin)) return false;
        QInputDialog dialog(QWebEngineView::forPage(this));
        dialog.setLabelText(text);
        dialog.setTextValue(value);
        if (RunPageDialog(dialog, QStringLiteral("Prompt"), url()) != QDialog::Accepted) return false;
        *result = dialog.textValue();
        return true;
    }
    // The choosers follow the dialogs' rule: only a document whose messages
    // count gets a window; any other's is answered as cancelled. Here that is
    // the top document (a trusted page, or the error page with no inputs):
    // a frame's chooser, of whatever origin, is cancelled.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override {
        const QPointer<QWebEnginePage> page(this);
        if (!MayShowDialog(url()) || !AskedByTopDocument(this, QStringLiteral("file")) || !page) return {};
        return RunFileDialog(mode, oldFiles, acceptedMimeTypes);
    }
    // Frames inside the page are not the policy's business, as on Windows.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame) return true;
        const std::u16string uri = ToU16(url.toString(QUrl::FullyEncoded));
        switch (DecideNavigationStarting(uri)) {
        case NavigationAction::Allow:
            return true;
        case NavigationAction::CancelAndOpenInBrowser:
            OpenInBrowser(uri);
            return false;
        case NavigationAction::Cancel:
            return false;
        }
        return false;
    }
    // Nothing ever opens in a window of its own; newWindowRequested decides
    // whether the browser gets the address.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // The page's console stays out of our standard error.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    // The engine's own chooser, but a page dialog of ours: modal to the
    // overlay alone, and closed before the page may go.
    QStringList RunFileDialog(FileSelectionMode mode, const QStringList& oldFiles,
                              const QStringList& acceptedMimeTypes) {
        QFileDialog dialog(QWebEngineView::forPage(this));
        switch (mode) {
        case FileSelectOpen: dialog.setFileMode(QFileDialog::ExistingFile); break;
        case FileSelectOpenMultiple: dialog.setFileMode(QFileDialog::ExistingFiles); break;
        case FileSelectUploadFolder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        case FileSelectSave:
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            break;
        }
        if (!oldFiles.isEmpty()) dialog.selectFile(oldFiles.first());
        if (!acceptedMimeTypes.isEmpty() && mode != FileSelectUploadFolder) dialog.setMimeTypeFilters(acceptedMimeTypes);
        if (RunPageDialog(dialog, QStringLiteral("File"), url()) != QDialog::Accepted) return {};
        return dialog.selectedFiles();
    }
};

// The player's input to the page: zoom stays at 1 (Ctrl+wheel never reaches
// the engine, which has no zoom keys of its own), and every click, key press
// and wheel turn is watched for its renderer's answer (webview/renderer_watch.h).
// Widgets are caught at their first showing: the colour chooser, and each
// surface the page is drawn on.
class PageInputFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish) {
            HoldColourDialog(watched);
            TakeOverPageSurface(watched);
        }
        if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel) &&
            InsideView(watched)) {
            if (type == QEvent::Wheel && (static_cast<QInputEvent*>(event)->modifiers() & Qt::ControlModifier))
                return true;
            NotePageInput();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool InsideView(QObject* watched);
    static void NotePageInput();
    static void HoldColourDialog(QObject* watched);
    static void TakeOverPageSurface(QObject* watched);
};

QWebEngineProfile* Profile = nullptr;
OverlayPage* Page = nullptr;
QWebEngineView* View = nullptr;
QWebChannel* Channel = nullptr;
ShellBridge* Bridge = nullptr;
PageInputFilter* InputFilter = nullptr;
double PageOpacity = 1.0;
// Children of View: the new page that follows a lost renderer, and the time
// a trusted page must show before earlier troubles are forgotten.
QTimer* RecoveryTimer = nullptr;
QTimer* SettleTimer = nullptr;

bool PageInputFilter::InsideView(QObject* watched) {
    auto* widget = qobject_cast<QWidget*>(watched);
    return View && widget && (widget == View || View->isAncestorOf(widget));
}

// The colour chooser is the view's own QColorDialog, with no say of ours
// before it opens and no word of who asked: it is kept off the screen from
// its first showing until the top document has said the chooser is its own
// (the dialogs' rule, as for the file chooser); otherwise it is rejected,
// which the engine hands the page as a cancelled choice.
void PageInputFilter::HoldColourDialog(QObject* watched) {
    auto* dialog = qobject_cast<QColorDialog*>(watched);
    if (!dialog || !View || dialog->parent() != View || !Page) return;
    // Off the screen and, until it shows, modal to nothing: a window kept
    // off the screen would otherwise hold the overlay's input.
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    if (!MayShowDialog(Page->url())) {
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    AskTopDocument(Page, QStringLiteral("color"), [held = QPointer<QColorDialog>(dialog)](bool asked) {
        if (!held) return;
        if (!asked) {
            held->reject();
            return;
        }
        held->hide();
        held->setAttribute(Qt::WA_DontShowOnScreen, false);
        held->open();
    });
}

// The view draws each renderer's page in a Qt Quick widget of its own,
// cleared to the page's background colour, which the engine paints into
// every frame as well. Cleared transparent instead, and blended over the
// window's transparent pixels, that widget's root item fades the whole page,
// background and all, into the window's alpha at the page's opacity (see
// SetPageOpacity). The engine sets its clear colour again as the page's
// background changes: put back once its own call is over.
void FadeSurface(QQuickWidget* surface) {
    surface->setAttribute(Qt::WA_AlwaysStackOnTop);
    surface->setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (surface->quickWindow()->color() != QColor(Qt::transparent)) surface->setClearColor(Qt::transparent);
    if (QQuickItem* root = surface->rootObject()) root->setOpacity(PageOpacity);
}

void PageInputFilter::TakeOverPageSurface(QObject* watched) {
    auto* surface = qobject_cast<QQuickWidget*>(watched);
    if (!surface || !InsideView(surface)) return;
    QObject::connect(surface->quickWindow(), &QQuickWindow::colorChanged, surface,
                     [surface] { FadeSurface(surface); }, Qt::QueuedConnection);
    FadeSurface(surface);
}

// While a lost renderer's page is being replaced there is nothing to ask.
void PageInputFilter::NotePageInput() {
    if (RecoveryTimer && !RecoveryTimer->isActive()) OnPlayerInputToPage();
}

// A permission request names an origin; the trust test wants an address,
// and an origin's address ends in "/".
std::u16string OriginAddress(const QUrl& origin) {
    QString address = origin.toString(QUrl::FullyEncoded);
    if (origin.path().isEmpty()) address += QLatin1Char('/');
    return ToU16(address);
}

bool MayShowDialog(const QUrl& origin) { return IsTrustedSender(OriginAddress(origin)); }

void OnPermissionRequested(const QUrl& origin, QWebEnginePage::Feature feature) {
    const int32_t kind = feature == QWebEnginePage::MediaAudioCapture ? PERMISSION_KIND_MICROPHONE : 0;
    const bool allow = DecidePermission(kind, OriginAddress(origin)) == PermissionAnswer::Allow;
    // An unanswered request would leave the page waiting forever.
    Page->setFeaturePermission(origin, feature,
                               allow ? QWebEnginePage::PermissionGrantedByUser
                                     : QWebEnginePage::PermissionDeniedByUser);
}

std::u16string TopDocumentUrl() { return ToU16(Page->url().toString(QUrl::FullyEncoded)); }

void LoadPage() {
    ClosePageDialog();
    Page->load(QUrl(ToQString(PageUrl)));
}

void ShowErrorPage() {
    ClosePageDialog();
    MarkErrorPageNavigation();
    Page->setHtml(ToQString(ErrorPageHtml(ServerHost)));
}

void Apply(TopDocumentAction action) {
    if (action == TopDocumentAction::Keep) return;
    SettleTimer->stop();
    if (action == TopDocumentAction::ReturnToPage) LoadPage();
    else ShowErrorPage();
}

// The engine reports some top-level navigations only once they happened
// (about:blank set by script, an address longer than it takes, a frame
// navigating the top): whatever the top document now shows is judged again.
// A trusted document that has come to the top settles unless it leads away
// first. Timed from its arrival as well as from its load: when the return
// to PageUrl replaced a load still running (an address the engine blocked),
// the engine reports that one load's end, before the page arrives, and none
// for the page; the page then never settled, and the next two ways out,
// however far apart, brought up the error page.
void JudgeTopDocument() {
    if (RecoveryTimer->isActive()) return;  // the renderer is gone; PageUrl follows anyway
    const std::u16string url = TopDocumentUrl();
    const TopDocumentAction action = DecideTopDocument(url);
    Apply(action);
    if (action == TopDocumentAction::Keep && IsTrustedUrl(url) && !SettleTimer->isActive()) SettleTimer->start();
}

// The error page names the community's server, as players need it; a page
// author who gave --url= is told on standard error which address failed and
// why, once for each failed load.
void TellOverrideLoadFailed(const QWebEngineLoadingInfo& info) {
    const std::u16string address = ToU16(info.url().toString(QUrl::FullyEncoded));
    if (OverrideOrigin.empty() || !address.starts_with(OverrideOrigin)) return;
    std::fprintf(stderr, "harrowmark-voice-overlay: the page %s did not load: %s (error %d)\n",
                 WideToUtf8(address).c_str(), info.errorString().toLocal8Bit().constData(), info.errorCode());
}

void OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    std::optional<int32_t> status;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        OnRendererDocumentChanged();
        NoteTopDocumentLoadEnded(ToU16(info.url().toString(QUrl::FullyEncoded)));
        JudgeTopDocument();
        if (!RecoveryTimer->isActive() && IsTrustedUrl(TopDocumentUrl())) SettleTimer->start();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        status = WEB_ERROR_STATUS_OPERATION_CANCELED;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        status = info.errorCode() == NetErrorAborted ? WEB_ERROR_STATUS_OPERATION_CANCELED : 0;
        break;
    }
    // A load that the lost renderer took down is not the server's failure.
    if (RecoveryTimer->isActive()) return;
    const std::u16string loadUrl = ToU16(info.url().toString(QUrl::FullyEncoded));
    NoteTopDocumentLoadEnded(loadUrl);
    if (!ShouldShowErrorPage(false, status)) {
        JudgeTopDocument();
        return;
    }
    // The engine's own empty page takes the place of a page that failed. For
    // an address the policy never let through (about:srcdoc, say) that says
    // nothing about the server: it counts as leaving the trusted pages.
    if (IsTrustedUrl(loadUrl)) TellOverrideLoadFailed(info);
    Apply(IsTrustedUrl(loadUrl) ? TopDocumentAction::ShowErrorPage : DecideTopDocument(loadUrl));
}

// Qt WebEngine runs its browser process inside ours, so the runtime's
// "browser process exited" failure has no counterpart here: a renderer that
// ended is the only failure the engine reports. Whatever the renderer left
// (a page, the error page, a navigation half done), PageUrl is loaded afresh in
// a new page; the delay grows while renderers keep dying before the page settles.
void OnRenderProcessTerminated() {
    OnRendererGone();
    SettleTimer->stop();
    if (!RecoveryTimer->isActive()) RecoveryTimer->start(static_cast<int>(RendererRecoveryDelayMs()));
}

void CreatePage();
void DeletePage(OverlayPage* page, QWebChannel* channel, ShellBridge* bridge);

// A page whose renderer was lost is replaced, never navigated again: after
// a loss the engine keeps its route for delivering scripts to the frame
// host it replaced, keyed by that host's address, and a later frame host
// that gets the same address has the bridge's scripts sent down that dead
// route, so its document comes without the bridge (about one load in four
// after a loss during a pending navigation). A new page starts with no
// such route. A dialog of the page still up is closed first; the page goes
// once that dialog's own loop has ended.
void ReplaceLostPage() {
    if (PageDialog || ChooserQuestion) {
        ClosePageDialog();
        RecoveryTimer->start(0);
        return;
    }
    OverlayPage* lost = Page;
    QWebChannel* lostChannel = Channel;
    ShellBridge* lostBridge = Bridge;
    CreatePage();
    DeletePage(lost, lostChannel, lostBridge);
    LoadPage();
}

void AddBridgeScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    Page->scripts().insert(script);
}

void InstallBridge() {
    Bridge = new ShellBridge;
    Channel = new QWebChannel;
    Channel->registerObject(QStringLiteral("shell"), Bridge);
    // Never the main world: any page script could reach the object there.
    Page->setWebChannel(Channel, QWebEngineScript::ApplicationWorld);

    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString isolated;
    if (channelScript.open(QIODevice::ReadOnly)) isolated = QString::fromUtf8(channelScript.readAll());
    isolated += QString::fromUtf8(IsolatedWorldScript);
    AddBridgeScript(QStringLiteral("shell-channel"), isolated, QWebEngineScript::ApplicationWorld);
    AddBridgeScript(QStringLiteral("shell-webview"), QString::fromUtf8(MainWorldScript),
                    QWebEngineScript::MainWorld);
}

void ConfigureProfile() {
    const QString folder = ToQString(WebViewDataFolder());
    QDir().mkpath(folder);
    Profile = new QWebEngineProfile(QStringLiteral("OverlayWebView"));
    Profile->setPersistentStoragePath(folder);
    Profile->setCachePath(folder + QStringLiteral("/Cache"));
    Profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    QWebEngineSettings* settings = Profile->settings();
    // The page plays its audio unprompted, as the autoplay switch asks.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // A failure shows our explanation, not the engine's page first.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // By default the engine hands schemes it doesn't know (mailto:, irc:, ...)
    // from any frame to the desktop's opener after a click: nothing but the
    // policy's own http and https addresses may leave the program.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// The page with its bridge and its handlers, shown in View.
void CreatePage() {
    Page = new OverlayPage(Profile);
    Page->setBackgroundColor(Qt::transparent);
    InstallBridge();
    QObject::connect(Page, &QWebEnginePage::featurePermissionRequested, OnPermissionRequested);
    QObject::connect(Page, &QWebEnginePage::newWindowRequested, [](QWebEngineNewWindowRequest& request) {
        const std::u16string uri = ToU16(request.requestedUrl().toString(QUrl::FullyEncoded));
        if (DecideNewWindow(uri, request.isUserInitiated()) == NewWindowAction::OpenInBrowser) OpenInBrowser(uri);
    });
    QObject::connect(Page, &QWebEnginePage::loadingChanged, OnLoadingChanged);
    QObject::connect(Page, &QWebEnginePage::urlChanged, [] {
        OnRendererDocumentChanged();
        JudgeTopDocument();
    });
    QObject::connect(Page, &QWebEnginePage::renderProcessTerminated, OnRenderProcessTerminated);
    View->setPage(Page);
}

void DeletePage(OverlayPage* page, QWebChannel* channel, ShellBridge* bridge) {
    if (page) page->disconnect();  // nothing it reports on its way out is judged
    delete page;
    delete channel;
    delete bridge;
}

}  // namespace

void ShellBridge::post(const QString& source, const QString& json) {
    OnWebMessageReceived(ToU16(source), ToU16(json));
}

void CreateWebView() {
    QWidget* window = MainWidget();
    if (!window) return;
    ConfigureProfile();
    View = new QWebEngineView(window);
    View->setContextMenuPolicy(Qt::NoContextMenu);
    RecoveryTimer = new QTimer(View);
    RecoveryTimer->setSingleShot(true);
    QObject::connect(RecoveryTimer, &QTimer::timeout, ReplaceLostPage);
    SettleTimer = new QTimer(View);
    SettleTimer->setSingleShot(true);
    SettleTimer->setInterval(static_cast<int>(TopDocumentSettleMs));
    QObject::connect(SettleTimer, &QTimer::timeout, NoteTopDocumentSettled);
    CreatePage();
    InputFilter = new PageInputFilter;
    qApp->installEventFilter(InputFilter);
    FitWebViewToWindow();
    View->show();
    LoadPage();
}

void CloseWebView() {
    delete InputFilter;
    InputFilter = nullptr;
    delete View;  // and its timers
    View = nullptr;
    RecoveryTimer = SettleTimer = nullptr;
    DeletePage(Page, Channel, Bridge);
    Page = nullptr;
    Channel = nullptr;
    Bridge = nullptr;
    delete Profile;
    Profile = nullptr;
}

bool WebViewExists() { return Page != nullptr; }

void PostWebMessageJson(const std::u16string& json) {
    if (Bridge) Bridge->Deliver(ToQString(json));
}

void SetPageOpacity(double opacity) {
    PageOpacity = opacity;
    if (!View) return;
    for (QQuickWidget* surface : View->findChildren<QQuickWidget*>()) FadeSurface(surface);
}

void FitWebViewToWindow() {
    if (View && MainWidget()) View->setGeometry(MainWidget()->rect());
}

// The desktop's opener (xdg-open) gets the address; its outcome is not ours.
// Qt builds the opener's command line from the address as text, so it gets
// only the one well-formed form, never what a page handed over.
void OpenInBrowser(const std::u16string& url) {
    const std::u16string address = BrowserAddress(url);
    if (address.empty()) return;
    QDesktopServices::openUrl(QUrl(ToQString(address)));
}

// A round trip in the bridge's own world, which no page script reaches: its
// answer comes once the renderer's main thread is free to run it. An engine
// that drops a request (its renderer or page gone) answers with nothing.
void ProbeRenderer(uint32_t probe) {
    if (!Page) return;
    Page->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, [probe](const QVariant& answer) {
        if (answer.isValid()) OnRendererAnswered(probe);
    });
}

// The engine reports the kill as a lost renderer, and the page comes back as
// after any other loss (OnRenderProcessTerminated).
void EndRenderer() {
    const qint64 pid = Page ? Page->renderProcessPid() : 0;
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
}
