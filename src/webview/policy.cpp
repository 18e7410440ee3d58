#include "webview/policy.h"

#include <algorithm>
#include <string_view>

#include "app/shell_state.h"
#include "common/text.h"

namespace {

// Exact code-unit prefix: no case folding, no decoding, no normalisation.
bool BeginsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool UnderNonEmpty(std::u16string_view url, const std::u16string& prefix) {
    return !prefix.empty() && BeginsWith(url, prefix);
}

// What RFC 3986 lets stand in an address: unreserved and reserved characters
// ("%" only as the start of an escape, tested apart).
bool IsUriCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether the authority at the start of rest (up to the path, query or
// fragment) names a host: not empty once any user information ("...@") and
// any port (":..." after the host, or after a bracketed IPv6 address) are
// taken away. "https://", "https:///x", "http://@/x" and "https://:443/"
// name none.
bool NamesHost(std::u16string_view rest) {
    std::u16string_view authority = rest.substr(0, std::min(rest.find_first_of(u"/?#"), rest.size()));
    const size_t at = authority.rfind(u'@');
    if (at != std::u16string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == u'[') {
        const size_t close = authority.find(u']');
        return close != std::u16string_view::npos && close > 1;
    }
    return authority.substr(0, authority.find(u':')).size() > 0;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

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
        ErrorPageShown = true;
        return NavigationAction::Allow;
    }
    if (IsTrustedUrl(url)) {
        ErrorPageShown = false;
        return NavigationAction::Allow;
    }
    // A return to PageUrl that is cancelled (a redirect away) has ended: the
    // top document is judged again when the engine reports it.
    PageReturnPending = false;
    if (BeginsWith(url, u"https://") || BeginsWith(url, u"http://")) return NavigationAction::CancelAndOpenInBrowser;
    return NavigationAction::Cancel;
}

NewWindowAction DecideNewWindow(const std::optional<std::u16string>& uri, std::optional<bool> userInitiated) {
    if (!userInitiated.value_or(false)) return NewWindowAction::Drop;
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

void MarkErrorPageNavigation() {
    ErrorPageNavigationPending = true;
    PageReturnPending = false;  // the error page takes the place of any return
}

std::u16string BrowserAddress(const std::u16string& url) {
    size_t hostStart = 0;
    if (BeginsWith(url, u"https://")) hostStart = 8;
    else if (BeginsWith(url, u"http://")) hostStart = 7;
    else return {};
    if (!NamesHost(std::u16string_view(url).substr(hostStart))) return {};

    // Unpaired surrogates become U+FFFD, which is then encoded like any other.
    const std::string bytes = WideToUtf8(url);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::u16string address;
    for (size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        const bool escape = c == '%' && at + 2 < bytes.size() && IsHexDigit(bytes[at + 1]) && IsHexDigit(bytes[at + 2]);
        if (escape || IsUriCharacter(c)) {
            address += static_cast<char16_t>(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        address += u'%';
        address += static_cast<char16_t>(Hex[byte >> 4]);
        address += static_cast<char16_t>(Hex[byte & 15]);
    }
    if (address.size() > BrowserAddressLimit) return {};
    return address;
}

TopDocumentAction DecideTopDocument(const std::u16string& url) {
    if (IsTrustedUrl(url)) {
        PageReturnPending = false;  // the return (if any) has arrived
        return TopDocumentAction::Keep;
    }
    if (ErrorPageShown && BeginsWith(url, u"data:")) return TopDocumentAction::Keep;
    // The error page or PageUrl is already on its way: reports of the
    // document being left behind change nothing.
    if (ErrorPageNavigationPending || PageReturnPending) return TopDocumentAction::Keep;
    if (PageReturns >= TopDocumentReturns) return TopDocumentAction::ShowErrorPage;
    ++PageReturns;
    PageReturnPending = true;
    return TopDocumentAction::ReturnToPage;
}

void NoteTopDocumentLoadEnded(const std::u16string& loadUrl) {
    if (IsTrustedUrl(loadUrl)) PageReturnPending = false;
}

void NoteTopDocumentSettled() {
    PageReturns = 0;
    RendererRecoveries = 0;
}

uint32_t RendererRecoveryDelayMs() {
    constexpr uint32_t FirstDelayMs = 500, LongestDelayMs = 8000;
    const int32_t earlier = RendererRecoveries;
    if (earlier < 16) ++RendererRecoveries;  // far enough to reach the longest delay
    if (earlier == 0) return 0;
    return std::min(FirstDelayMs << (earlier - 1), LongestDelayMs);
}
