// Windows: the self-update's own platform calls, and its place in the start.
#include <windows.h>

#include <algorithm>
#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/wide_win.h"
#include "net/update.h"
#include "net/update_platform.h"

namespace {

const wchar_t AppsEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HarrowmarkVoiceOverlay";

std::u16string ReadText(HKEY key, const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// The installer writes its version into the Apps list's entry; a self-update
// replaces the program and not that entry, so the program says its own
// version there. Only the entry an installer made for this program's folder
// is touched: no entry is ever made, and a zip's copy elsewhere leaves the
// installed one's alone.
void RecordVersionInAppsEntry() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, AppsEntryKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    const std::u16string path = OwnExecutablePath();
    const std::u16string folder = path.substr(0, std::min(path.size(), path.find_last_of(u'\\')));
    std::u16string location = ReadText(key, L"InstallLocation");
    while (!location.empty() && location.back() == u'\\') location.pop_back();
    const bool ours = folder.size() < path.size() &&
        CompareStringOrdinal(Wide(location), -1, Wide(folder), -1, TRUE) == CSTR_EQUAL;
    const std::u16string version = AppVersion;
    if (ours && ReadText(key, L"DisplayVersion") != version)
        RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(Wide(version)),
                       static_cast<DWORD>((version.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

}  // namespace

bool TakeUpdate(const char16_t* commandLine) {
    if (CheckForUpdate(InstanceMutex, commandLine)) return true;
    RecordVersionInAppsEntry();
    return false;
}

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
