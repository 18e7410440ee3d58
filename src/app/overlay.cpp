#include "app/overlay.h"

#include "app/platform.h"
#include "app/shell_state.h"
#include "ptt/ptt.h"
#include "settings/settings.h"
#include "settings/settings_writer.h"
#include "steam/steam.h"

namespace {

void SaveFinalSettings() {
    SaveSettings();  // the window still exists: its last position is written
    FinalSettingsSaved = true;  // a later save would write no position
}

// What the run holds of the desktop and of Steam, then the loop's end.
void ReleaseRunAndEndLoop() {
    if (TrayIconAdded) {
        RemoveTrayIcon();
        TrayIconAdded = false;
    }
    ShutdownSteam();
    RemoveHooks();
    QuitMessageLoop();
}

void ToggleOverlay(bool visible) {
    if (visible)
        HideOverlay();
    else
        ShowOverlay();
}

}  // namespace

void ShowTrayNotice() {
    if (TrayNoticeShown) return;
    // Marked first: without an icon the balloon fails, and it is not retried.
    TrayNoticeShown = true;
    ShowTrayBalloon(u"Still running", u"The voice overlay keeps running in the tray. Push to talk stays active.");
}

void HideOverlay() {
    HideMainWindow();
    ShowTrayNotice();
}

void ShowOverlay() {
    ShowMainWindow();
    ApplyTopmost();
}

std::u16string TrayToggleLabel(bool windowVisible) {
    return windowVisible ? u"Hide the overlay" : u"Show the overlay";
}

void OnTrayIconEvent(uint32_t mouseMessage) {
    if (mouseMessage == TRAY_LBUTTONUP) {
        ToggleOverlay(IsMainWindowVisible());
    } else if (mouseMessage == TRAY_RBUTTONUP) {
        // The label offered what was true when the menu opened; act on that.
        bool wasVisible = false;
        const int choice = ShowTrayMenu(wasVisible);
        OnTrayMenuChoice(choice, wasVisible);
    }
}

void OnTrayMenuChoice(int choice, bool windowWasVisible) {
    if (choice == IDM_TOGGLE_OVERLAY)
        ToggleOverlay(windowWasVisible);
    else if (choice == IDM_QUIT)
        DestroyMainWindow();
}

bool OnMainWindowTimer(uint32_t id) {
    switch (id) {
        case TIMER_STEAM_RELEASE: OnSteamReleaseTimer(); return true;
        case TIMER_PTT_POLL: PollPttKey(); return true;
        case TIMER_HOOK_REFRESH: RefreshHooks(); return true;
        default: return false;
    }
}

void OnEndRunRequested() { DestroyMainWindow(); }

void OnMainWindowDestroyed() {
    SaveFinalSettings();
    ReleaseRunAndEndLoop();
}

void WriteFinalSettingsNow() {
    SaveFinalSettings();
    if (!FinishSettingsWrites()) ReportSettingsNotSaved();
}

void OnSessionEnd(bool ending) {
    if (!ending || SessionEnded) return;
    SessionEnded = true;
    // The disk first: the system gives the session's end a few seconds only.
    WriteFinalSettingsNow();
    ReleaseRunAndEndLoop();
}
