// Windows: SHA-256 through CNG, in one pass over the whole buffer.
#include <windows.h>

#include <bcrypt.h>

#include <climits>

#include "net/update_platform.h"

std::string Sha256Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // BCryptHashData takes a 32-bit length; a longer input can't be hashed in
    // the one call, and a digest of part of it would be a wrong answer.
    if (bytes.size() > ULONG_MAX) return hex;
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR digest[32] = {};
    if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       static_cast<ULONG>(bytes.size()), 0) == 0 &&
        BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
        for (const UCHAR byte : digest) {
            hex += digits[byte >> 4];
            hex += digits[byte & 0x0F];
        }
    }
    if (hash) BCryptDestroyHash(hash);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    return hex;
}
