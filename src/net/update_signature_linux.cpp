// Linux: the publisher's signature checked with OpenSSL (ECDSA P-256 over
// SHA-256). The program updates through its package manager; this keeps the
// check one contract on both platforms.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "net/update_platform.h"

namespace {

constexpr size_t CoordinateBytes = 32;

// The key from its uncompressed point.
EVP_PKEY* PublicKey(const std::string& point) {
    char group[] = "prime256v1";
    std::string octets = point;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!context || EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    return key;
}

// r and s as the DER sequence OpenSSL verifies; empty when they can't be.
std::string DerSignature(const std::string& rs) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(rs.data());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(bytes, CoordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + CoordinateBytes, CoordinateBytes, nullptr);
    std::string der;
    if (sig && r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
        r = s = nullptr;  // owned by sig now
        unsigned char* out = nullptr;
        const int length = i2d_ECDSA_SIG(sig, &out);
        if (length > 0) der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(length));
        OPENSSL_free(out);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return der;
}

}  // namespace

bool VerifyP256Signature(const std::string& publicKey, const std::string& message, const std::string& signature) {
    const std::string der = DerSignature(signature);
    EVP_PKEY* key = der.empty() ? nullptr : PublicKey(publicKey);
    EVP_MD_CTX* context = key ? EVP_MD_CTX_new() : nullptr;
    const bool ok =
        context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}
