/*
 * Builds a small 64-bit Windows executable image in memory, with one resource section that holds
 * version information. Headers, section table, resource tree and version block are filled in that
 * order, each leading a reader to the next by an offset or address. The Put helpers write low byte
 * first and check no bounds, so size must cover every field written.
 */
#include "executable_image.h"

namespace {

void Put16(std::string& image, size_t offset, uint32_t value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void Put32(std::string& image, size_t offset, uint32_t value) {
    Put16(image, offset, value & 0xFFFF);
    Put16(image, offset + 2, value >> 16);
}

}  // namespace

std::string ExecutableImage(uint32_t major, uint32_t minor, uint32_t patch, size_t size) {
    constexpr size_t pe = 0x40, optional = pe + 24, optionalSize = 240, sections = optional + optionalSize;
    constexpr uint32_t resourceRva = 0x1000, resourceSize = 0x100;
    std::string image(size, '\0');
    // Filler after the resources varies with position and repeats every 251 bytes.
    for (size_t i = ImageResourceSection + resourceSize; i < size; ++i) image[i] = static_cast<char>(i * 7 % 251);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, pe);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    Put16(image, pe + 4, 0x8664);  // x86-64
    Put16(image, pe + 6, 1);       // one section
    Put16(image, pe + 20, optionalSize);
    Put16(image, optional, 0x20B);  // PE32+
    Put32(image, optional + 108, 16);
    // Data directories start at 112 and take 8 bytes each; entry 2 is the resource table.
    Put32(image, optional + 112 + 2 * 8, resourceRva);
    Put32(image, optional + 112 + 2 * 8 + 4, resourceSize);
    image.replace(sections, 5, ".rsrc");
    Put32(image, sections + 8, resourceSize);
    Put32(image, sections + 12, resourceRva);
    Put32(image, sections + 16, resourceSize);
    // The file position differs from the load address: a reader maps an address by subtracting
    // 0x1000 and adding ImageResourceSection.
    Put32(image, sections + 20, ImageResourceSection);
    // Type 16 (version), name 1, language 0x409, each a directory of one.
    const size_t root = ImageResourceSection;
    // Each directory takes 0x18 bytes, a 16-byte header and one 8-byte entry. The high bit marks a
    // further directory; 0x48, without it, is the data entry after all three.
    const uint32_t levels[][2] = {{16, 0x80000018}, {1, 0x80000030}, {0x409, 0x48}};
    for (size_t level = 0; level < 3; ++level) {
        Put16(image, root + level * 0x18 + 14, 1);
        Put32(image, root + level * 0x18 + 16, levels[level][0]);
        Put32(image, root + level * 0x18 + 20, levels[level][1]);
    }
    // 6 bytes of header, 32 of key with its ending zero and 2 of padding make 40; the fixed
    // information adds 52.
    constexpr uint32_t infoLength = 40 + 52;
    Put32(image, root + 0x48, resourceRva + (ImageVersionInfo - ImageResourceSection));
    Put32(image, root + 0x4C, infoLength);
    Put16(image, ImageVersionInfo, infoLength);
    Put16(image, ImageVersionInfo + 2, 52);
    const char16_t key[] = u"VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof key / sizeof key[0]; ++i) Put16(image, ImageVersionInfo + 6 + 2 * i, key[i]);
    Put32(image, ImageFixedFileInfo, 0xFEEF04BD);
    Put32(image, ImageFixedFileInfo + 4, 0x00010000);
    // Each part has 16 bits, so it must stay below 65536: 1.4.2 is stored as 0x00010004,
    // 0x00020000.
    Put32(image, ImageFixedFileInfo + 8, major << 16 | minor);
    Put32(image, ImageFixedFileInfo + 12, patch << 16);
    Put32(image, ImageFixedFileInfo + 16, major << 16 | minor);
    Put32(image, ImageFixedFileInfo + 20, patch << 16);
    return image;
}
