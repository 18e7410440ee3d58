// The self-update: a newer release is fetched, verified, put in place of the
// running executable and started with the same arguments.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/shell_state.h"

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
};

// "%u.%u.%u" with each number preset to 0; false when fewer than two are read.
bool ParseVersion(std::string_view text, Version& version);
bool IsNewerVersion(const Version& candidate, const Version& current);

// True when the new release is in place and its start was attempted: the
// caller must then end at once. commandLine may be null. publicKeysHex is
// the publishers' keys, separated by blanks, one of which must have signed
// the version document (empty: documents are not signed).
bool CheckForUpdate(PlatformHandle instanceMutex, const char16_t* commandLine,
                    std::string_view publicKeysHex = UpdatePublicKeys);
