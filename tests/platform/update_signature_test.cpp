// VerifyP256Signature as net/update_platform.h states it, with keys and
// signatures made for this build at configure time (signature_fixture.h).
// The shapes of keys and signatures are the portable code's to check
// (tests/unit/update_test.cpp): only well-shaped ones reach the platform.
#include <gtest/gtest.h>

#include <string>

#include "net/update_platform.h"
#include "signature_fixture.h"

namespace {

// Two hex digits make one byte, so "0a41" gives 0x0A, 0x41. An odd last digit is dropped, and stoi
// throws on a pair that doesn't start with a hex digit.
std::string Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The signed text is the version, a newline, then the digest, so changing either part must break
// the signature.
const std::string Message = std::string("1.4.2\n") + FixtureDigest;

TEST(UpdateSignature, OnlyThePublishersSignatureOfThatDocumentHolds) {
    const std::string key = Bytes(FixturePublisherKey), signature = Bytes(FixtureSignature);
    std::string flipped = signature;
    flipped[40] ^= 0x01;
    std::string changedDigest = Message;
    changedDigest.back() = changedDigest.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string key, message, signature;
        bool valid;
    } cases[] = {
        {"the right key", key, Message, signature, true},
        {"another key", Bytes(FixtureOtherKey), Message, signature, false},
        {"the other key's own signature, checked with the publisher's", key, Message,
         Bytes(FixtureOtherKeySignature), false},
        {"a changed version", key, std::string("1.4.3\n") + FixtureDigest, signature, false},
        {"a changed digest", key, changedDigest, signature, false},
        {"the signature of another document", key, Message, Bytes(FixtureSignatureOf143), false},
        {"one bit of the signature changed", key, Message, flipped, false},
        {"r and s zero", key, Message, std::string(64, '\0'), false},
        {"a point off the curve", key.substr(0, 64) + static_cast<char>(key[64] ^ 1), Message, signature, false},
    };
    for (const auto& c : cases) EXPECT_EQ(VerifyP256Signature(c.key, c.message, c.signature), c.valid) << c.name;
}

}  // namespace
