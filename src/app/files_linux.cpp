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

// A signal that arrives during a call (the session's SIGTERM, say) makes
// some of them fail with EINTR having done nothing: they are made again.
template <typename Call>
auto Uninterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

int OpenUninterrupted(const std::string& path, int flags, mode_t mode = 0) {
    return Uninterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, mode); });
}

// Linux releases the descriptor even when close reports EINTR: closing it
// again could close another thread's new file. What an interrupted close
// may leave unsaid, the fsync before the rename reports.
bool CloseReportingErrors(int fd) { return close(fd) == 0 || errno == EINTR; }

bool SyncFile(const std::string& path) {
    const int fd = OpenUninterrupted(path, O_RDONLY);
    if (fd < 0) return false;
    const bool synced = Uninterrupted([&] { return fsync(fd); }) == 0;
    return CloseReportingErrors(fd) && synced;
}

// A folder's entries (a renamed file, a new folder) reach the disk with the
// folder's own fsync. A file system that can't sync a folder at all (EINVAL)
// has nothing more to do: that is no failure.
bool SyncFolder(const std::string& path) {
    const int fd = OpenUninterrupted(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool synced = Uninterrupted([&] { return fsync(fd); }) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// New folders are the user's alone. A new one's entry lives in its parent,
// synced at once: a crash must not take away the folder of a file that a
// later save has put on disk.
bool MakeFolder(const std::string& path) {
    if (Uninterrupted([&] { return mkdir(path.c_str(), 0700); }) != 0) return false;
    SyncFolder(ParentFolder(path));
    return true;
}

// With its missing parents: on a fresh account even ~/.config may not exist
// yet, and without it no setting could ever be saved.
void MakeFolders(const std::string& path) {
    if (MakeFolder(path) || errno != ENOENT) return;
    const std::string parent = ParentFolder(path);
    if (parent == path || parent == "." || parent == "/") return;
    MakeFolders(parent);
    MakeFolder(path);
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

void CreateFolder(const std::u16string& path) { MakeFolder(Native(path)); }

bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const int fd = OpenUninterrupted(Native(path), O_RDONLY);
    if (fd < 0) return false;
    bytes.resize(maxBytes);
    const ssize_t got = Uninterrupted([&] { return read(fd, bytes.data(), maxBytes); });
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
    const int fd = OpenUninterrupted(Native(path), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return FileWriteResult::NotCreated;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            Uninterrupted([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    // close() can report a deferred write error (NFS, a full disk).
    const bool closed = CloseReportingErrors(fd);
    return done == bytes.size() && closed ? FileWriteResult::Written : FileWriteResult::Incomplete;
}

bool MoveFileReplacing(const std::u16string& from, const std::u16string& to) {
    return Uninterrupted([&] { return rename(Native(from).c_str(), Native(to).c_str()); }) == 0;
}

bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to) {
    const std::string source = Native(from);
    const std::string target = Native(to);
    // The data must be on disk before the new name points at it, or a crash
    // right after the rename can leave an empty file under the old name.
    if (!SyncFile(source)) return false;
    if (Uninterrupted([&] { return rename(source.c_str(), target.c_str()); }) != 0) return false;
    // The rename itself lives in the folder: until that is on disk too, a
    // crash can bring the old file back, and the caller must try again.
    return SyncFolder(ParentFolder(target));
}

void RemoveFile(const std::u16string& path) {
    Uninterrupted([&] { return unlink(Native(path).c_str()); });
}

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
