/*
 * Holds the process-wide state that start-up, window and tray code share as plain globals, with
 * one function that returns all of it to its starting values.
 */
#include "app/shell_state.h"

PlatformHandle AppInstance = nullptr;
PlatformHandle MainWindow = nullptr;
PlatformHandle InstanceMutex = nullptr;
PlatformHandle KeyboardHook = nullptr;
PlatformHandle MouseHook = nullptr;
PlatformHandle SteamModule = nullptr;
bool SteamInitialized = false;

std::u16string ServerHost;
std::u16string ServerBaseUrl;
std::u16string PageUrl;
std::u16string OverrideOrigin;

OverlaySettings ShellSettings;
bool PttCaptureActive = false;
bool PttHeld = false;
bool PttPollDisagreed = false;
bool PttHookEventSincePoll = false;
bool PttHeldByCommand = false;
bool TrayNoticeShown = false;
// On Linux AddTrayIcon sets this even when no tray runs yet and the icon is still awaited.
bool TrayIconAdded = false;
bool FinalSettingsSaved = false;
bool SessionEnded = false;
std::u16string SettingsFolder;
bool ErrorPageNavigationPending = false;
bool ErrorPageShown = false;
bool PageReturnPending = false;
int32_t PageReturns = 0;
int32_t RendererRecoveries = 0;
uint32_t RendererProbeAwaited = 0;
uint32_t RendererProbesSent = 0;

// Handles are only forgotten, not closed or freed, so they must be released before this runs. A
// global added above needs resetting here too, or its old value survives.
void ResetShellState() {
    AppInstance = MainWindow = InstanceMutex = nullptr;
    KeyboardHook = MouseHook = SteamModule = nullptr;
    SteamInitialized = false;
    ServerHost.clear();
    ServerBaseUrl.clear();
    PageUrl.clear();
    OverrideOrigin.clear();
    ShellSettings = OverlaySettings{};
    PttCaptureActive = PttHeld = TrayNoticeShown = TrayIconAdded = false;
    FinalSettingsSaved = SessionEnded = false;
    SettingsFolder.clear();
    PttPollDisagreed = PttHookEventSincePoll = PttHeldByCommand = false;
    ErrorPageNavigationPending = ErrorPageShown = PageReturnPending = false;
    PageReturns = RendererRecoveries = 0;
    RendererProbeAwaited = RendererProbesSent = 0;
}
