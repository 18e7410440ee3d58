// What the start-up, update and settings tests ask of the probe:
//   probe work-area           the primary monitor's work area (JSON line)
//   probe watch-windows STOP  prints a line once it watches, then until the
//                             file STOP exists looks every millisecond for
//                             overlay windows; then prints the ids of the
//                             processes that owned one
//   probe hold-file PATH STOP opens PATH for reading with no sharing at all
//                             (prints a JSON line once it holds it) and keeps
//                             it so until the file STOP exists
//   probe hold-instance window|mutex STOP
//                             an overlay that won't end: holds the overlay's
//                             single-instance mutex and, with "window", a
//                             window of its class that ignores every message
//                             (prints a JSON line once it holds them), until
//                             the file STOP exists; then prints how many
//                             end-run requests reached that window
#include "probe_files.h"

#include <windows.h>

#include <cstdio>
#include <set>

namespace {

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

UINT EndRunMessage = 0;
int EndRunRequests = 0;

LRESULT CALLBACK IgnoringWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == EndRunMessage && message != 0) {
        ++EndRunRequests;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int ReportWorkArea() {
    RECT area = {};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return 1;
    std::printf("{\"left\":%ld,\"top\":%ld,\"right\":%ld,\"bottom\":%ld}\n", area.left, area.top, area.right,
                area.bottom);
    return 0;
}

int WatchWindows(const wchar_t* stop) {
    std::set<DWORD> owners;
    std::printf("{\"watching\":true}\n");
    std::fflush(stdout);
    while (!Exists(stop)) {
        for (HWND window = FindWindowExW(nullptr, nullptr, L"QuarrystoneVoiceOverlay", nullptr); window;
             window = FindWindowExW(nullptr, window, L"QuarrystoneVoiceOverlay", nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            owners.insert(process);
        }
        Sleep(1);
    }
    std::printf("{\"owners\":[");
    const char* separator = "";
    for (DWORD process : owners) {
        std::printf("%s%lu", separator, process);
        separator = ",";
    }
    std::printf("]}\n");
    return 0;
}

int HoldFile(const wchar_t* path, const wchar_t* stop) {
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::printf("{\"held\":%s}\n", file == INVALID_HANDLE_VALUE ? "false" : "true");
    std::fflush(stdout);
    if (file == INVALID_HANDLE_VALUE) return 1;
    while (!Exists(stop)) Sleep(10);
    CloseHandle(file);
    return 0;
}

int HoldInstance(bool withWindow, const wchar_t* stop) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"QuarrystoneVoiceOverlay_SingleInstance");
    const bool mutexHeld = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    HWND window = nullptr;
    if (withWindow) {
        EndRunMessage = RegisterWindowMessageW(L"QuarrystoneVoiceOverlay_EndRun");
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = IgnoringWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuarrystoneVoiceOverlay";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"QuarrystoneVoiceOverlay", L"not the overlay", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
    }
    const bool held = mutexHeld && (!withWindow || window != nullptr);
    std::printf("{\"held\":%s}\n", held ? "true" : "false");
    std::fflush(stdout);
    if (!held) return 1;
    while (!Exists(stop)) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    std::printf("{\"endRunRequests\":%d}\n", EndRunRequests);
    if (window) DestroyWindow(window);
    CloseHandle(mutex);
    return 0;
}
