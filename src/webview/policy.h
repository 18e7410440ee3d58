// What the web view may do: which pages stay in the overlay, which go to the
// default browser, which permission requests are granted, when the error page
// shows and how a failed process is recovered. Each decision takes the event's
// values as read from the runtime; nullopt means the read failed.
#pragma once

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
// Takes the error page's one-shot mark when the address begins with "data:".
NavigationAction DecideNavigationStarting(const std::optional<std::u16string>& uri);

enum class NewWindowAction { OpenInBrowser, Drop };  // a new window never opens
NewWindowAction DecideNewWindow(const std::optional<std::u16string>& uri);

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
