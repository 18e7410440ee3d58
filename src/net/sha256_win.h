// Windows: the one CNG SHA-256 routine, for the release's digest and for the
// message a signature covers.
#pragma once

#include <string>

inline constexpr unsigned long Sha256Bytes = 32;

// False when the hash provider fails or the input is too long for CNG's
// 32-bit length.
bool Sha256Digest(const std::string& bytes, unsigned char (&digest)[Sha256Bytes]);
