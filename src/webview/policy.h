// What the web view may do: which pages stay in the overlay, which go to the
// default browser, which permission requests are granted, when the error page
// shows and how a failed process is recovered. Each decision takes the event's
// values as read from the runtime; nullopt means the read failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Values of the runtime's enumerations that the policy names.
inline constexpr int32_t PERMISSION_KIND_MICROPHONE = 1;
inline constexpr int32_t WEB_ERROR_STATUS_OPERATION_CANCELED = 14;
inline constexpr int32_t PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0;

// Under ServerBaseUrl, SteamCommunityRootUrl or OverrideOrigin (exact prefixes).
bool IsTrustedUrl(const std::u16string& url);

// Page messages count only from the server's pages or the overridden local
// page: the Steam site is trusted to be shown, not to command the shell.
bool IsTrustedSender(const std::u16string& source);

enum class NavigationAction { Allow, CancelAndOpenInBrowser, Cancel };
// Takes the error page's one-shot mark when the address begins with "data:";
// a cancelled navigation ends any pending return to PageUrl.
NavigationAction DecideNavigationStarting(const std::optional<std::u16string>& uri);

enum class NewWindowAction { OpenInBrowser, Drop };  // a new window never opens
// Only a request the user made (a click, a key) reaches the browser: a frame's
// script could otherwise open any number of tabs. Unreadable counts as not.
NewWindowAction DecideNewWindow(const std::optional<std::u16string>& uri, std::optional<bool> userInitiated);

enum class PermissionAnswer { Allow, Deny };
PermissionAnswer DecidePermission(std::optional<int32_t> kind, const std::optional<std::u16string>& uri);

bool ShouldShowErrorPage(std::optional<bool> isSuccess, std::optional<int32_t> webErrorStatus);

enum class ProcessFailedAction { Nothing, RecreateWebView, Reload };
ProcessFailedAction DecideProcessFailed(std::optional<int32_t> kind);

// The explanation shown when the server can't be reached.
std::u16string ErrorPageHtml(const std::u16string& serverHost);

// Call just before the error page is shown: lets exactly its own "data:"
// navigation through the navigation policy.
void MarkErrorPageNavigation();

// The one address the browser gets for url: an http or https address with a
// host, every character outside those a URI may hold (blanks, quotation
// marks, control characters, non-ASCII as UTF-8, a stray "%") percent-encoded,
// so that it stays one argument on any command line, and no longer than
// BrowserAddressLimit (the longest address browsers and the system's shell
// are documented to take). Empty when url can't be made one: nothing else
// may leave the program.
std::u16string BrowserAddress(const std::u16string& url);
inline constexpr size_t BrowserAddressLimit = 2083;

// --- Where the top document may rest -----------------------------------------
// Only on a trusted page or on the shell's own error page. An engine reports
// some top-level navigations only after the fact (an address set by script, one
// longer than it accepts, a frame navigating the top), so every address it
// reports for the top document is judged again here.
enum class TopDocumentAction { Keep, ReturnToPage, ShowErrorPage };
// url: the address the top document shows now. ReturnToPage means load
// PageUrl; once PageUrl itself has ended untrusted more often than a page may
// (TopDocumentReturns) before the page settled, the error page is shown
// instead, so a page that leads away at once can't loop.
TopDocumentAction DecideTopDocument(const std::u16string& url);
inline constexpr int32_t TopDocumentReturns = 2;
// A top-level load of loadUrl ended (loaded, failed or stopped). When that was
// the return to a trusted page, the next judgement counts again, whether or
// not the load changed the top document.
void NoteTopDocumentLoadEnded(const std::u16string& loadUrl);

// A trusted page has shown for TopDocumentSettleMs since it loaded: earlier
// returns and renderer losses are forgotten.
inline constexpr uint32_t TopDocumentSettleMs = 2000;
void NoteTopDocumentSettled();

// After the renderer ended, PageUrl is loaded again after this delay: at once
// the first time, then from 500 ms doubling up to 8000 ms while the page
// hasn't settled, so a renderer that dies at once can't cause a reload storm.
uint32_t RendererRecoveryDelayMs();
