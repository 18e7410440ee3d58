// Windows: the publisher's signature checked with CNG (ECDSA P-256 over
// SHA-256), which every Windows 10 has.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "net/sha256_win.h"
#include "net/update_platform.h"

namespace {

constexpr ULONG CoordinateBytes = 32;

}  // namespace

bool VerifyP256Signature(const std::string& publicKey, const std::string& message, const std::string& signature) {
    unsigned char digest[Sha256Bytes];
    if (!Sha256Digest(message, digest)) return false;
    // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y without the 0x04.
    UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 2 * CoordinateBytes];
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, CoordinateBytes};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, publicKey.data() + 1, 2 * CoordinateBytes);
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    // The signature as CNG takes it: r then s, each big-endian.
    std::string rs = signature;
    const bool ok =
        BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) == 0 &&
        BCryptVerifySignature(key, nullptr, digest, Sha256Bytes, reinterpret_cast<PUCHAR>(rs.data()),
                              static_cast<ULONG>(rs.size()), 0) == 0;
    if (key) BCryptDestroyKey(key);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    return ok;
}
