/*
 * Joins path strings and makes at most one folder, the program's own; the web view's folder inside
 * it is only named here, not created.
 */
#include "app/folders.h"

#include "app/platform.h"
#include "app/shell_state.h"

std::u16string ProgramFolderPath(const std::u16string& base) { return base + PathSeparator() + ProgramFolderName; }

std::u16string ProgramFolderIn(const std::u16string& base) {
    const std::u16string folder = ProgramFolderPath(base);
    // The path is returned whatever comes of this.
    CreateFolder(folder);  // usually there already
    return folder;
}

std::u16string WebViewDataFolder() {
    std::u16string local;
    const std::u16string folder = LocalAppDataFolder(local) ? ProgramFolderIn(local) : std::u16string();
    return folder + PathSeparator() + WebViewFolderName;
}
