// The bodies of the web view's event handlers. Each reads the event's values,
// asks the core's policy what to do and does it; the runtime's strings are
// copied and freed at once.
#include "webview/webview_handlers_win.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/shell_protocol.h"
#include "webview/policy.h"
#include "webview/webview_win.h"

namespace {

// Registers one handler object; the runtime keeps its own reference and the
// token is not kept, since no handler is ever removed by itself.
template <typename Interface, typename Args>
void Register(ICoreWebView2* webView,
              HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Interface*, EventRegistrationToken*),
              const GUID& id, void (*body)(ICoreWebView2*, Args*)) {
    // Interface comes from the add method and Args from the body, so a body for another event
    // doesn't compile. The id isn't checked that way: with a wrong one the handler would answer
    // E_NOINTERFACE for its own interface.
    ComRef<Interface> handler;
    // The new handler already carries its first reference, so Adopt takes that over without
    // another AddRef. It is released when this function returns, and from then on the runtime's
    // reference alone keeps the handler alive.
    handler.Adopt(NewHandler<Interface>(id, body));
    if (!handler) return;
    EventRegistrationToken token{};
    (webView->*add)(handler.Get(), &token);
}

void OnNavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    // With true, a null text becomes an empty address, so nullopt tells the policy one thing only:
    // the read failed.
    const std::optional<std::u16string> uri =
        ReadWebViewString(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri, true);
    switch (DecideNavigationStarting(uri)) {
    case NavigationAction::Allow:
        return;
    case NavigationAction::CancelAndOpenInBrowser:
        args->put_Cancel(TRUE);
        // Reading through uri relies on the policy choosing this action only when there is an
        // address.
        OpenInBrowser(*uri);
        return;
    case NavigationAction::Cancel:
        args->put_Cancel(TRUE);
        return;
    }
}

void OnNewWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);  // first: the runtime never opens a window of its own
    const std::optional<std::u16string> uri =
        ReadWebViewString(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri, true);
    BOOL userInitiated = FALSE;
    // Stays nullopt when the read fails, so the policy can tell "unknown" from a plain "no".
    std::optional<bool> readUserInitiated;
    if (SUCCEEDED(args->get_IsUserInitiated(&userInitiated))) readUserInitiated = userInitiated != FALSE;
    // The request is already marked handled, so with any other answer it simply comes to nothing.
    if (DecideNewWindow(uri, readUserInitiated) == NewWindowAction::OpenInBrowser) OpenInBrowser(*uri);
}

void OnPermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    std::optional<int32_t> readKind;
    if (SUCCEEDED(args->get_PermissionKind(&kind))) readKind = static_cast<int32_t>(kind);
    const std::optional<std::u16string> uri =
        ReadWebViewString(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri, true);
    const bool allow = DecidePermission(readKind, uri) == PermissionAnswer::Allow;
    // One of the two answers is always set; left at its default state, the request would bring up
    // the runtime's own prompt.
    args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void OnNavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = TRUE;
    std::optional<bool> readSuccess;
    if (SUCCEEDED(args->get_IsSuccess(&success))) readSuccess = success != FALSE;
    // An unreadable result counts as a load here, but it isn't equal to false below, so no status
    // is read for it and the policy gets nullopt for both values.
    if (readSuccess.value_or(true)) {
        // The address comes from the web view, not the event: it is that of the document now at
        // the top. If it can't be read, the page is reported as not trusted.
        const std::optional<std::u16string> source = ReadWebViewString(sender, &ICoreWebView2::get_Source, true);
        OnPageLoaded(source && IsTrustedUrl(*source));
    }
    // The status matters only for a navigation that failed.
    std::optional<int32_t> readStatus;
    if (readSuccess == false) {
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (SUCCEEDED(args->get_WebErrorStatus(&status))) readStatus = static_cast<int32_t>(status);
    }
    // A navigation cancelled in OnNavigationStarting ends here too, as a failure with the
    // operation-canceled status; the status lets the policy tell it from a page that couldn't be
    // reached.
    if (!ShouldShowErrorPage(readSuccess, readStatus)) return;
    // Marked before the call, because NavigateToString starts a navigation that passes through
    // OnNavigationStarting like any other.
    MarkErrorPageNavigation();
    sender->NavigateToString(Wide(ErrorPageHtml(ServerHost)));
}

void OnProcessFailed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    std::optional<int32_t> readKind;
    if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) readKind = static_cast<int32_t>(kind);
    switch (DecideProcessFailed(readKind)) {
    case ProcessFailedAction::Nothing:
        return;
    case ProcessFailedAction::RecreateWebView:
        // Never torn down inside its own handler: the window procedure does it.
        PostMessageW(static_cast<HWND>(MainWindow), WM_RECREATE_WEBVIEW, 0, 0);
        return;
    case ProcessFailedAction::Reload:
        OnRendererLost();
        return;
    }
}

void OnWebMessage(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Unlike the addresses above, a null text counts as a failed read here, for source and message
    // alike; either may reach OnWebMessageReceived as nullopt.
    const std::optional<std::u16string> source =
        ReadWebViewString(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source, false);
    const std::optional<std::u16string> json =
        ReadWebViewString(args, &ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson, false);
    OnWebMessageReceived(source, json);
}

}  // namespace

void AddProcessFailedHandler(ICoreWebView2* webView) {
    Register(webView, &ICoreWebView2::add_ProcessFailed, WebView2ProcessFailedHandlerId, &OnProcessFailed);
}

void AddPageHandlers(ICoreWebView2* webView) {
    // In each call the event, the id and the body must belong together.
    Register(webView, &ICoreWebView2::add_PermissionRequested, WebView2PermissionRequestedHandlerId,
             &OnPermissionRequested);
    Register(webView, &ICoreWebView2::add_NavigationStarting, WebView2NavigationStartingHandlerId,
             &OnNavigationStarting);
    Register(webView, &ICoreWebView2::add_NewWindowRequested, WebView2NewWindowRequestedHandlerId,
             &OnNewWindowRequested);
    Register(webView, &ICoreWebView2::add_WebMessageReceived, WebView2WebMessageReceivedHandlerId,
             &OnWebMessage);
    Register(webView, &ICoreWebView2::add_NavigationCompleted, WebView2NavigationCompletedHandlerId,
             &OnNavigationCompleted);
}
