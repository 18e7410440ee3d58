// The overlay window on Windows: its class and creation, the window procedure,
// the notification-area icon, the timers and the window operations that the
// core asks for.
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

#include "app/dpi_win.h"
#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "app/startup.h"
#include "common/wide_win.h"
#include "settings/settings.h"
#include "webview/webview_win.h"

namespace {

// The icon record lives for the whole run: the balloon modifies it and the
// end of the run deletes the icon with it.
NOTIFYICONDATAW TrayIcon{};

// The size of the full record, which the shell expects from this program.
constexpr DWORD TrayIconRecordSize = 976;
static_assert(sizeof(NOTIFYICONDATAW) == TrayIconRecordSize);

// Explorer broadcasts this registered message whenever the taskbar comes up:
// after a restart of Explorer, which drops every icon, and at log-on, when an
// icon added before the taskbar existed has failed. Zero until registered.
UINT TaskbarCreatedMessage = 0;

// The installer's request to end the run (EndRunMessageName). Zero until
// registered, and if registration fails: no message is ever taken for it.
UINT EndRunMessage = 0;

HWND Window() { return static_cast<HWND>(MainWindow); }

// Copies text into a fixed field, cut to fit with its terminating zero.
template <size_t N>
void CopyLimited(wchar_t (&field)[N], const std::u16string& text) {
    const size_t units = std::min(text.size(), N - 1);
    std::copy_n(reinterpret_cast<const wchar_t*>(text.data()), units, field);
    field[units] = L'\0';
}

// Adds the icon again, from the record kept for the run. A failure leaves the
// flag as it was: the icon may still be there, and deleting it at the end is
// harmless either way.
void AddTrayIconAgain() {
    if (TrayIcon.cbSize == 0) return;  // not filled yet: AddTrayIcon comes
    if (Shell_NotifyIconW(NIM_ADD, &TrayIcon)) TrayIconAdded = true;
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TaskbarCreatedMessage && message != 0) {
        AddTrayIconAgain();
        return 0;
    }
    if (message == EndRunMessage && message != 0) {
        if (hwnd == Window()) OnEndRunRequested();
        return 0;
    }
    switch (message) {
    case WM_DESTROY:
        OnMainWindowDestroyed();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;  // the overlay never holds up a log-off or a shutdown
    case WM_ENDSESSION:
        // Windows may end the process once this returns, with no WM_DESTROY.
        OnSessionEnd(wParam != FALSE);
        return 0;
    case WM_SIZE:
        FitWebViewToWindow();
        return 0;
    case WM_CLOSE:
        HideOverlay();  // closing only sends the overlay to the tray
        return 0;
    case WM_TIMER:
        if (OnMainWindowTimer(static_cast<uint32_t>(wParam)) || OnWebViewTimer(static_cast<uint32_t>(wParam)))
            return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_EXITSIZEMOVE:
        SaveSettings();
        return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_TRAYICON:
        // Added without NIM_SETVERSION: the low word is the mouse message.
        OnTrayIconEvent(LOWORD(lParam));
        return 0;
    case WM_RECREATE_WEBVIEW:
        // The session's end takes the browser process too: no new one then.
        if (!SessionEnded) RecreateWebView();
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterMainWindowClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = static_cast<HINSTANCE>(AppInstance);
    windowClass.hIcon = LoadIconW(static_cast<HINSTANCE>(AppInstance), MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = Wide(WindowClassName);
    RegisterClassW(&windowClass);
    TaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    EndRunMessage = RegisterWindowMessageW(Wide(EndRunMessageName));
}

void SetRoundedCorners() {
    const DWORD preference = 2;  // DWMWCP_ROUND
    DwmSetWindowAttribute(Window(), 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &preference,
                          sizeof(preference));
}

}  // namespace

// --- Start-up and the end of the run ---------------------------------------------

void PrepareWindowSystem() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the web view needs an STA
    RegisterMainWindowClass();
}

void EndWindowSystem() { CoUninitialize(); }

bool CreateMainWindow(int32_t x, int32_t y) {
    const DWORD exStyle = WS_EX_LAYERED | (ShellSettings.topmost ? WS_EX_TOPMOST : 0);
    HWND window = CreateWindowExW(exStyle, Wide(WindowClassName), Wide(AppName), WS_POPUP, x, y,
                                  WindowWidth96, InitialWindowHeight, nullptr, nullptr,
                                  static_cast<HINSTANCE>(AppInstance), nullptr);
    MainWindow = window;
    if (window == nullptr) return false;
    SetRoundedCorners();
    return true;
}

// A program without a console has nowhere to say it; the next start finds
// the file as the last successful save left it.
void ReportSettingsNotSaved() {}

void RunMessageLoop() {
    // Ends with WM_QUIT, which only WM_DESTROY of MainWindow posts.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void AddTrayIcon() {
    TrayIcon = NOTIFYICONDATAW{};
    TrayIcon.cbSize = TrayIconRecordSize;
    TrayIcon.hWnd = Window();
    TrayIcon.uID = 1;
    TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIcon.uCallbackMessage = WM_TRAYICON;
    TrayIcon.hIcon = static_cast<HICON>(LoadImageW(static_cast<HINSTANCE>(AppInstance),
                                                   MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16,
                                                   LR_DEFAULTCOLOR));
    if (TrayIcon.hIcon == nullptr) TrayIcon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    CopyLimited(TrayIcon.szTip, AppName);
    TrayIconAdded = Shell_NotifyIconW(NIM_ADD, &TrayIcon) == TRUE;
}

// --- Window ----------------------------------------------------------------------

bool GetMainWindowRect(WindowRect& rect) {
    RECT r{};
    if (!GetWindowRect(Window(), &r)) return false;
    rect = {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
            static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
    return true;
}

void ApplyOpacity() {
    SetLayeredWindowAttributes(Window(), 0, OpacityAlpha(ShellSettings.opacity), LWA_ALPHA);
}

void ApplyTopmost() {
    SetWindowPos(Window(), ShellSettings.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ShowMainWindow() { ShowWindow(Window(), SW_SHOWNOACTIVATE); }

void HideMainWindow() { ShowWindow(Window(), SW_HIDE); }

bool IsMainWindowVisible() { return IsWindowVisible(Window()) != FALSE; }

uint32_t MainWindowDpi() { return WindowDpi(Window()); }

void ResizeMainWindow(int32_t width, int32_t height) {
    SetWindowPos(Window(), nullptr, 0, 0, width, height,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
}

void BeginWindowDrag() {
    // The page's message comes after its mousedown; a click that is already
    // over must not leave the window in the system's move loop, following
    // the cursor until the next click. GetAsyncKeyState reads the physical
    // buttons: the primary one is the right one when they are swapped.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (GetAsyncKeyState(primary) >= 0) return;
    ReleaseCapture();
    // Returns when the system's move loop has ended (button released).
    SendMessageW(Window(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void DestroyMainWindow() { DestroyWindow(Window()); }

WindowRect PrimaryWorkArea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
            static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}

void QuitMessageLoop() { PostQuitMessage(0); }

// --- Notification-area icon --------------------------------------------------------

void ShowTrayBalloon(const std::u16string& title, const std::u16string& text) {
    TrayIcon.uFlags |= NIF_INFO;
    CopyLimited(TrayIcon.szInfoTitle, title);
    CopyLimited(TrayIcon.szInfo, text);
    TrayIcon.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &TrayIcon);
    // Later modifications of the icon must not show the balloon again.
    TrayIcon.uFlags &= ~static_cast<UINT>(NIF_INFO);
}

void RemoveTrayIcon() { Shell_NotifyIconW(NIM_DELETE, &TrayIcon); }

int ShowTrayMenu(bool& windowWasVisible) {
    POINT cursor{};
    GetCursorPos(&cursor);
    HMENU menu = CreatePopupMenu();
    windowWasVisible = IsMainWindowVisible();
    const std::u16string toggle = TrayToggleLabel(windowWasVisible);
    AppendMenuW(menu, MF_STRING, IDM_TOGGLE_OVERLAY, Wide(toggle));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_QUIT, L"Quit");
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(Window());
    const int choice = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY,
                                                       cursor.x, cursor.y, 0, Window(), nullptr));
    DestroyMenu(menu);
    return choice;
}

// --- Timers --------------------------------------------------------------------------

void StartTimer(uint32_t id, uint32_t milliseconds) {
    SetTimer(Window(), id, milliseconds, nullptr);
}

void StopTimer(uint32_t id) { KillTimer(Window(), id); }
