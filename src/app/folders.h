// The program's folders under the user's data folders, computed once for
// every platform from the folders the platform names.
#pragma once

#include <string>

// base + the separator + ProgramFolderName; touches no disk.
std::u16string ProgramFolderPath(const std::u16string& base);

// The same folder, made if missing.
std::u16string ProgramFolderIn(const std::u16string& base);

// The web view's profile: WebViewFolderName inside the program's folder under
// the local data folder; without that folder, the name after a bare separator.
std::u16string WebViewDataFolder();
