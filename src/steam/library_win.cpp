// Windows: loading the Steam client library at run time and finding its
// exports by name; it is never linked.
#include <windows.h>

#include "app/platform.h"
#include "common/wide_win.h"

const char16_t* SteamLibraryFileName() { return u"steam_api64.dll"; }

void SetProcessEnvironment(const std::u16string& name, const std::u16string& value) {
    SetEnvironmentVariableW(Wide(name), Wide(value));
}

PlatformHandle LoadLibraryAt(const std::u16string& path) { return LoadLibraryW(Wide(path)); }

void* FindLibraryExport(PlatformHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(PlatformHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}
