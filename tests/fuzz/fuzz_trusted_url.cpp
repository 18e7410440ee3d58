// The trust test and the decisions built on it, on any UTF-16 text (two input
// bytes a code unit), with and without a server address and an override.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell_state.h"
#include "webview/policy.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// An empty prefix matches nothing here; compare alone would find it at the start of every text,
// and an unset address would seem to trust them all.
bool BeginsWith(const std::u16string& text, const std::u16string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    // An odd last byte is dropped: 6 bytes give the set-up byte and two code units.
    std::u16string url((size - 1) / 2, u'\0');
    if (!url.empty()) std::memcpy(url.data(), data + 1, url.size() * 2);

    // The addresses are globals and would carry over from one input to the next.
    ResetShellState();
    if (setup & 1) ServerBaseUrl = u"https://voice.example/";
    if (setup & 2) OverrideOrigin = u"http://localhost:81/";

    const bool trusted = IsTrustedUrl(url);
    const bool sender = IsTrustedSender(url);
    // Steam's community address counts for pages but not for message senders, the one difference
    // between the two tests.
    Check(trusted == (BeginsWith(url, ServerBaseUrl) || BeginsWith(url, SteamCommunityRootUrl) ||
                      BeginsWith(url, OverrideOrigin)));
    Check(sender == (BeginsWith(url, ServerBaseUrl) || BeginsWith(url, OverrideOrigin)));

    Check((DecidePermission(PERMISSION_KIND_MICROPHONE, url) == PermissionAnswer::Allow) == trusted);
    Check(DecidePermission(PERMISSION_KIND_MICROPHONE + 1, url) == PermissionAnswer::Deny);
    Check((DecideNewWindow(url, true) == NewWindowAction::OpenInBrowser) == url.starts_with(u"https://"));
    Check(DecideNewWindow(url, false) == NewWindowAction::Drop);

    // What the browser gets: one http(s) address of URI characters only, which
    // encoding again leaves as it is.
    const std::u16string address = BrowserAddress(url);
    if (!address.empty()) {
        Check(address.starts_with(u"https://") || address.starts_with(u"http://"));
        for (const char16_t c : address) Check(c > u' ' && c < 0x7F && c != u'"' && c != u'\\' && c != u'<');
        // An escape such as %20 in the result must therefore stay, not become %2520.
        Check(BrowserAddress(address) == address);
    }
    if (!url.starts_with(u"https://") && !url.starts_with(u"http://")) Check(address.empty());

    const bool isData = url.starts_with(u"data:");
    if (setup & 4) MarkErrorPageNavigation();
    const bool marked = ErrorPageNavigationPending;
    const NavigationAction action = DecideNavigationStarting(url);
    Check((action == NavigationAction::Allow) == (trusted || (marked && isData)));
    Check(ErrorPageNavigationPending == (marked && !isData));
    // Checked one way only, as a trusted http(s) address is allowed instead.
    if (action == NavigationAction::CancelAndOpenInBrowser)
        Check(url.starts_with(u"https://") || url.starts_with(u"http://"));
    return 0;
}
