#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text.h"
#include "fake_platform.h"
#include "webview/policy.h"

namespace {

const std::u16string Server = u"https://voice.example/";
const std::u16string Steam = SteamCommunityRootUrl;

void ResetWithServer() {
    ResetFake();
    ServerHost = u"voice.example";
    ServerBaseUrl = Server;
}

std::string Text(const std::optional<std::u16string>& uri) { return uri ? WideToUtf8(*uri) : "(unreadable)"; }

}  // namespace

TEST(IsTrustedUrl, ExactPrefixesAndOnlyServerOrOverrideAsSender) {
    static const struct {
        std::u16string base;
        std::u16string origin;
        std::u16string url;
        bool trustedUrl;
        bool trustedSender;
    } cases[] = {
        {Server, u"", Server, true, true},
        {Server, u"", Server + u"overlay/?x=1", true, true},
        {Server, u"", u"https://voice.example", false, false},
        {Server, u"", u"https://voice.example.evil/", false, false},
        {Server, u"", u"https://voice.examplex/", false, false},
        {Server, u"", u"http://voice.example/overlay/", false, false},
        {Server, u"", u"HTTPS://voice.example/", false, false},
        {Server, u"", u"https://voice.example%2F/", false, false},
        {Server, u"", u"", false, false},
        {Server, u"", Steam, true, false},
        {Server, u"", Steam + u"openid/login", true, false},
        {Server, u"", Steam.substr(0, Steam.size() - 1), false, false},
        {Server, u"http://localhost:81/", u"http://localhost:81/overlay/", true, true},
        {Server, u"http://localhost:81/", u"http://localhost:8/", false, false},
        {Server, u"http://localhost:81/", Server, true, true},
        {u"", u"", u"https://anything.example/", false, false},  // empty prefixes admit nothing
        {u"", u"", u"", false, false},
    };
    for (const auto& c : cases) {
        ResetFake();
        ServerBaseUrl = c.base;
        OverrideOrigin = c.origin;
        EXPECT_EQ(IsTrustedUrl(c.url), c.trustedUrl) << WideToUtf8(c.url);
        EXPECT_EQ(IsTrustedSender(c.url), c.trustedSender) << WideToUtf8(c.url);
    }
}

TEST(Policy, NavigationAndNewWindowDecisions) {
    static const struct {
        std::optional<std::u16string> uri;
        NavigationAction navigation;
        NewWindowAction newWindow;
    } cases[] = {
        {Server + u"overlay/", NavigationAction::Allow, NewWindowAction::OpenInBrowser},
        {Steam + u"id/x", NavigationAction::Allow, NewWindowAction::OpenInBrowser},
        {u"https://elsewhere.example/", NavigationAction::CancelAndOpenInBrowser, NewWindowAction::OpenInBrowser},
        {u"https://", NavigationAction::CancelAndOpenInBrowser, NewWindowAction::OpenInBrowser},
        {u"http://voice.example/", NavigationAction::CancelAndOpenInBrowser, NewWindowAction::Drop},
        {u"http://", NavigationAction::CancelAndOpenInBrowser, NewWindowAction::Drop},
        {u"http:/", NavigationAction::Cancel, NewWindowAction::Drop},
        {u"HTTPS://elsewhere.example/", NavigationAction::Cancel, NewWindowAction::Drop},
        {u"mailto:someone@voice.example", NavigationAction::Cancel, NewWindowAction::Drop},
        {u"data:text/html,<p>x</p>", NavigationAction::Cancel, NewWindowAction::Drop},
        {u"", NavigationAction::Cancel, NewWindowAction::Drop},
        {std::nullopt, NavigationAction::Cancel, NewWindowAction::Drop},
    };
    for (const auto& c : cases) {
        ResetWithServer();
        EXPECT_EQ(DecideNavigationStarting(c.uri), c.navigation) << Text(c.uri);
        EXPECT_EQ(DecideNewWindow(c.uri), c.newWindow) << Text(c.uri);
    }
}

TEST(Policy, OnlyTheMicrophoneAndOnlyForTrustedPages) {
    constexpr int32_t camera = 2;
    static const struct {
        std::optional<int32_t> kind;
        std::optional<std::u16string> uri;
        PermissionAnswer answer;
    } cases[] = {
        {PERMISSION_KIND_MICROPHONE, Server + u"overlay/", PermissionAnswer::Allow},
        {PERMISSION_KIND_MICROPHONE, Steam + u"x", PermissionAnswer::Allow},
        {PERMISSION_KIND_MICROPHONE, u"https://elsewhere.example/", PermissionAnswer::Deny},
        {PERMISSION_KIND_MICROPHONE, std::nullopt, PermissionAnswer::Deny},
        {camera, Server + u"overlay/", PermissionAnswer::Deny},
        {std::nullopt, Server + u"overlay/", PermissionAnswer::Deny},
    };
    for (const auto& c : cases) {
        ResetWithServer();
        EXPECT_EQ(DecidePermission(c.kind, c.uri), c.answer) << Text(c.uri);
    }
}

TEST(Policy, ErrorPageAndProcessFailureDecisions) {
    static const struct {
        std::optional<bool> success;
        std::optional<int32_t> status;
        bool show;
    } completions[] = {
        {true, 5, false},
        {std::nullopt, 5, false},  // an unreadable flag counts as success
        {false, WEB_ERROR_STATUS_OPERATION_CANCELED, false},
        {false, 5, true},
        {false, 0, true},
        {false, std::nullopt, true},  // an unreadable status counts as 0
    };
    for (const auto& c : completions)
        EXPECT_EQ(ShouldShowErrorPage(c.success, c.status), c.show) << c.success.value_or(-1) << " " << c.status.value_or(-1);

    static const struct {
        std::optional<int32_t> kind;
        ProcessFailedAction action;
    } failures[] = {
        {std::nullopt, ProcessFailedAction::Nothing},
        {PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, ProcessFailedAction::RecreateWebView},
        {1, ProcessFailedAction::Reload},  // render process exited
        {2, ProcessFailedAction::Reload},  // render process unresponsive
        {42, ProcessFailedAction::Reload},
    };
    for (const auto& f : failures) EXPECT_EQ(DecideProcessFailed(f.kind), f.action) << f.kind.value_or(-1);
}

TEST(Policy, ErrorPageMarkLetsExactlyOneDataNavigationThrough) {
    const std::u16string page = u"data:text/html;charset=utf-8,<html>";
    ResetWithServer();
    MarkErrorPageNavigation();
    // Other navigations meanwhile are judged as usual and leave the mark alone.
    EXPECT_EQ(DecideNavigationStarting(u"about:blank"), NavigationAction::Cancel);
    EXPECT_EQ(DecideNavigationStarting(Server), NavigationAction::Allow);
    EXPECT_TRUE(ErrorPageNavigationPending);
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Allow);
    EXPECT_FALSE(ErrorPageNavigationPending);
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Cancel);

    MarkErrorPageNavigation();  // the mark can be set again for the next error page
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Allow);
}

TEST(ErrorPageHtml, IsOneWholeDocumentNamingTheHostAndTheVersion) {
    static const std::u16string hosts[] = {u"voice.example", u"127.0.0.3", u"a"};
    const std::u16string version = u"Version " + std::u16string(AppVersion) + u"<";
    for (const auto& host : hosts) {
        const std::u16string html = ErrorPageHtml(host);
        EXPECT_EQ(html.rfind(u"<html>", 0), 0u) << Text(host);
        EXPECT_EQ(html.substr(html.size() - 7), u"</html>") << Text(host);
        EXPECT_NE(html.find(u"<b>" + host + u"</b>"), std::u16string::npos) << Text(host);
        EXPECT_NE(html.find(version), std::u16string::npos) << Text(host);
        EXPECT_NE(html.find(u"Cannot reach the server"), std::u16string::npos) << Text(host);
    }
    // Whatever the host, the rest of the page is the same.
    std::u16string named = ErrorPageHtml(u"voice.example");
    named.replace(named.find(u"voice.example"), 13, u"127.0.0.3");
    EXPECT_EQ(named, ErrorPageHtml(u"127.0.0.3"));
}
