#include "net/update.h"

#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/json_reader.h"
#include "common/crt.h"
#include "common/text.h"
#include "net/update_platform.h"

namespace {

constexpr uint32_t ManifestLimit = 65536;
constexpr uint32_t ReleaseLimit = 33554432;
constexpr size_t SmallestRelease = 102400;
constexpr size_t DigestLength = 64;

bool LooksLikeExecutable(const std::string& release) {
    return release.size() >= SmallestRelease && release[0] == 'M' && release[1] == 'Z';
}

}  // namespace

bool ParseVersion(std::string_view text, Version& version) {
    uint32_t numbers[3] = {0, 0, 0};
    if (CrtScanVersion(text, numbers) < 2) return false;
    version = {numbers[0], numbers[1], numbers[2]};
    return true;
}

bool IsNewerVersion(const Version& candidate, const Version& current) {
    if (candidate.major != current.major) return candidate.major > current.major;
    if (candidate.minor != current.minor) return candidate.minor > current.minor;
    return candidate.patch > current.patch;
}

bool CheckForUpdate(PlatformHandle instanceMutex, const char16_t* commandLine) {
    const std::u16string ownPath = OwnExecutablePath();
    if (ownPath.empty()) return false;
    const std::u16string oldCopy = ownPath + u".old";
    const std::u16string newCopy = ownPath + u".new";
    // The previous release, left by an earlier update; while it is still
    // ending this fails and the next start tries again. An executable's
    // read-only attribute goes with it to the old copy, where it would keep
    // that copy from being removed here or replaced by the swap below, and
    // so every later update from being taken.
    ClearReadOnly(oldCopy);
    RemoveFile(oldCopy);

    std::string manifest;
    if (!HttpsGet(ServerHost, UpdateManifestPath, manifest, ManifestLimit)) return false;
    const std::string version = JsonGetString(manifest, "version");
    const std::string digest = JsonGetString(manifest, "sha256");
    if (version.empty() || digest.size() != DigestLength) return false;
    Version candidate, current;
    if (!ParseVersion(version, candidate) || !ParseVersion(WideToUtf8(AppVersion), current)) return false;
    if (!IsNewerVersion(candidate, current)) return false;

    std::string release;
    if (!HttpsGet(ServerHost, UpdateDownloadPath, release, ReleaseLimit)) return false;
    if (!LooksLikeExecutable(release)) return false;
    // An empty digest (the hash provider failed) never matches 64 characters.
    if (CrtStricmp(Sha256Hex(release), digest) != 0) return false;

    switch (WriteWholeFile(newCopy, release)) {
        case FileWriteResult::NotCreated:
            return false;
        case FileWriteResult::Incomplete:
            RemoveFile(newCopy);
            return false;
        case FileWriteResult::Written:
            break;
    }
    if (!MoveFileReplacing(ownPath, oldCopy)) {
        RemoveFile(newCopy);
        return false;
    }
    // Flushed before it takes the old path: a power loss right after the swap
    // must not leave a renamed file that never reached the disk whole.
    if (!ReplaceFileDurably(newCopy, ownPath)) {
        MoveFileReplacing(oldCopy, ownPath);
        RemoveFile(newCopy);
        return false;
    }

    // The new process must be able to create the single-instance mutex afresh.
    if (instanceMutex) CloseInstanceMutex(instanceMutex);
    std::u16string newCommandLine = u"\"" + ownPath + u"\"";
    if (commandLine && *commandLine) newCommandLine += u" " + std::u16string(commandLine);
    StartProcess(ownPath, newCommandLine);
    return true;
}
