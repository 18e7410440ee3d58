// The web view on Windows: the environment and its controller, their two
// completion handlers, the controller's set-up, the rebuild after the browser
// process has gone, and the web view operations of the platform boundary.
#include "webview/webview_com_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "app/folders.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "webview/policy.h"
#include "webview/webview_handlers_win.h"
#include "webview/webview_win.h"

namespace {

constexpr char16_t AdditionalBrowserArguments[] =
    u"--autoplay-policy=no-user-gesture-required --disable-features=AudioServiceOutOfProcess";
constexpr char16_t RuntimeFailureText[] =
    u"The WebView2 runtime could not be started. Install the Microsoft Edge WebView2 runtime and "
    u"run the overlay again.";
constexpr char16_t ControllerFailureText[] = u"The overlay window could not be created.";
// The loader ships with the program: without it the runtime is not to blame.
// The player reinstalls what they installed: the program's name as built.
std::u16string IncompleteProgramText() {
    return std::u16string(u"The overlay's files are incomplete: WebView2Loader.dll is missing from its folder or "
                          u"damaged. Reinstall ") +
           AppName + u" and run it again.";
}

// The shell's one reference on each. Never destroyed: at the end of the run
// the controller is closed and the process ends with both still held, since
// nothing may be released after the apartment is gone.
ComRef<ICoreWebView2Controller>& Controller() {
    static auto* reference = new ComRef<ICoreWebView2Controller>();
    return *reference;
}

HWND Window() { return static_cast<HWND>(MainWindow); }

// The loader's entry point from WebView2Loader.dll beside the executable (a
// full path, so no other folder's copy is ever picked up); loaded once and
// kept for the run. Null when the file or its export is missing.
CreateWebView2EnvironmentFunction LoaderEntryPoint() {
    static CreateWebView2EnvironmentFunction entry = [] {
        const std::u16string exe = OwnExecutablePath();
        const size_t slash = exe.find_last_of(u'\\');
        if (slash == std::u16string::npos) return CreateWebView2EnvironmentFunction{};
        const std::u16string path =
            exe.substr(0, slash + 1) + reinterpret_cast<const char16_t*>(WebView2LoaderDll);
        HMODULE loader = LoadLibraryW(Wide(path));
        if (loader == nullptr) return CreateWebView2EnvironmentFunction{};
        return reinterpret_cast<CreateWebView2EnvironmentFunction>(
            reinterpret_cast<void*>(GetProcAddress(loader, CreateEnvironmentExport)));
    }();
    return entry;
}

void ReportRuntimeFailure() {
    if (SessionEnded) return;  // the process is about to end: no box for it
    MessageBoxW(Window(), Wide(RuntimeFailureText), Wide(AppName), MB_ICONERROR);
    OpenInBrowser(WebView2RuntimeDownloadUrl);
    DestroyMainWindow();
}

void ReportIncompleteProgram() {
    MessageBoxW(Window(), Wide(IncompleteProgramText()), Wide(AppName), MB_ICONERROR);
    DestroyMainWindow();
}

void ReportControllerFailure() {
    if (SessionEnded) return;
    MessageBoxW(Window(), Wide(ControllerFailureText), Wide(AppName), MB_ICONERROR);
    DestroyMainWindow();
}

// Set by the environment-completed handler, so that CreateWebView can tell
// a loader that failed without ever calling it.
bool EnvironmentAnswered = false;

// From the start of a creation until its controller arrives. A second
// re-create request meanwhile (the runtime may report the browser process's
// exit more than once) must not start a second web view beside the first.
bool CreationPending = false;

void SwitchOffBrowserExtras(ICoreWebView2* webView) {
    ComRef<ICoreWebView2Settings> settings;
    webView->get_Settings(settings.Receive());
    if (!settings) return;
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
}

void MakeBackgroundTransparent(ICoreWebView2Controller* controller) {
    ComRef<ICoreWebView2Controller2> controller2;
    controller->QueryInterface(WebView2Controller2Id, reinterpret_cast<void**>(controller2.Receive()));
    if (!controller2) return;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
}

void OnControllerCreated(HRESULT errorCode, ICoreWebView2Controller* controller) {
    CreationPending = false;
    if (FAILED(errorCode) || controller == nullptr) {
        ReportControllerFailure();
        return;
    }
    Controller().Store(controller);
    ComRef<ICoreWebView2>& webView = WebViewReference();
    controller->get_CoreWebView2(webView.Receive());
    // A controller without its web view shows no page and can't be mended:
    // end the run the same way as a failed controller.
    if (!webView) {
        ReportControllerFailure();
        return;
    }
    AddProcessFailedHandler(webView.Get());
    SwitchOffBrowserExtras(webView.Get());
    MakeBackgroundTransparent(controller);
    FitWebViewToWindow();
    AddPageHandlers(webView.Get());
    webView->Navigate(Wide(PageUrl));
}

void OnEnvironmentCreated(HRESULT errorCode, ICoreWebView2Environment* environment) {
    EnvironmentAnswered = true;
    if (FAILED(errorCode) || environment == nullptr) {
        ReportRuntimeFailure();
        return;
    }
    ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
    handler.Adopt(NewHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        WebView2ControllerCompletedHandlerId, &OnControllerCreated));
    if (!handler) return;
    environment->CreateCoreWebView2Controller(Window(), handler.Get());
}

}  // namespace

ComRef<ICoreWebView2>& WebViewReference() {
    static auto* reference = new ComRef<ICoreWebView2>();
    return *reference;
}

void CreateWebView() {
    CreationPending = true;
    ComRef<ICoreWebView2EnvironmentOptions> options;
    options.Adopt(NewEnvironmentOptions());
    if (options) options->put_AdditionalBrowserArguments(Wide(AdditionalBrowserArguments));
    const std::u16string userData = WebViewDataFolder();

    ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler;
    handler.Adopt(NewHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        WebView2EnvironmentCompletedHandlerId, &OnEnvironmentCreated));
    const CreateWebView2EnvironmentFunction create = LoaderEntryPoint();
    if (create == nullptr) {
        ReportIncompleteProgram();
        return;
    }
    if (!options || !handler) {
        ReportRuntimeFailure();
        return;
    }
    // The loader that finds no runtime fails here without ever calling the
    // handler: report that like a failed environment instead of leaving the
    // window without a page.
    EnvironmentAnswered = false;
    const HRESULT result = create(nullptr, Wide(userData), options.Get(), handler.Get());
    if (FAILED(result) && !EnvironmentAnswered) ReportRuntimeFailure();
}

void RecreateWebView() {
    if (CreationPending) return;  // the web view asked for is on its way
    WebViewReference().Clear();
    Controller().Clear();  // released, not closed: its browser process is gone
    CreateWebView();
}

namespace {
bool RecoveryPending = false;  // TIMER_RENDERER_RECOVERY runs
}  // namespace

void OnRendererLost() {
    KillTimer(Window(), TIMER_PAGE_SETTLE);
    if (RecoveryPending) return;  // the reload asked for is still to come
    const uint32_t delay = RendererRecoveryDelayMs();
    if (delay == 0) {
        if (WebViewReference()) WebViewReference()->Reload();
        return;
    }
    RecoveryPending = true;
    SetTimer(Window(), TIMER_RENDERER_RECOVERY, delay, nullptr);
}

void OnPageLoaded(bool trusted) {
    KillTimer(Window(), TIMER_PAGE_SETTLE);
    if (trusted && !RecoveryPending) SetTimer(Window(), TIMER_PAGE_SETTLE, TopDocumentSettleMs, nullptr);
}

bool OnWebViewTimer(uint32_t id) {
    if (id == TIMER_RENDERER_RECOVERY) {
        KillTimer(Window(), TIMER_RENDERER_RECOVERY);
        RecoveryPending = false;
        if (WebViewReference()) WebViewReference()->Reload();
        return true;
    }
    if (id == TIMER_PAGE_SETTLE) {
        KillTimer(Window(), TIMER_PAGE_SETTLE);
        NoteTopDocumentSettled();
        return true;
    }
    return false;
}

void CloseWebView() {
    if (Controller()) Controller()->Close();
}

// --- The web view group of the platform boundary -------------------------------

bool WebViewExists() { return static_cast<bool>(WebViewReference()); }

void PostWebMessageJson(const std::u16string& json) {
    if (WebViewReference()) WebViewReference()->PostWebMessageAsJson(Wide(json));
}

void FitWebViewToWindow() {
    if (!Controller()) return;
    RECT client{};
    GetClientRect(Window(), &client);
    Controller()->put_Bounds(client);
}

// The browser's registered command puts the text in place of "%1" as it
// comes, so a quotation mark or a blank would split it into several
// arguments: it only ever gets the one well-formed form of an http(s) address.
void OpenInBrowser(const std::u16string& url) {
    const std::u16string address = BrowserAddress(url);
    if (address.empty()) return;
    ShellExecuteW(nullptr, L"open", Wide(address), nullptr, nullptr, SW_SHOWNORMAL);
}
