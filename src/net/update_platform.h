// What the self-update needs of the platform beyond the files of
// app/platform.h. Only a platform that updates itself defines these.
#pragma once

#include <string>

#include "app/platform_handle.h"

void CloseInstanceMutex(PlatformHandle mutex);
// Takes away a file's read-only attribute, which keeps it from being deleted
// or replaced; a folder or a missing file is left alone.
void ClearReadOnly(const std::u16string& path);
// Starts appPath with the whole command line (program name included).
bool StartProcess(const std::u16string& appPath, const std::u16string& commandLine);
// 64 lower-case hexadecimal digits, or empty when the hash provider fails.
std::string Sha256Hex(const std::string& bytes);
