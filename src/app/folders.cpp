#include "app/folders.h"

#include "app/platform.h"
#include "app/shell_state.h"

std::u16string ProgramFolderIn(const std::u16string& base) {
    const std::u16string folder = base + PathSeparator() + ProgramFolderName;
    CreateFolder(folder);  // usually there already
    return folder;
}

std::u16string WebViewDataFolder() {
    std::u16string local;
    const std::u16string folder = LocalAppDataFolder(local) ? ProgramFolderIn(local) : std::u16string();
    return folder + PathSeparator() + WebViewFolderName;
}
