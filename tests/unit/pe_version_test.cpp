/*
 * Gives ReadFileVersionResource() whole images, whose version must come back unchanged, and then
 * images with one byte spoiled or the end cut off, which it must refuse. The offsets rest on the
 * layout that ExecutableImage() builds, so both have to change together.
 */
#include <gtest/gtest.h>

#include <string>

#include "executable_image.h"
#include "net/pe_version.h"

TEST(FileVersionResource, ReadsTheFixedFileVersion) {
    Version version;
    ASSERT_TRUE(ReadFileVersionResource(ExecutableImage(1, 4, 2), version));
    EXPECT_EQ((std::vector<uint32_t>{version.major, version.minor, version.patch}), (std::vector<uint32_t>{1, 4, 2}));
    // Each part is stored in 16 bits, so 65535 is the largest; the 0 between two of them would
    // show halves that were mixed up.
    ASSERT_TRUE(ReadFileVersionResource(ExecutableImage(65535, 0, 65535), version));
    EXPECT_EQ((std::vector<uint32_t>{version.major, version.minor, version.patch}),
              (std::vector<uint32_t>{65535, 0, 65535}));
}

TEST(FileVersionResource, AnImageWithoutAReadableOneHasNone) {
    const std::string good = ExecutableImage(1, 4, 2);
    const struct {
        const char* name;
        // Fields are little-endian: 0x3F is the top byte of the header offset at 0x3C, so 0x7F
        // turns 0x40 into 0x7F000040, far beyond the end.
        size_t offset;  // the byte spoiled
        char value;
    } spoiled[] = {
        {"no PE signature", 0x40, 'X'},
        {"headers beyond the end", 0x3F, '\x7F'},
        {"neither PE32 nor PE32+", 0x58, '\x07'},
        {"no resource directory", 0x58 + 112 + 16 + 1, '\0'},
        {"no version type", ImageResourceSection + 16, '\x0E'},
        {"a data entry beyond the section", ImageResourceSection + 0x49, '\x7F'},
        {"another key", ImageVersionInfo + 6, 'W'},
        {"no fixed-information signature", ImageFixedFileInfo, '\0'},
        {"a value too short", ImageVersionInfo + 2, '\x10'},
    };
    for (const auto& s : spoiled) {
        std::string image = good;
        image[s.offset] = s.value;
        Version version;
        EXPECT_FALSE(ReadFileVersionResource(image, version)) << s.name;
    }
    // Cut anywhere before the end of the fixed information: never read past it.
    for (size_t length = 0; length < ImageFixedFileInfo + 16; ++length) {
        // The first 16 bytes end with the two words of the file version, so each of these cuts
        // lacks a part of it.
        Version version;
        EXPECT_FALSE(ReadFileVersionResource(good.substr(0, length), version)) << length;
    }
}
