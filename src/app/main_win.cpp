// The Windows entry point: the start-up sequence, the message loop and the
// shutdown that follows it.
#include <windows.h>
#include <objbase.h>

#include "app/dpi_win.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "app/window_win.h"
#include "audio/keepalive.h"
#include "net/discovery.h"
#include "net/update.h"
#include "ptt/ptt.h"
#include "settings/settings.h"
#include "webview/webview_win.h"

namespace {

// Another instance owns the mutex: bring its window forward and end.
void ShowFirstInstance() {
    HWND other = FindWindowW(reinterpret_cast<const wchar_t*>(WindowClassName), nullptr);
    if (other == nullptr) return;  // not created yet, or already ending
    ShowWindow(other, SW_SHOWNOACTIVATE);
    SetForegroundWindow(other);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLineText, int) {
    const auto* commandLine = reinterpret_cast<const char16_t*>(commandLineText);

    AppInstance = instance;
    EnablePerMonitorDpiAwareness();

    // A null mutex is no error: this run goes on without the protection.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(InstanceMutexName));
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowFirstInstance();
        return 0;
    }
    InstanceMutex = mutex;

    DiscoverServer();
    SettlePageUrl(commandLine);
    // A page on this machine is a development run: it is never updated.
    if (OverrideOrigin.empty() && CheckForUpdate(InstanceMutex, commandLine)) return 0;

    LoadSettings();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the web view needs an STA

    RegisterMainWindowClass();
    int32_t x = ShellSettings.win_x;
    int32_t y = ShellSettings.win_y;
    RestoreWindowPosition(x, y);
    if (!CreateMainWindow(x, y, ShellSettings.topmost)) return 1;
    SetRoundedCorners();
    ApplyOpacity();
    ShowMainWindow();  // without the focus: the game keeps it
    AddTrayIcon();
    InstallHooks();
    StartTimer(TIMER_PTT_POLL, TIMER_PTT_POLL_MS);
    StartTimer(TIMER_HOOK_REFRESH, TIMER_HOOK_REFRESH_MS);
    StartAudioKeepAlive();
    CreateWebView();

    // Ends with WM_QUIT, which only WM_DESTROY of MainWindow posts.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    StopAudioKeepAlive();
    CloseWebViewController();
    CoUninitialize();
    if (InstanceMutex != nullptr) {
        CloseHandle(static_cast<HANDLE>(InstanceMutex));
        InstanceMutex = nullptr;
    }
    return 0;
}
