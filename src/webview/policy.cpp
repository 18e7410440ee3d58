#include "webview/policy.h"

#include <string_view>

#include "app/shell_state.h"

namespace {

// Exact code-unit prefix: no case folding, no decoding, no normalisation.
bool BeginsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool UnderNonEmpty(std::u16string_view url, const std::u16string& prefix) {
    return !prefix.empty() && BeginsWith(url, prefix);
}

}  // namespace

bool IsTrustedUrl(const std::u16string& url) {
    return UnderNonEmpty(url, ServerBaseUrl) || BeginsWith(url, SteamCommunityRootUrl) ||
           UnderNonEmpty(url, OverrideOrigin);
}

bool IsTrustedSender(const std::u16string& source) {
    return UnderNonEmpty(source, ServerBaseUrl) || UnderNonEmpty(source, OverrideOrigin);
}

NavigationAction DecideNavigationStarting(const std::optional<std::u16string>& uri) {
    const std::u16string url = uri.value_or(u"");
    // NavigateToString shows the error page through a data: address, which
    // nothing trusts; only the one navigation the shell itself started passes.
    if (ErrorPageNavigationPending && BeginsWith(url, u"data:")) {
        ErrorPageNavigationPending = false;
        return NavigationAction::Allow;
    }
    if (IsTrustedUrl(url)) return NavigationAction::Allow;
    if (BeginsWith(url, u"https://") || BeginsWith(url, u"http://")) return NavigationAction::CancelAndOpenInBrowser;
    return NavigationAction::Cancel;
}

NewWindowAction DecideNewWindow(const std::optional<std::u16string>& uri) {
    return BeginsWith(uri.value_or(u""), u"https://") ? NewWindowAction::OpenInBrowser : NewWindowAction::Drop;
}

PermissionAnswer DecidePermission(std::optional<int32_t> kind, const std::optional<std::u16string>& uri) {
    return kind == PERMISSION_KIND_MICROPHONE && IsTrustedUrl(uri.value_or(u"")) ? PermissionAnswer::Allow
                                                                                  : PermissionAnswer::Deny;
}

bool ShouldShowErrorPage(std::optional<bool> isSuccess, std::optional<int32_t> webErrorStatus) {
    if (isSuccess.value_or(true)) return false;
    return webErrorStatus.value_or(0) != WEB_ERROR_STATUS_OPERATION_CANCELED;
}

ProcessFailedAction DecideProcessFailed(std::optional<int32_t> kind) {
    if (!kind) return ProcessFailedAction::Nothing;
    return *kind == PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ? ProcessFailedAction::RecreateWebView
                                                               : ProcessFailedAction::Reload;
}

std::u16string ErrorPageHtml(const std::u16string& serverHost) {
    static constexpr char16_t Head[] =
        u"<html><body style=\"margin:0;font:14px/1.55 Segoe UI,sans-serif;background:#12100e;color:#e8e2d9;"
        u"padding:22px\"><div style=\"font:600 16px Segoe UI,sans-serif;color:#e0a33a;margin-bottom:10px\">"
        u"Cannot reach the server</div><div>The overlay could not load <b>";
    static constexpr char16_t Middle[] =
        u"</b>.</div><div style=\"margin-top:10px;color:#a9a29a\">If you are online and this keeps happening, "
        u"the server's address has most likely changed. Download the current overlay from the website's Voice "
        u"Overlay page and run it once - it will pick up the new address itself.</div><div style=\"margin-top:"
        u"14px;color:#6f6862\">Version ";
    static constexpr char16_t Tail[] = u"</div></body></html>";
    // The host goes in unescaped: it passed the directory's host rule, which
    // admits no markup characters.
    return Head + serverHost + Middle + AppVersion + Tail;
}

void MarkErrorPageNavigation() { ErrorPageNavigationPending = true; }
