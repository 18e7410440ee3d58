// Windows: the self-update's own platform calls, and its place in the start.
#include <windows.h>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/wide_win.h"
#include "net/update.h"
#include "net/update_platform.h"

bool TakeUpdate(const char16_t* commandLine) { return CheckForUpdate(InstanceMutex, commandLine); }

void CloseInstanceMutex(PlatformHandle mutex) {
    if (mutex) CloseHandle(static_cast<HANDLE>(mutex));
}

void ClearReadOnly(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attributes & FILE_ATTRIBUTE_READONLY))
        return;
    const DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Wide(path), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
}

bool StartProcess(const std::u16string& appPath, const std::u16string& commandLine) {
    // CreateProcessW may write into the command line, so it gets a copy.
    std::u16string line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(Wide(appPath),
                        reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // Nothing waits for the new process.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}
