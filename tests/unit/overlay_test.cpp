/*
 * Calls the overlay's event handlers directly, without a message loop, and checks the platform
 * calls they make and the shared state they leave, such as MainWindow, TrayIconAdded and the hook
 * handles. Setting up hooks or the Steam library is logged too, so tests clear the log before the
 * event they measure. The session-end test reads the log of both threads, because there the order
 * between the disk write and the releases matters.
 */
#include <string>

#include "app/overlay.h"
#include "bridge/shell_protocol.h"
#include "app/shell_state.h"
#include "ptt/ptt.h"
#include "settings/settings.h"
#include "shell_test.h"
#include "steam/steam.h"

namespace {

// The title comes before the text, as the fake logs them; a change of wording in the balloon must
// be made here too.
const std::string Balloon =
    "ShowTrayBalloon(Still running, The voice overlay keeps running in the tray. Push to talk stays active.)";
// These are WM_LBUTTONUP and WM_RBUTTONUP. The tray acts on the release of a button, so the press,
// 0x0201, has a row that expects no calls.
constexpr uint32_t LeftButtonUp = 0x0202;
constexpr uint32_t RightButtonUp = 0x0205;

// Only its address matters: it serves as a window handle that isn't null.
int FakeWindow;

class Overlay : public ShellTest {
protected:
    void Prepare() override { MainWindow = &FakeWindow; }
};

}  // namespace

// The first hide sets TrayNoticeShown, which silences both the second hide and the direct
// ShowTrayNotice().
TEST_F(Overlay, TheNoticeComesWithTheFirstHideOnly) {
    HideOverlay();
    HideOverlay();
    ShowTrayNotice();
    EXPECT_EQ(Fake.calls, (Calls{"HideMainWindow", Balloon, "HideMainWindow"}));
    EXPECT_TRUE(TrayNoticeShown);
}

TEST_F(Overlay, TrayClicksAndMenu) {
    static const struct {
        const char* what;
        uint32_t message;
        bool visible;
        // The command the menu returns: 10 is IDM_TOGGLE_OVERLAY, 11 is IDM_QUIT and 0 means it
        // was closed without a choice.
        int choice;
        // Showing the window applies this setting again, so turning it off must give
        // ApplyTopmost(0) and not leave the call out.
        bool topmost;
        Calls calls;
    } cases[] = {
        {"left click while visible", LeftButtonUp, true, 0, true, {"IsMainWindowVisible", "HideMainWindow", Balloon}},
        {"left click while hidden", LeftButtonUp, false, 0, true, {"IsMainWindowVisible", "ShowMainWindow", "ApplyTopmost(1)"}},
        {"left click, not topmost", LeftButtonUp, false, 0, false,
         {"IsMainWindowVisible", "ShowMainWindow", "ApplyTopmost(0)"}},
        {"menu: hide", RightButtonUp, true, IDM_TOGGLE_OVERLAY, true,
         {"ShowTrayMenu(visible) -> 10", "HideMainWindow", Balloon}},
        {"menu: show", RightButtonUp, false, IDM_TOGGLE_OVERLAY, true,
         {"ShowTrayMenu(hidden) -> 10", "ShowMainWindow", "ApplyTopmost(1)"}},
        {"menu: quit", RightButtonUp, false, IDM_QUIT, true, {"ShowTrayMenu(hidden) -> 11", "DestroyMainWindow"}},
        {"menu dismissed", RightButtonUp, true, 0, true, {"ShowTrayMenu(visible) -> 0"}},
        {"other mouse message", 0x0201, true, 0, true, {}},
        {"mouse move", 0x0200, true, 0, true, {}},
    };
    for (const auto& c : cases) {
        // The notice has to be unshown again for each row, or the balloon would come only with the
        // first row that hides.
        Fresh();
        Fake.windowVisible = c.visible;
        Fake.trayMenuChoice = c.choice;
        ShellSettings.topmost = c.topmost;
        OnTrayIconEvent(c.message);
        EXPECT_EQ(Fake.calls, c.calls) << c.what;
    }
    EXPECT_EQ(TrayToggleLabel(true), u"Hide the overlay");
    EXPECT_EQ(TrayToggleLabel(false), u"Show the overlay");
}

// Hiding would leave the program running in the tray, so the request goes straight to
// DestroyMainWindow, whether the window is visible or not.
TEST_F(Overlay, AnotherProgramsEndRequestEndsTheRunAndNeverHides) {
    for (const bool visible : {true, false}) {
        Fresh();
        Fake.windowVisible = visible;
        OnEndRunRequested();
        EXPECT_EQ(Fake.calls, Calls{"DestroyMainWindow"}) << visible;
    }
}

TEST_F(Overlay, TimersGoToTheirOwners) {
    static const struct {
        uint32_t id;
        // True means the timer was recognised, even if its owner has nothing to do. The ids 8 and
        // 70 belong to no owner and must be left unhandled without a call.
        bool handled;
        Calls calls;
    } cases[] = {
        {TIMER_STEAM_RELEASE, true, {"StopTimer(7)"}},
        {TIMER_PTT_POLL, true, {"IsKeyDown(119)"}},
        {TIMER_HOOK_REFRESH, true, {}},  // no hook was ever installed
        {8, false, {}},
        {70, false, {}},
    };
    for (const auto& c : cases) {
        Fresh();
        EXPECT_EQ(OnMainWindowTimer(c.id), c.handled) << c.id;
        EXPECT_EQ(Fake.calls, c.calls) << c.id;
    }
    InstallHooks();
    // Without this the first installation would be counted together with the refresh.
    Fake.calls.clear();
    EXPECT_TRUE(OnMainWindowTimer(TIMER_HOOK_REFRESH));
    EXPECT_EQ(FakeCallsStartingWith("InstallKeyboardHook").size(), 1u);
}

TEST_F(Overlay, TheEndOfTheRunReleasesEverythingInOrder) {
    InstallFakeSteamLibrary();
    // Brings the library into use, so that there is something to release. SteamAPI_Shutdown is an
    // export of that library and has to run before UnloadLibrary.
    GetSteamTicket();
    InstallHooks();
    // Copied now, because the end of the run sets both globals to null while the log still names
    // the old handles.
    const PlatformHandle keyboard = KeyboardHook, mouse = MouseHook;
    TrayIconAdded = true;
    Fake.windowVisible = false;  // a hidden window still has its position saved
    Fake.calls.clear();
    OnMainWindowDestroyed();
    // The text is taken while the window exists (its position is checked
    // below); the writer puts it on disk.
    EXPECT_EQ(CallLog(), (Calls{"RemoveTrayIcon", "FindLibraryExport(SteamAPI_Shutdown) -> found",
                                "SteamAPI_Shutdown", "UnloadLibrary", "RemoveHook(" + HandleText(keyboard) + ")",
                                "RemoveHook(" + HandleText(mouse) + ")", "QuitMessageLoop", "SaveSettings"}));
    EXPECT_FALSE(TrayIconAdded);
    EXPECT_EQ(KeyboardHook, nullptr);
    EXPECT_EQ(MouseHook, nullptr);
    EXPECT_EQ(SteamModule, nullptr);
    // The newline belongs to the search: without it, 5200 would match as well.
    EXPECT_NE(Fake.files[u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt"].find("win_x=520\n"),
              std::string::npos);

    // Nothing held: only the save and the end of the loop.
    Fresh();
    // With no icon, hook or library held, the releases are skipped and not called with null
    // handles.
    OnMainWindowDestroyed();
    EXPECT_EQ(CallLog(), (Calls{"QuitMessageLoop", "SaveSettings"}));
}

TEST_F(Overlay, TheSessionsEndWritesTheFinalSaveBeforeReleasingAndReturning) {
    const std::u16string path = u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt";
    InstallFakeSteamLibrary();
    GetSteamTicket();
    InstallHooks();
    TrayIconAdded = true;
    ShellSettings.opacity = 55;
    SaveSettings();  // a change still being gathered when the session ends
    Fake.bothThreadsCalls.clear();
    OnSessionEnd(true);
    // On disk when it returns: the system may end the process right then.
    EXPECT_NE(Fake.files[path].find("opacity=55\nwin_x=520\n"), std::string::npos) << Fake.files[path];
    Calls order;
    // rfind(text, 0) == 0 asks whether the call begins with the text. ReportSettingsNotSaved is
    // let through although it isn't expected, so that a failed save would spoil the comparison.
    for (const auto& call : Fake.bothThreadsCalls)
        if (call.rfind("ReplaceFileDurably(", 0) == 0 || call == "RemoveTrayIcon" || call == "SteamAPI_Shutdown" ||
            call.rfind("RemoveHook(", 0) == 0 || call == "QuitMessageLoop" || call == "ReportSettingsNotSaved")
            order.push_back(call.substr(0, call.find('(')));
    // The two RemoveHook entries are the keyboard's and the mouse's.
    EXPECT_EQ(order, (Calls{"ReplaceFileDurably", "RemoveTrayIcon", "SteamAPI_Shutdown", "RemoveHook", "RemoveHook",
                            "QuitMessageLoop"}));
    EXPECT_TRUE(SessionEnded);

    // Nothing is saved or released twice afterwards.
    Fake.calls.clear();
    OnSessionEnd(true);
    HandleShellMessage(R"({"type":"shell/set-opacity","value":0.9})");
    EXPECT_TRUE(FakeCallsStartingWith("WriteWholeFile(").size() == 1);
    EXPECT_TRUE(FakeCallsStartingWith("RemoveTrayIcon").empty());
}

// As with WM_ENDSESSION, false means the session goes on after all. Both flags must stay unset and
// the icon must stay, since the run continues.
TEST_F(Overlay, ACancelledSessionEndChangesNothing) {
    TrayIconAdded = true;
    InstallHooks();
    Fake.calls.clear();
    OnSessionEnd(false);
    EXPECT_EQ(CallLog(), Calls{});
    EXPECT_FALSE(SessionEnded);
    EXPECT_FALSE(FinalSettingsSaved);
    EXPECT_TRUE(TrayIconAdded);
    // The run goes on: a change is saved as before.
    SaveSettings();
    EXPECT_EQ(CallLog(), Calls{"SaveSettings"});
}

// A save that fails must not hold up the end: it is reported once, and the loop is still told to
// quit once.
TEST_F(Overlay, AFinalSaveTheDiskRefusesIsSaidOnce) {
    FailFakeReplaces(-1);
    OnSessionEnd(true);
    EXPECT_EQ(FakeCallsStartingWith("ReportSettingsNotSaved").size(), 1u);
    EXPECT_EQ(FakeCallsStartingWith("QuitMessageLoop").size(), 1u);
}
