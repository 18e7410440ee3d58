#include "app/lifecycle.h"

#include "app/platform.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "audio/keepalive.h"
#include "net/discovery.h"
#include "ptt/ptt.h"
#include "settings/settings.h"
#include "settings/settings_writer.h"

bool StartShell(const char16_t* commandLine, int& exitCode) {
    exitCode = 0;
    if (HandOverToRunningInstance()) return false;

    // Network work happens here only, before any window exists.
    DiscoverServer();
    SettlePageUrl(commandLine);
    // A page on this machine is a development run: it is never updated.
    if (OverrideOrigin.empty() && TakeUpdate(commandLine)) return false;

    LoadSettings();
    PrepareWindowSystem();
    int32_t x = ShellSettings.win_x;
    int32_t y = ShellSettings.win_y;
    RestoreWindowPosition(x, y);
    if (!CreateMainWindow(x, y)) {
        exitCode = 1;
        return false;
    }
    ApplyOpacity();
    ShowMainWindow();  // without the focus: the game keeps it
    AddTrayIcon();
    InstallHooks();
    StartDesktopShortcut();
    StartTimer(TIMER_PTT_POLL, TIMER_PTT_POLL_MS);
    StartTimer(TIMER_HOOK_REFRESH, TIMER_HOOK_REFRESH_MS);
    StartAudioKeepAlive();
    CreateWebView();
    return true;
}

void EndShell() {
    // The window's end (OnMainWindowDestroyed) has already saved the
    // settings, removed the icon and the hooks and shut Steam down; its save
    // is on disk before anything else goes.
    if (!FinishSettingsWrites()) ReportSettingsNotSaved();
    StopAudioKeepAlive();
    CloseWebView();
    EndWindowSystem();
    ReleaseSingleInstance();
}

int RunShell(const char16_t* commandLine) {
    int exitCode = 0;
    if (!StartShell(commandLine, exitCode)) return exitCode;
    RunMessageLoop();
    EndShell();
    return 0;
}
