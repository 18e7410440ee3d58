// Windows: folders, whole-file reads and writes, moves and the own path, all
// by wide path.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>

#include "app/platform.h"
#include "common/wide_win.h"

char16_t PathSeparator() { return u'\\'; }

namespace {

bool KnownFolder(REFKNOWNFOLDERID id, DWORD flags, std::u16string& folder) {
    PWSTR path = nullptr;
    const bool ok = SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &path)) && path;
    if (ok) folder.assign(reinterpret_cast<const char16_t*>(path));
    CoTaskMemFree(path);  // owed even when the call fails
    return ok;
}

}  // namespace

// Without the existence check: the settings ask for this on the thread that
// owns the input hooks, where a redirected profile folder on a slow share
// must not be touched. The settings writer creates what is missing.
bool RoamingAppDataFolder(std::u16string& folder) {
    return KnownFolder(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, folder);
}

bool LocalAppDataFolder(std::u16string& folder) { return KnownFolder(FOLDERID_LocalAppData, 0, folder); }

void CreateFolder(const std::u16string& path) { CreateDirectoryW(Wide(path), nullptr); }

bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    // Shared like a C run-time "rb" open: a writer elsewhere doesn't block us.
    HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // No bigger a buffer than the file needs, whatever the caller allows.
    LARGE_INTEGER size = {};
    const uint64_t available = GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : MAXDWORD;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>({maxBytes, available, MAXDWORD})));
    DWORD read = 0;
    const bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(ok ? read : 0);
    return ok;
}

FileWriteResult WriteWholeFile(const std::u16string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileWriteResult::NotCreated;
    // One WriteFile carries at most 4 GiB - 1; more than that can't be whole.
    DWORD written = 0;
    const bool ok = bytes.size() <= MAXDWORD &&
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok ? FileWriteResult::Written : FileWriteResult::Incomplete;
}

bool MoveFileReplacing(const std::u16string& from, const std::u16string& to) {
    return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING);
}

bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to) {
    // The rename alone can reach the disk before the new file's contents do:
    // flush them first, so a power loss leaves the old file or the new one,
    // never a renamed file full of zeros.
    HANDLE file = CreateFileW(Wide(from), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    if (!flushed) return false;
    return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void RemoveFile(const std::u16string& path) { DeleteFileW(Wide(path)); }

bool PathIsFile(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string OwnExecutablePath() {
    // The program may lie deeper than MAX_PATH: the buffer grows until the
    // path fits, up to the longest path the system has (32767 units).
    constexpr size_t LongestPath = 32767;
    std::u16string buffer(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer.data()),
                                                static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return buffer.substr(0, length);
        // A path that fills the buffer has been cut short.
        if (buffer.size() > LongestPath) return {};
        buffer.resize(std::min(buffer.size() * 2, LongestPath + 1));
    }
}
