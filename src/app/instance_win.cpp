// Windows: one instance per user session, by a named mutex; a later start
// brings the first one's window forward.
#include <windows.h>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/wide_win.h"

namespace {

void ShowFirstInstance() {
    HWND other = FindWindowW(Wide(WindowClassName), nullptr);
    if (other == nullptr) return;  // not created yet, or already ending
    ShowWindow(other, SW_SHOWNOACTIVATE);
    SetForegroundWindow(other);
}

}  // namespace

bool HandOverToRunningInstance() {
    // A null mutex is no error: this run goes on without the protection.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(InstanceMutexName));
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowFirstInstance();
        return true;
    }
    InstanceMutex = mutex;
    return false;
}

void ReleaseSingleInstance() {
    if (InstanceMutex == nullptr) return;
    CloseHandle(static_cast<HANDLE>(InstanceMutex));
    InstanceMutex = nullptr;
}
