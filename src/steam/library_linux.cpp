// Run-time loading of the Steam client library on Linux.
#include <dlfcn.h>

#include <cstdlib>

#include "app/platform.h"
#include "common/text.h"

const char16_t* SteamLibraryFileName() { return u"libsteam_api.so"; }

void SetProcessEnvironment(const std::u16string& name, const std::u16string& value) {
    setenv(WideToUtf8(name).c_str(), WideToUtf8(value).c_str(), 1);
}

PlatformHandle LoadLibraryAt(const std::u16string& path) {
    // The core always passes a full path, so dlopen searches nothing. An
    // empty one would hand back the program itself.
    if (path.empty()) return nullptr;
    return dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryExport(PlatformHandle library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

void UnloadLibrary(PlatformHandle library) {
    if (library != nullptr) dlclose(library);
}
