// The Windows floors of the benchmarks, run under Wine beside the program.
// Every stamp is QueryPerformanceCounter, the clock the stand-in runtime
// stamps its posts with.
//   bench_win window [hidden]  a bare window and its message loop
//   bench_win hook             a minimal low-level keyboard hook; prints
//                              "d QPC" / "u QPC" for each F8 it sees
//   bench_win send             reads "down" / "up" lines, sends F8 with
//                              SendInput and prints the QPC taken just before
// All print "freq F" first: the counter's ticks per second.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr WPARAM VkF8 = 0x77;
constexpr UINT WM_APP_STAMP = WM_APP + 1;
DWORD HookThread = 0;

long long Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void PrintFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::printf("freq %lld\n", frequency.QuadPart);
    std::fflush(stdout);
}

int RunWindow(bool hidden) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BenchBareWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"bench", WS_POPUP, 0, 0, 460, 210, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    if (!hidden) ShowWindow(window, SW_SHOWNOACTIVATE);
    PrintFrequency();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

// Stamps first, prints later: the hook returns at once, as a good one must.
LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM event) {
    if (code == HC_ACTION && reinterpret_cast<const KBDLLHOOKSTRUCT*>(event)->vkCode == VkF8) {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        PostThreadMessageW(HookThread, WM_APP_STAMP, down, static_cast<LPARAM>(Now()));
    }
    return CallNextHookEx(nullptr, code, message, event);
}

int RunHook() {
    HookThread = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before the first post
    if (!SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleW(nullptr), 0)) return 1;
    PrintFrequency();
    std::puts("ready");
    std::fflush(stdout);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP_STAMP) {
            std::printf("%c %lld\n", message.wParam ? 'd' : 'u', static_cast<long long>(message.lParam));
            std::fflush(stdout);
        }
    }
    return 0;
}

int RunSend() {
    PrintFrequency();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const bool down = std::strncmp(line, "down", 4) == 0;
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VkF8;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VkF8, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        const long long sent = Now();
        const UINT accepted = SendInput(1, &input, sizeof input);
        std::printf("%lld %u\n", sent, accepted);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wcscmp(argv[1], L"window") == 0)
        return RunWindow(argc > 2 && std::wcscmp(argv[2], L"hidden") == 0);
    if (argc == 2 && std::wcscmp(argv[1], L"hook") == 0) return RunHook();
    if (argc == 2 && std::wcscmp(argv[1], L"send") == 0) return RunSend();
    std::fputs("usage: bench_win window [hidden] | hook | send\n", stderr);
    return 2;
}
