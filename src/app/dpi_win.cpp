/*
 * Looks each function up by name in user32 and does without it where the lookup gives null: the
 * awareness stays as it was, and the DPI is reported as 96.
 */
#include "app/dpi_win.h"

namespace {

// Null where this user32 lacks the function.
template <typename Function>
Function User32Function(const char* name) {
    // This takes no reference on the module, so there is nothing to free.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

constexpr UINT DefaultDpi = 96;

}  // namespace

void EnablePerMonitorDpiAwareness() {
    using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto set = User32Function<SetAwareness>("SetProcessDpiAwarenessContext");
    if (set != nullptr) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // the result changes nothing
}

UINT WindowDpi(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once, at the first call; a null result is kept too.
    static const auto get = User32Function<GetDpi>("GetDpiForWindow");
    return get != nullptr ? get(window) : DefaultDpi;
}
