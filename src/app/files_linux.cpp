// Files and folders on Linux. The core hands over UTF-16 paths; the system
// takes UTF-8 bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/platform.h"
#include "common/text.h"

namespace {

std::string Native(const std::u16string& path) { return WideToUtf8(path); }

// A base folder from the environment counts only when it is absolute: a
// relative one would put the settings wherever the program was started.
bool UsableBase(const char* value) { return value != nullptr && value[0] == '/'; }

bool SyncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// With its missing parents: on a fresh account even ~/.config may not exist
// yet, and without it no setting could ever be saved. New folders are the
// user's alone.
void MakeFolders(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno != ENOENT) return;
    const std::string parent = ParentFolder(path);
    if (parent == path || parent == "." || parent == "/") return;
    MakeFolders(parent);
    mkdir(path.c_str(), 0700);
}

// A per-user base folder from the environment, or under the home folder,
// made with its parents if missing (a fresh account may have neither).
bool BaseFolder(const char* variable, const char* underHome, std::u16string& folder) {
    std::string base;
    if (const char* value = getenv(variable); UsableBase(value)) {
        base = value;
    } else if (const char* home = getenv("HOME"); UsableBase(home)) {
        base = std::string(home) + underHome;
    } else {
        return false;
    }
    MakeFolders(base);
    folder = Utf8ToWide(base);
    return true;
}

}  // namespace

char16_t PathSeparator() { return u'/'; }

bool RoamingAppDataFolder(std::u16string& folder) { return BaseFolder("XDG_CONFIG_HOME", "/.config", folder); }

bool LocalAppDataFolder(std::u16string& folder) { return BaseFolder("XDG_DATA_HOME", "/.local/share", folder); }

void CreateFolder(const std::u16string& path) { mkdir(Native(path).c_str(), 0700); }

bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.resize(maxBytes);
    ssize_t got;
    do {
        got = read(fd, bytes.data(), maxBytes);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got < 0) {
        bytes.clear();
        return false;
    }
    bytes.resize(static_cast<size_t>(got));
    return true;
}

FileWriteResult WriteWholeFile(const std::u16string& path, const std::string& bytes) {
    // Only the user may read what we write (the settings name their binding
    // and window place, nothing for other accounts).
    const int fd = open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return FileWriteResult::NotCreated;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    // close() can report a deferred write error (NFS, a full disk).
    const bool closed = close(fd) == 0;
    return done == bytes.size() && closed ? FileWriteResult::Written : FileWriteResult::Incomplete;
}

bool MoveFileReplacing(const std::u16string& from, const std::u16string& to) {
    return rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to) {
    const std::string source = Native(from);
    const std::string target = Native(to);
    // The data must be on disk before the new name points at it, or a crash
    // right after the rename can leave an empty file under the old name.
    if (!SyncPath(source, O_RDONLY)) return false;
    if (rename(source.c_str(), target.c_str()) != 0) return false;
    // The rename itself lives in the folder.
    SyncPath(ParentFolder(target), O_RDONLY | O_DIRECTORY);
    return true;
}

void RemoveFile(const std::u16string& path) { unlink(Native(path).c_str()); }

bool PathIsFile(const std::u16string& path) {
    struct stat info {};
    return stat(Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::u16string OwnExecutablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may be a cut path: better none than a wrong one.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return Utf8ToWide(std::string_view(buffer, static_cast<size_t>(length)));
}
