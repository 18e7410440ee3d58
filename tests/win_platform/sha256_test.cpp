/*
 * Checks Sha256Hex against fixed lowercase hex digests, for inputs from empty to a million bytes.
 */
#include <gtest/gtest.h>

#include "app/platform.h"
#include "net/update_platform.h"

TEST(Sha256Hex, KnownVectors) {
    static const struct {
        // A std::string carries its own length, so the two-byte case keeps its leading zero byte.
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.input.size();
}
