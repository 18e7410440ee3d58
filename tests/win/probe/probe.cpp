// What the smoke tests can only see from inside the prefix: the overlay
// window's state (one JSON line on stdout), and a stand-in default browser
// that records the addresses handed to it.
//   probe window             the window of class QuarrystoneVoiceOverlay
//   probe move X Y           moves that window's top-left corner to X, Y
//   probe dismiss            reads an open message box (JSON line) and presses its OK
//   probe open-url LOG URL   appends URL to the file LOG (the arguments that
//                            follow, tab-separated, when it came as several)
//   probe post MSG W L       posts a message to that window
//   probe send MSG W L       sends it one and reports its result
//   probe end-session [kill] ends the session as Windows does for that window:
//                            WM_QUERYENDSESSION, then WM_ENDSESSION with its
//                            answer; with kill, the process is then ended at
//                            once, as Windows may end it (no WM_DESTROY)
//   probe dpi L T R B        sends it WM_DPICHANGED suggesting that rectangle
//   probe menu               whether the tray menu (class #32768) is open
//   probe post-menu MSG W L  posts a message to the open menu
//   probe hold-focus SECONDS a window of the probe's own that takes the
//                            foreground and stays until closed or timed out
//   probe foreground         the class of the foreground window
//   probe tray-icon [HWND]   whether the shell holds the overlay's icon (id 1);
//                            with HWND, that of the window once so named
//   probe balloon            whether a balloon is on screen
//   probe moving             whether the window is in the system's move loop
//   probe dismiss-balloon    takes the overlay icon's balloon away
//   probe remove-tray-icon   deletes that icon, as a restart of the shell does
//   probe post-registered NAME W L
//                            posts the registered message NAME to the window
//   probe dpi-awareness      the window's DPI and its DPI awareness (0 unaware,
//                            1 system, 2 per monitor; -1 where this system
//                            can't tell), both asked of the window itself
//   probe stand-in-tray SECONDS
//                            a window of the shell tray's class that refuses
//                            every icon, in front of the real one, for that
//                            long (or until closed); prints a line once up
//   probe input EVENT...     sends input through SendInput, one event each:
//                            down:VK up:VK (keys), xdown:N xup:N (X buttons),
//                            ldown lup (left button), pause:MS (a
//                            sleep between two events), move:X:Y (the
//                            pointer to that point of the screen)
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "probe_files.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

int ReportWindow() {
    HWND window = FindWindowW(L"QuarrystoneVoiceOverlay", nullptr);
    if (!window) {
        std::printf("{\"found\":false}\n");
        return 0;
    }
    RECT rect = {};
    GetWindowRect(window, &rect);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    const BOOL layered = GetLayeredWindowAttributes(window, &key, &alpha, &flags);
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    std::printf(
        "{\"found\":true,\"visible\":%s,\"layered\":%s,\"topmost\":%s,\"popup\":%s,\"attributes\":%s,"
        "\"alpha\":%u,\"alphaFlag\":%s,\"left\":%ld,\"top\":%ld,\"width\":%ld,\"height\":%ld,\"title\":\"%s\","
        "\"handle\":%llu}\n",
        IsWindowVisible(window) ? "true" : "false", (exStyle & WS_EX_LAYERED) ? "true" : "false",
        (exStyle & WS_EX_TOPMOST) ? "true" : "false", (style & WS_POPUP) ? "true" : "false",
        layered ? "true" : "false", static_cast<unsigned>(alpha), (flags & LWA_ALPHA) ? "true" : "false", rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, Utf8(title).c_str(),
        static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return 0;
}

int MoveWindowTo(int x, int y) {
    HWND window = FindWindowW(L"QuarrystoneVoiceOverlay", nullptr);
    if (!window) return 1;
    return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

int DismissMessageBox() {
    HWND box = FindWindowW(L"#32770", nullptr);
    if (!box) {
        std::printf("{\"found\":false}\n");
        return 0;
    }
    wchar_t caption[256] = {};
    wchar_t text[1024] = {};
    GetWindowTextW(box, caption, 256);
    GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message's static control
    std::printf("{\"found\":true,\"caption\":\"%s\",\"text\":\"%s\"}\n", Utf8(caption).c_str(), Utf8(text).c_str());
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

int RecordUrl(const wchar_t* log, int count, wchar_t** arguments) {
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    std::string line;
    for (int i = 0; i < count; ++i) line += (i ? "\t" : "") + Utf8(arguments[i]);
    line += "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

UINT_PTR Number(const wchar_t* text) { return static_cast<UINT_PTR>(std::wcstoull(text, nullptr, 0)); }

HWND Overlay() { return FindWindowW(L"QuarrystoneVoiceOverlay", nullptr); }

int PostToWindow(HWND window, const wchar_t* message, const wchar_t* wParam, const wchar_t* lParam) {
    if (!window) return 1;
    return PostMessageW(window, static_cast<UINT>(Number(message)), Number(wParam),
                        static_cast<LPARAM>(Number(lParam)))
               ? 0
               : 1;
}

int SendToWindow(HWND window, const wchar_t* message, const wchar_t* wParam, const wchar_t* lParam) {
    if (!window) return 1;
    const LRESULT result = SendMessageW(window, static_cast<UINT>(Number(message)), Number(wParam),
                                        static_cast<LPARAM>(Number(lParam)));
    std::printf("{\"result\":%lld}\n", static_cast<long long>(result));
    return 0;
}

int EndSession(bool kill) {
    HWND window = Overlay();
    if (!window) return 1;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = kill ? OpenProcess(PROCESS_TERMINATE, FALSE, processId) : nullptr;
    if (kill && !process) return 1;
    const LRESULT agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(window, WM_ENDSESSION, agreed ? TRUE : FALSE, ENDSESSION_LOGOFF);
    if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    std::printf("{\"agreed\":%s}\n", agreed ? "true" : "false");
    return 0;
}

// WM_DPICHANGED carries a pointer that the system does not carry across
// processes, so the rectangle is written into the program's own memory.
int SendDpiChanged(LONG left, LONG top, LONG right, LONG bottom) {
    HWND window = Overlay();
    if (!window) return 1;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process) return 1;
    const RECT suggested = {left, top, right, bottom};
    void* remote = VirtualAllocEx(process, nullptr, sizeof(suggested), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    int result = 1;
    if (remote && WriteProcessMemory(process, remote, &suggested, sizeof(suggested), nullptr)) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(remote),
                                SMTO_ABORTIFHUNG, 10000, &answer))
            result = 0;
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return result;
}

// The icon record that names the overlay's icon: window and id 1. A
// modification that changes nothing succeeds only while the icon exists.
NOTIFYICONDATAW OverlayIcon(HWND window) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return icon;
}

int ReportTrayIcon(HWND window) {
    NOTIFYICONDATAW icon = OverlayIcon(window);
    const bool present = window && Shell_NotifyIconW(NIM_MODIFY, &icon);
    std::printf("{\"present\":%s}\n", present ? "true" : "false");
    return 0;
}

// Functions newer than the oldest supported Windows, taken at run time.
template <typename Function>
Function User32Function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int ReportDpiAwareness() {
    HWND window = Overlay();
    if (!window) return 1;
    using GetDpi = UINT(WINAPI*)(HWND);
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto dpi = User32Function<GetDpi>("GetDpiForWindow");
    const auto context = User32Function<GetContext>("GetWindowDpiAwarenessContext");
    const auto awareness = User32Function<GetAwareness>("GetAwarenessFromDpiAwarenessContext");
    const int value = context && awareness ? static_cast<int>(awareness(context(window))) : -1;
    std::printf("{\"dpi\":%u,\"awareness\":%d}\n", dpi ? dpi(window) : 0u, value);
    return 0;
}

// The shell finds its tray by the class name: the first such window takes
// every icon message, and this one answers each with a refusal.
LRESULT CALLBACK RefusingTrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
}

int StandInTray(UINT seconds) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RefusingTrayProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Shell_TrayWnd";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    SetTimer(window, 1, seconds * 1000, nullptr);
    std::printf("{\"tray\":%llu}\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER || (message.hwnd == window && message.message == WM_CLOSE)) break;
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}

int RemoveTrayIcon() {
    HWND window = Overlay();
    NOTIFYICONDATAW icon = OverlayIcon(window);
    return window && Shell_NotifyIconW(NIM_DELETE, &icon) ? 0 : 1;
}

// A balloon on screen: the shell shows it as a visible balloon tooltip.
BOOL CALLBACK FindBalloon(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, L"tooltips_class32") == 0 && IsWindowVisible(window) &&
        (GetWindowLongPtrW(window, GWL_STYLE) & TTS_BALLOON)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

int ReportBalloon() {
    bool found = false;
    EnumWindows(FindBalloon, reinterpret_cast<LPARAM>(&found));
    std::printf("{\"visible\":%s}\n", found ? "true" : "false");
    return 0;
}

// Takes the overlay's balloon away, as a click on it does: a balloon with no
// text.
int DismissBalloon() {
    HWND window = Overlay();
    NOTIFYICONDATAW icon = OverlayIcon(window);
    icon.uFlags = NIF_INFO;
    return window && Shell_NotifyIconW(NIM_MODIFY, &icon) ? 0 : 1;
}

// Whether the overlay's thread is in the system's move or size loop.
int ReportMoving() {
    HWND window = Overlay();
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    const bool moving = window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
                        (info.flags & GUI_INMOVESIZE);
    std::printf("{\"moving\":%s}\n", moving ? "true" : "false");
    return 0;
}

HWND OpenMenu() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

int ReportMenu() {
    std::printf("{\"found\":%s}\n", OpenMenu() ? "true" : "false");
    return 0;
}

LRESULT CALLBACK FocusWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || (message == WM_TIMER && wParam == 1)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int HoldFocus(UINT seconds) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = FocusWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OverlayProbeFocus";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"OverlayProbeFocus", L"probe", WS_OVERLAPPEDWINDOW, 600, 500, 300, 200,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetTimer(window, 1, seconds * 1000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

int ReportForeground() {
    wchar_t name[128] = {};
    HWND window = GetForegroundWindow();
    if (window) GetClassNameW(window, name, 128);
    std::printf("{\"class\":%s}\n", window ? Quoted(Utf8(name)).c_str() : "null");
    return 0;
}

int SendEvents(int count, wchar_t** events) {
    struct Step {
        INPUT input;
        DWORD pauseMs;  // a pause instead of an input when not 0
    };
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        const std::wstring event = events[i];
        INPUT input = {};
        if (event.rfind(L"pause:", 0) == 0) {
            steps.push_back({input, static_cast<DWORD>(Number(event.c_str() + 6))});
            continue;
        }
        if (event.rfind(L"down:", 0) == 0 || event.rfind(L"up:", 0) == 0) {
            const bool down = event[0] == L'd';
            const WORD key = static_cast<WORD>(Number(event.c_str() + (down ? 5 : 3)));
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
            input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        } else if (event.rfind(L"xdown:", 0) == 0 || event.rfind(L"xup:", 0) == 0) {
            const bool down = event[1] == L'd';
            input.type = INPUT_MOUSE;
            input.mi.mouseData = static_cast<DWORD>(Number(event.c_str() + (down ? 6 : 4)));
            input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        } else if (event.rfind(L"move:", 0) == 0) {
            // move:X:Y to that point of the primary screen, in pixels
            const size_t colon = event.find(L':', 5);
            if (colon == std::wstring::npos) return 2;
            const long x = std::wcstol(event.c_str() + 5, nullptr, 10);
            const long y = std::wcstol(event.c_str() + colon + 1, nullptr, 10);
            input.type = INPUT_MOUSE;
            input.mi.dx = static_cast<LONG>((x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
            input.mi.dy = static_cast<LONG>((y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        } else if (event == L"ldown" || event == L"lup") {
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = event == L"ldown" ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        } else {
            return 2;
        }
        steps.push_back({input, 0});
    }
    // One event a call: each then reaches the hooks on its own.
    for (Step& step : steps) {
        if (step.pauseMs != 0)
            Sleep(step.pauseMs);
        else if (SendInput(1, &step.input, sizeof(INPUT)) != 1)
            return 1;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"window") == 0) return ReportWindow();
    if (argc == 2 && std::wcscmp(argv[1], L"dismiss") == 0) return DismissMessageBox();
    if (argc == 4 && std::wcscmp(argv[1], L"move") == 0) return MoveWindowTo(_wtoi(argv[2]), _wtoi(argv[3]));
    if (argc >= 4 && std::wcscmp(argv[1], L"open-url") == 0) return RecordUrl(argv[2], argc - 3, argv + 3);
    if (argc == 5 && std::wcscmp(argv[1], L"post") == 0) return PostToWindow(Overlay(), argv[2], argv[3], argv[4]);
    if (argc == 5 && std::wcscmp(argv[1], L"send") == 0) return SendToWindow(Overlay(), argv[2], argv[3], argv[4]);
    if (argc >= 2 && argc <= 3 && std::wcscmp(argv[1], L"end-session") == 0)
        return EndSession(argc == 3 && std::wcscmp(argv[2], L"kill") == 0);
    if (argc == 6 && std::wcscmp(argv[1], L"dpi") == 0)
        return SendDpiChanged(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
    if (argc == 2 && std::wcscmp(argv[1], L"menu") == 0) return ReportMenu();
    if (argc == 5 && std::wcscmp(argv[1], L"post-menu") == 0)
        return PostToWindow(OpenMenu(), argv[2], argv[3], argv[4]);
    if (argc == 3 && std::wcscmp(argv[1], L"hold-focus") == 0) return HoldFocus(static_cast<UINT>(_wtoi(argv[2])));
    if (argc == 2 && std::wcscmp(argv[1], L"foreground") == 0) return ReportForeground();
    if (argc == 2 && std::wcscmp(argv[1], L"tray-icon") == 0) return ReportTrayIcon(Overlay());
    if (argc == 3 && std::wcscmp(argv[1], L"tray-icon") == 0)
        return ReportTrayIcon(reinterpret_cast<HWND>(Number(argv[2])));
    if (argc == 2 && std::wcscmp(argv[1], L"balloon") == 0) return ReportBalloon();
    if (argc == 2 && std::wcscmp(argv[1], L"moving") == 0) return ReportMoving();
    if (argc == 2 && std::wcscmp(argv[1], L"dismiss-balloon") == 0) return DismissBalloon();
    if (argc == 2 && std::wcscmp(argv[1], L"remove-tray-icon") == 0) return RemoveTrayIcon();
    if (argc == 2 && std::wcscmp(argv[1], L"dpi-awareness") == 0) return ReportDpiAwareness();
    if (argc == 3 && std::wcscmp(argv[1], L"stand-in-tray") == 0)
        return StandInTray(static_cast<UINT>(_wtoi(argv[2])));
    if (argc == 5 && std::wcscmp(argv[1], L"post-registered") == 0) {
        const UINT message = RegisterWindowMessageW(argv[2]);
        return message ? PostToWindow(Overlay(), std::to_wstring(message).c_str(), argv[3], argv[4]) : 1;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"input") == 0) return SendEvents(argc - 2, argv + 2);
    if (argc == 2 && std::wcscmp(argv[1], L"work-area") == 0) return ReportWorkArea();
    if (argc == 3 && std::wcscmp(argv[1], L"watch-windows") == 0) return WatchWindows(argv[2]);
    if (argc == 4 && std::wcscmp(argv[1], L"hold-file") == 0) return HoldFile(argv[2], argv[3]);
    if (argc == 4 && std::wcscmp(argv[1], L"hold-instance") == 0)
        return HoldInstance(std::wcscmp(argv[2], L"window") == 0, argv[3]);
    std::fprintf(stderr, "usage: probe window | move X Y | dismiss | open-url LOG URL | post MSG W L | dpi L T R B |"
                         " menu | post-menu MSG W L | hold-focus SECONDS | foreground | tray-icon [HWND] | remove-tray-icon | dpi-awareness | stand-in-tray SECONDS |"
                         " balloon | moving | dismiss-balloon | post-registered NAME W L | input EVENT... | work-area |"
                         " watch-windows STOP | hold-file PATH STOP | hold-instance window|mutex STOP\n");
    return 2;
}
