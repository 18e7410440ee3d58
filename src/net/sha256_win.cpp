// Windows: SHA-256 through CNG, in one pass over the whole buffer.
#include "net/sha256_win.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>

#include "net/update_platform.h"

bool Sha256Digest(const std::string& bytes, unsigned char (&digest)[Sha256Bytes]) {
    // BCryptHashData takes a 32-bit length; a longer input can't be hashed in
    // the one call, and a digest of part of it would be a wrong answer.
    if (bytes.size() > ULONG_MAX) return false;
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    const bool ok = BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
                    BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(bytes.size()), 0) == 0 &&
                    BCryptFinishHash(hash, digest, Sha256Bytes, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    return ok;
}

std::string Sha256Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    unsigned char digest[Sha256Bytes];
    if (!Sha256Digest(bytes, digest)) return hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}
