// Windows: the publisher's signature checked with CNG (ECDSA P-256 over
// SHA-256), which every Windows 10 has.
#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "net/update_platform.h"

namespace {

// One coordinate, and likewise r or s, is 32 bytes, so the checks below want 1 + 64 = 65 key bytes
// and 64 signature bytes.
constexpr ULONG CoordinateBytes = 32;
constexpr ULONG DigestBytes = 32;

// Returns false when a CNG step fails; digest then holds nothing the caller may use.
bool Sha256(const std::string& bytes, UCHAR (&digest)[DigestBytes]) {
    // BCryptHashData takes a 32-bit length: without this check, a message of 4 GiB + 1 bytes would
    // be hashed as one byte.
    if (bytes.size() > ULONG_MAX) return false;
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The chain stops at the first failure, leaving later handles null, which the cleanup below
    // relies on.
    const bool ok = BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
                    BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(bytes.size()), 0) == 0 &&
                    BCryptFinishHash(hash, digest, DigestBytes, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    return ok;
}

}  // namespace

bool VerifyP256Signature(const std::string& publicKey, const std::string& message, const std::string& signature) {
    if (publicKey.size() != 1 + 2 * CoordinateBytes || publicKey[0] != 0x04 ||
        signature.size() != 2 * CoordinateBytes)
        return false;
    UCHAR digest[DigestBytes];
    // BCryptVerifySignature takes a digest, not the message, so hashing comes first.
    if (!Sha256(message, digest)) return false;
    // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y without the 0x04.
    UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 2 * CoordinateBytes];
    // The header's length field counts one coordinate, not X and Y together.
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, CoordinateBytes};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, publicKey.data() + 1, 2 * CoordinateBytes);
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    // The signature as CNG takes it: r then s, each big-endian.
    std::string rs = signature;
    // A signature that doesn't match gives a nonzero status, so it ends as false just like a
    // failed import.
    const bool ok =
        BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) == 0 &&
        BCryptVerifySignature(key, nullptr, digest, DigestBytes, reinterpret_cast<PUCHAR>(rs.data()),
                              static_cast<ULONG>(rs.size()), 0) == 0;
    // Released in reverse order: the key came from the provider.
    if (key) BCryptDestroyKey(key);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    return ok;
}
