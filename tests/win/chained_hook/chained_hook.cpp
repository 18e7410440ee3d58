// Another program's low-level keyboard and mouse hooks, as voice and macro
// tools install them. Installed after the overlay's, they are called before
// its hooks, which only see what these pass on.
//   overlay_chained_hook SECONDS [RULE...]
// prints "ready" once both hooks are installed and ends after SECONDS.
// Rules, each for one virtual key (4, 5, 6: the middle and X buttons):
//   hide-down:VK, hide-up:VK
//                its presses (releases) reach the system, so the key state
//                changes, but not the hooks after this one
//   block:VK     its events are swallowed: no later hook sees them and the
//                key state does not change
//   work-after:MICROSECONDS
//                after the later hooks have returned, this hook stays busy
//                that long before it returns (the key state changes later)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>

namespace {

std::set<DWORD> HiddenPresses;
std::set<DWORD> HiddenReleases;
std::set<DWORD> Blocked;
LONGLONG WorkAfterMicroseconds = 0;

void StayBusy() {
    if (WorkAfterMicroseconds <= 0) return;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < WorkAfterMicroseconds);
}

// What the chain does with a press or release of this virtual key.
LRESULT Chain(DWORD virtualKey, bool press, int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && Blocked.count(virtualKey)) return 1;
    // Returning without calling the next hook lets the event go on to the
    // system but past every later hook.
    if (code == HC_ACTION && (press ? HiddenPresses : HiddenReleases).count(virtualKey)) return 0;
    const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
    StayBusy();
    return result;
}

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    const DWORD key = code == HC_ACTION ? reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode : 0;
    return Chain(key, wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN, code, wParam, lParam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
    DWORD key = 0;
    if (code == HC_ACTION) {
        if (wParam == WM_MBUTTONDOWN || wParam == WM_MBUTTONUP) key = VK_MBUTTON;
        if (wParam == WM_XBUTTONDOWN || wParam == WM_XBUTTONUP)
            key = HIWORD(reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam)->mouseData) == XBUTTON1 ? VK_XBUTTON1
                                                                                                : VK_XBUTTON2;
    }
    return Chain(key, wParam == WM_MBUTTONDOWN || wParam == WM_XBUTTONDOWN, code, wParam, lParam);
}

bool ReadRule(const wchar_t* rule) {
    unsigned long value = 0;
    if (std::swscanf(rule, L"hide-down:%lu", &value) == 1) {
        HiddenPresses.insert(value);
    } else if (std::swscanf(rule, L"hide-up:%lu", &value) == 1) {
        HiddenReleases.insert(value);
    } else if (std::swscanf(rule, L"block:%lu", &value) == 1) {
        Blocked.insert(value);
    } else if (std::swscanf(rule, L"work-after:%lu", &value) == 1) {
        WorkAfterMicroseconds = static_cast<LONGLONG>(value);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: overlay_chained_hook SECONDS [hide-down:VK | hide-up:VK | block:VK | work-after:US]...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        if (!ReadRule(argv[i])) return 2;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, instance, 0);
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, MouseProc, instance, 0);
    if (!keyboard || !mouse) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    SetTimer(nullptr, 0, static_cast<UINT>(_wtoi(argv[1])) * 1000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER) DispatchMessageW(&message);
    UnhookWindowsHookEx(mouse);
    UnhookWindowsHookEx(keyboard);
    return 0;
}
