/*
 * Runs the whole shell through RunShell() on the fake platform and compares the recorded calls
 * with the expected start-up, loop and shutdown. Steps() thins Fake.calls down to the named steps,
 * so a case can state an order without the work done inside a step. What a run should meet, such
 * as another instance or a settings file, has to be put into Fake before RunShell(). Table rows
 * begin with Fresh(), so one row's calls and settings don't count in the next.
 */
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/shell_state.h"
#include "common/text.h"
#include "shell_test.h"

namespace {

using Calls = std::vector<std::string>;

const std::u16string SettingsFile = u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt";

// The start-up and shutdown steps among the calls, each cut to its name;
// the work inside a step (its file reads, its requests) is left out.
Calls Steps() {
    // A call whose name isn't listed is dropped silently, so a new step has to be added here
    // before the order tests can notice it.
    static const char* const names[] = {
        "HandOverToRunningInstance", "HttpsGet", "TakeUpdate", "ReadFilePrefix", "PrepareWindowSystem",
        "CreateMainWindow", "ApplyOpacity", "ShowMainWindow", "AddTrayIcon", "InstallKeyboardHook",
        "InstallMouseHook", "StartDesktopShortcut", "StartTimer", "StartAudioKeepAlive", "CreateWebView", "RunMessageLoop",
        "StopAudioKeepAlive", "CloseWebView", "EndWindowSystem", "ReleaseSingleInstance",
    };
    Calls steps;
    for (const std::string& call : Fake.calls) {
        // "StartTimer(71, 25)" gives "StartTimer". A call without a bracket or space is taken
        // whole, because substr() accepts npos as the length.
        const std::string name = call.substr(0, call.find_first_of("( "));
        for (const char* step : names)
            if (name == step) steps.push_back(name == "StartTimer" || name == "CreateMainWindow" ? call : name);
    }
    return steps;
}

// The log line of a creation that succeeded. A failed one ends in "-> null" and is written out in
// its case.
std::string Window(const std::string& position, bool topmost) {
    return "CreateMainWindow(" + position + ", topmost " + (topmost ? "1" : "0") + ") -> window";
}

class Lifecycle : public ShellTest {};

}  // namespace

TEST_F(Lifecycle, StartsInOrderRunsTheLoopAndEndsInOrder) {
    EXPECT_EQ(RunShell(nullptr), 0);
    EXPECT_EQ(Steps(), (Calls{"HandOverToRunningInstance", "HttpsGet", "TakeUpdate", "ReadFilePrefix",
                              "PrepareWindowSystem", Window("default, default", true), "ApplyOpacity",
                              "ShowMainWindow", "AddTrayIcon", "InstallKeyboardHook", "InstallMouseHook",
                              "StartDesktopShortcut", "StartTimer(71, 25)", "StartTimer(72, 60000)", "StartAudioKeepAlive",
                              "CreateWebView", "RunMessageLoop", "StopAudioKeepAlive", "CloseWebView",
                              "EndWindowSystem", "ReleaseSingleInstance"}));
    // The page comes from the server found at the start.
    EXPECT_EQ(FakeCallsStartingWith("CreateWebView"),
              Calls{"CreateWebView(https://" + WideToUtf8(CommunitySiteHost) + "/overlay/)"});
}

TEST_F(Lifecycle, EarlyEndsStopBeforeTheirLaterSteps) {
    // Both hand-overs are ordinary ends with exit code 0; only the missing window gives 1. None of
    // the lists holds a shutdown step, so an early end must not run into CloseWebView or
    // EndWindowSystem.
    static const struct {
        const char* what;
        bool otherInstance;
        bool updateTaken;
        bool windowCreates;
        int exitCode;
        Calls steps;
    } cases[] = {
        {"another instance runs", true, false, true, 0, {"HandOverToRunningInstance"}},
        {"the update took over", false, true, true, 0, {"HandOverToRunningInstance", "HttpsGet", "TakeUpdate"}},
        {"no window", false, false, false, 1,
         {"HandOverToRunningInstance", "HttpsGet", "TakeUpdate", "ReadFilePrefix", "PrepareWindowSystem",
          "CreateMainWindow(default, default, topmost 1) -> null"}},
    };
    for (const auto& c : cases) {
        Fresh();
        Fake.otherInstanceRuns = c.otherInstance;
        Fake.updateTaken = c.updateTaken;
        Fake.windowCreates = c.windowCreates;
        EXPECT_EQ(RunShell(nullptr), c.exitCode) << c.what;
        EXPECT_EQ(Steps(), c.steps) << c.what;
    }
}

// The host must be exactly localhost: in the second row it is only the beginning of another
// domain, so the override is refused and the update check runs as usual.
TEST_F(Lifecycle, OnlyAnAcceptedOverrideSkipsTheUpdate) {
    static const struct {
        const char16_t* line;
        bool updateChecked;
        // Null where the override is refused; such a row checks only that the update was tried.
        const char* page;
    } cases[] = {
        {u"--url=http://localhost:81/app", false, "CreateWebView(http://localhost:81/app)"},
        {u"--url=http://localhost.evil.example/", true, nullptr},
        {u"--other", true, nullptr},
    };
    for (const auto& c : cases) {
        Fresh();
        EXPECT_EQ(RunShell(c.line), 0);
        EXPECT_EQ(FakeCallsStartingWith("TakeUpdate").size(), c.updateChecked ? 1u : 0u) << WideToUtf8(c.line);
        if (c.page) {
            EXPECT_EQ(FakeCallsStartingWith("CreateWebView"), Calls{c.page});
        }
    }
}

// The saved position counts only as a pair: win_x=-101 also discards the usable win_y=200. A file
// that doesn't mention topmost leaves it on.
TEST_F(Lifecycle, TheWindowStartsWhereAndHowTheSettingsSay) {
    static const struct {
        const char* file;
        std::string window;
    } cases[] = {
        {"topmost=0\nwin_x=300\nwin_y=200\n", Window("300, 200", false)},
        {"win_x=-101\nwin_y=200\n", Window("default, default", true)},  // left of the work area
        {"win_x=300\nwin_y=981\n", Window("default, default", true)},   // below it
    };
    for (const auto& c : cases) {
        Fresh();
        Fake.files[SettingsFile] = c.file;
        RunShell(nullptr);
        EXPECT_EQ(FakeCallsStartingWith("CreateMainWindow"), Calls{c.window}) << c.file;
    }
}
