// What the smoke tests can only see from inside the prefix: the overlay
// window's state (one JSON line on stdout), and a stand-in default browser
// that records the addresses handed to it.
//   probe window             the window of class QuarrystoneVoiceOverlay
//   probe move X Y           moves that window's top-left corner to X, Y
//   probe dismiss            reads an open message box (JSON line) and presses its OK
//   probe open-url LOG URL   appends URL to the file LOG
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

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
        "\"alpha\":%u,\"alphaFlag\":%s,\"left\":%ld,\"top\":%ld,\"width\":%ld,\"height\":%ld,\"title\":\"%s\"}\n",
        IsWindowVisible(window) ? "true" : "false", (exStyle & WS_EX_LAYERED) ? "true" : "false",
        (exStyle & WS_EX_TOPMOST) ? "true" : "false", (style & WS_POPUP) ? "true" : "false",
        layered ? "true" : "false", static_cast<unsigned>(alpha), (flags & LWA_ALPHA) ? "true" : "false", rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, Utf8(title).c_str());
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

int RecordUrl(const wchar_t* log, const wchar_t* url) {
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    const std::string line = Utf8(url) + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"window") == 0) return ReportWindow();
    if (argc == 2 && std::wcscmp(argv[1], L"dismiss") == 0) return DismissMessageBox();
    if (argc == 4 && std::wcscmp(argv[1], L"move") == 0) return MoveWindowTo(_wtoi(argv[2]), _wtoi(argv[3]));
    if (argc == 4 && std::wcscmp(argv[1], L"open-url") == 0) return RecordUrl(argv[2], argv[3]);
    std::fprintf(stderr, "usage: probe window | probe move X Y | probe dismiss | probe open-url LOG URL\n");
    return 2;
}
