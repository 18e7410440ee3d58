/*
 * Checks the rules that decide where the web view may go, what it may open, and what the shell
 * does when a page fails. The pure functions are run over tables of input and expected answer. The
 * stateful decisions read globals such as ServerBaseUrl and ErrorPageNavigationPending, so their
 * tests reset the fake platform first and then play calls in order, because one answer can depend
 * on the calls before it. A missing optional stands for a value that could not be read, and the
 * tables pin what it counts as.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "fake_platform.h"
#include "webview/policy.h"

namespace {

const std::u16string Server = u"https://voice.example/";
const std::u16string Steam = SteamCommunityRootUrl;

// The reset comes first so that a mark or counter left by an earlier case cannot change the next
// answer; the server values are then set on the fresh state.
void ResetWithServer() {
    ResetFake();
    ServerHost = u"voice.example";
    ServerBaseUrl = Server;
}

// Used only to label failures, so that an unreadable address can be told from an empty one. Plain
// strings convert to the optional by themselves.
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
    // The plain reset is used here because the base address is itself part of the case, and two
    // cases need it empty.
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
        // The second argument says whether the user asked for the window; with true, the address
        // alone decides.
        EXPECT_EQ(DecideNewWindow(c.uri, true), c.newWindow) << Text(c.uri);
        // A script's own request, or one whose origin can't be read, opens nothing.
        EXPECT_EQ(DecideNewWindow(c.uri, false), NewWindowAction::Drop) << Text(c.uri);
        EXPECT_EQ(DecideNewWindow(c.uri, std::nullopt), NewWindowAction::Drop) << Text(c.uri);
    }
}

// The result is either empty or an address whose quotes, blanks, backslashes and control
// characters are percent-encoded, so a quoted command line cannot be broken by it. Existing
// escapes such as "%41" stay, while a "%" without two hex digits after it becomes "%25": "%4z"
// turns into "%254z".
TEST(BrowserAddress, OneWellFormedHttpAddressOrNothing) {
    static const struct {
        std::u16string url;
        std::u16string address;
    } cases[] = {
        {u"https://elsewhere.example/a?b=1&c=d#e", u"https://elsewhere.example/a?b=1&c=d#e"},
        {u"http://127.0.0.1:8123/x/;p=1,2*!$'()+@[]~", u"http://127.0.0.1:8123/x/;p=1,2*!$'()+@[]~"},
        {u"https://e.example/?q=\"a b\"", u"https://e.example/?q=%22a%20b%22"},
        {u"https://e.example/\" --new-window \"file:///C:/x", u"https://e.example/%22%20--new-window%20%22file:///C:/x"},
        {u"https://e.example/a\tb\r\nc\x01\x7f", u"https://e.example/a%09b%0D%0Ac%01%7F"},
        {std::u16string(u"https://e.example/\0z", 20), u"https://e.example/%00z"},
        {u"https://e.example/a\\", u"https://e.example/a%5C"},  // would escape a closing quote
        {u"https://e.example/<>^`{|}", u"https://e.example/%3C%3E%5E%60%7B%7C%7D"},
        {u"https://e.example/%41%2f%zz%4", u"https://e.example/%41%2f%25zz%254"},
        {u"https://e.example/%", u"https://e.example/%25"},
        {u"https://e.example/%4z%z4%4", u"https://e.example/%254z%25z4%254"},  // one hex digit, then not
        {u"https://u:p@e.example:8443/x", u"https://u:p@e.example:8443/x"},
        {u"http://[::1]:8080/x", u"http://[::1]:8080/x"},
        {u"https://e.example/" + std::u16string(2083 - 18, u'a'), u"https://e.example/" + std::u16string(2083 - 18, u'a')},
        {u"https://b\u00fccher.example/\u00e9", u"https://b%C3%BCcher.example/%C3%A9"},
        {u"https://e.example/\u3000\u00a0", u"https://e.example/%E3%80%80%C2%A0"},  // blanks beyond ASCII
        {u"https://e.example/\xd800", u"https://e.example/%EF%BF%BD"},  // an unpaired surrogate
        {u"https://e", u"https://e"},
        // Refused: no host, or not http and https exactly.
        {u"https://", u""},
        {u"http://", u""},
        {u"https:///x", u""},
        {u"http://?q", u""},
        {u"http://@/q", u""},  // nothing after the user information
        {u"https://user:pass@/q", u""},
        {u"https://a@b@/x", u""},  // the user information ends at the last "@"
        {u"https://:443/q", u""},  // only a port
        {u"https://@:443#f", u""},
        {u"http://[]:80/", u""},
        {u"https://e.example/" + std::u16string(2083 - 17, u'a'), u""},  // over the longest address
        {u"https://e.example/" + std::u16string(2083 - 18 - 2, u'a') + u" ", u""},  // over it once encoded
        {u"https:/e.example/", u""},
        {u"HTTPS://e.example/", u""},
        {u" https://e.example/", u""},
        {u"\"https://e.example/", u""},
        {u"file:///C:/x", u""},
        {u"mailto:someone@e.example", u""},
        {u"irc://e.example/channel", u""},
        {u"javascript:alert(1)", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const std::u16string address = BrowserAddress(c.url);
        EXPECT_EQ(address, c.address) << WideToUtf8(c.url);
        // Holds because the "%25" written for a stray percent sign is itself a valid escape, and
        // because an empty result is refused again as empty.
        EXPECT_EQ(BrowserAddress(address), address) << WideToUtf8(c.url);  // encoding it again changes nothing
    }
}

// Both conditions must hold, and an unreadable kind or address is denied. The page test is the
// wider one, for trusted addresses rather than trusted senders, so a Steam page gets the
// microphone too.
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

// A cancelled load shows no error page, so stopping a navigation does not look like an unreachable
// server.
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

    // Only the exit of the browser process calls for a new web view. Any other readable kind in
    // the table, even the unknown 42, leads to a reload, while an unreadable one does nothing.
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

// The mark works once: the first data: navigation after it is allowed and clears it, and an
// identical second one is cancelled. Without that, a page could navigate to a data: document of
// its own after the error page.
TEST(Policy, ErrorPageMarkLetsExactlyOneDataNavigationThrough) {
    const std::u16string page = u"data:text/html;charset=utf-8,<html>";
    ResetWithServer();
    MarkErrorPageNavigation();
    // Other navigations meanwhile are judged as usual and leave the mark alone.
    EXPECT_EQ(DecideNavigationStarting(u"about:blank"), NavigationAction::Cancel);
    EXPECT_EQ(DecideNavigationStarting(Server), NavigationAction::Allow);
    // Checked before the data: navigation, since both a cancelled and an allowed navigation must
    // have left the mark set.
    EXPECT_TRUE(ErrorPageNavigationPending);
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Allow);
    EXPECT_FALSE(ErrorPageNavigationPending);
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Cancel);

    MarkErrorPageNavigation();  // the mark can be set again for the next error page
    EXPECT_EQ(DecideNavigationStarting(page), NavigationAction::Allow);
}

TEST(ErrorPageHtml, IsOneWholeDocumentNamingTheHostAndTheVersion) {
    static const std::u16string hosts[] = {u"voice.example", u"127.0.0.3", u"a"};
    // The closing "<" makes the version match to its end; without it, "Version 1.2" would also be
    // found in "Version 1.23".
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
    // Replaces the 13 units of "voice.example" at its first occurrence only, so the comparison
    // also fails if the page names the host a second time.
    named.replace(named.find(u"voice.example"), 13, u"127.0.0.3");
    EXPECT_EQ(named, ErrorPageHtml(u"127.0.0.3"));
}

namespace {

// One report or decision in the life of the top document, and what it must give.
enum class Step { Top, Navigate, LoadEnded, MarkErrorPage, Settled };
// The defaults are the harmless answers, so a scenario spells out only the exceptions. A Navigate
// step that expects something other than Allow must also fill in the unused top field to reach the
// last one.
struct TopDocumentStep {
    Step step;
    std::u16string url;
    TopDocumentAction top = TopDocumentAction::Keep;   // for Step::Top
    NavigationAction navigation = NavigationAction::Allow;  // for Step::Navigate
};

}  // namespace

// An untrusted document sends the view back to the page, and until that return ends, further
// reports give Keep. It ends when a trusted document arrives, when its navigation is turned away,
// or when the page's load ends without one. Two returns are granted; the third untrusted document
// gets the error page. Arriving at the trusted page does not restart that count, or a page that
// leads away at once would loop forever; only settling does.
TEST(Policy, TopDocumentRestsOnlyOnTrustedPagesOrTheErrorPage) {
    const std::u16string page = Server + u"overlay/";
    const std::u16string errorPage = u"data:text/html;charset=UTF-8,%3Chtml%3E";
    using A = TopDocumentAction;
    using N = NavigationAction;
    // In the last scenario the error page may rest only after being marked and navigated to. Once
    // a trusted page has replaced it, the same data: address is untrusted again and causes a
    // return.
    static const struct {
        const char* name;
        std::vector<TopDocumentStep> steps;
    } scenarios[] = {
        {"untrusted documents go back to the page; the trusted ones stay",
         {{Step::Top, page}, {Step::Top, Steam + u"openid/"}, {Step::Top, page + u"#x"},
          {Step::Top, u"about:blank", A::ReturnToPage}}},
        {"reports while the return is on its way change nothing",
         {{Step::Top, u"about:blank", A::ReturnToPage}, {Step::Top, u"about:blank"}, {Step::LoadEnded, u"about:blank"},
          {Step::Top, u"about:srcdoc"}, {Step::Navigate, page}, {Step::Top, u"about:blank"}, {Step::Top, page},
          {Step::Top, u"about:blank", A::ReturnToPage}}},
        {"a page that leads away at once ends on the error page, which stays",
         {{Step::Top, u"about:blank", A::ReturnToPage}, {Step::Top, page}, {Step::Top, u"about:blank", A::ReturnToPage},
          {Step::Top, page}, {Step::Top, u"about:blank", A::ShowErrorPage}, {Step::MarkErrorPage, u""},
          {Step::Top, u"about:blank"}, {Step::Navigate, errorPage}, {Step::Top, errorPage},
          {Step::LoadEnded, errorPage}, {Step::Top, errorPage}}},
        {"a page that settled starts afresh",
         {{Step::Top, u"", A::ReturnToPage}, {Step::Top, page}, {Step::Top, u"", A::ReturnToPage}, {Step::Top, page},
          {Step::Settled, u""}, {Step::Top, u"", A::ReturnToPage}}},
        {"a return that is redirected away is judged again",
         {{Step::Top, u"about:blank", A::ReturnToPage}, {Step::Navigate, page},
          {Step::Navigate, u"https://elsewhere.example/", A::Keep, N::CancelAndOpenInBrowser},
          {Step::Top, u"about:blank", A::ReturnToPage}}},
        {"a return whose load ends without a new document is judged again",
         {{Step::Top, u"about:blank", A::ReturnToPage}, {Step::LoadEnded, page},
          {Step::Top, u"about:blank", A::ReturnToPage}, {Step::LoadEnded, page},
          {Step::Top, u"about:blank", A::ShowErrorPage}}},
        {"only the shell's own error page may rest as a data: document",
         {{Step::Top, errorPage, A::ReturnToPage}, {Step::Top, page}, {Step::MarkErrorPage, u""},
          {Step::Navigate, errorPage}, {Step::Top, errorPage}, {Step::Navigate, page}, {Step::Top, page},
          {Step::Top, errorPage, A::ReturnToPage}}},
    };
    for (const auto& scenario : scenarios) {
        // State is reset per scenario, not per step, because the steps build on what the earlier
        // ones left behind.
        ResetWithServer();
        PageUrl = page;
        // Counts from 1, so a failure message names the step by its place in the list.
        size_t number = 0;
        for (const TopDocumentStep& s : scenario.steps) {
            ++number;
            switch (s.step) {
            case Step::Top:
                EXPECT_EQ(DecideTopDocument(s.url), s.top) << scenario.name << ", step " << number;
                break;
            case Step::Navigate:
                EXPECT_EQ(DecideNavigationStarting(s.url), s.navigation) << scenario.name << ", step " << number;
                break;
            case Step::LoadEnded:
                // Returns nothing to compare; its effect shows in the answer to the next Top step.
                NoteTopDocumentLoadEnded(s.url);
                break;
            case Step::MarkErrorPage:
                MarkErrorPageNavigation();
                break;
            case Step::Settled:
                NoteTopDocumentSettled();
                break;
            }
        }
    }
}

// Asking for the delay also advances it, so a caller must ask just once per recovery. The first is
// immediate, then 500 ms doubles up to a ceiling of 8000.
TEST(Policy, RendererRecoveryBacksOffUntilThePageSettles) {
    ResetWithServer();
    const uint32_t delays[] = {0, 500, 1000, 2000, 4000, 8000, 8000};
    for (const uint32_t delay : delays) EXPECT_EQ(RendererRecoveryDelayMs(), delay);
    // Many further calls show that the ceiling holds: doubling 8000 without one would overflow 32
    // bits within 20 steps and could bring the delay back to something short.
    for (int n = 0; n < 100; ++n) EXPECT_EQ(RendererRecoveryDelayMs(), 8000u);
    NoteTopDocumentSettled();
    // The second call matters too: it shows that settling restarts the whole sequence and does not
    // merely grant one immediate recovery.
    EXPECT_EQ(RendererRecoveryDelayMs(), 0u);
    EXPECT_EQ(RendererRecoveryDelayMs(), 500u);
}

