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
