#include "net/pe_version.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t ResourceTypeVersion = 16;  // RT_VERSION
constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t SubdirectoryBit = 0x80000000;
constexpr char16_t VersionInfoKey[] = u"VS_VERSION_INFO";

// Every read is bounds-checked: the image came from the network.
bool Read16(std::string_view image, size_t offset, uint32_t& value) {
    if (offset > image.size() || image.size() - offset < 2) return false;
    value = static_cast<uint8_t>(image[offset]) | static_cast<uint32_t>(static_cast<uint8_t>(image[offset + 1])) << 8;
    return true;
}

bool Read32(std::string_view image, size_t offset, uint32_t& value) {
    uint32_t low = 0, high = 0;
    if (!Read16(image, offset, low) || !Read16(image, offset + 2, high)) return false;
    value = low | high << 16;
    return true;
}

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

// The file offset of the bytes at a relative virtual address within the
// resource section, or false when they lie outside its stored data or the
// image.
bool FileOffset(std::string_view image, const Section& section, uint32_t rva, uint32_t length, size_t& offset) {
    if (rva < section.virtualAddress) return false;
    const uint64_t within = rva - section.virtualAddress;
    if (within + length > section.rawSize || section.rawOffset + within + length > image.size()) return false;
    offset = static_cast<size_t>(section.rawOffset + within);
    return true;
}

// The section that holds the resource directory.
bool FindResourceSection(std::string_view image, Section& section, uint32_t& directoryRva) {
    uint32_t peOffset = 0, signature = 0;
    if (!Read32(image, 0x3C, peOffset) || !Read32(image, peOffset, signature) || signature != 0x00004550)
        return false;
    const size_t coff = size_t{peOffset} + 4;
    uint32_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!Read16(image, coff + 2, sectionCount) || !Read16(image, coff + 16, optionalSize)) return false;
    const size_t optional = coff + 20;
    if (!Read16(image, optional, magic)) return false;
    // PE32 and PE32+ differ in where the data directories begin.
    const size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    uint32_t directoryCount = 0;
    if (directories == optional || !Read32(image, directories - 4, directoryCount) || directoryCount < 3 ||
        !Read32(image, directories + 2 * 8, directoryRva) || directoryRva == 0)
        return false;
    const size_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t entry = table + size_t{i} * 40;
        uint32_t virtualSize = 0;
        if (!Read32(image, entry + 8, virtualSize) || !Read32(image, entry + 12, section.virtualAddress) ||
            !Read32(image, entry + 16, section.rawSize) || !Read32(image, entry + 20, section.rawOffset))
            return false;
        const uint64_t span = virtualSize > section.rawSize ? virtualSize : section.rawSize;
        if (directoryRva >= section.virtualAddress && directoryRva < section.virtualAddress + span) {
            return true;
        }
    }
    return false;
}

// One level of the resource tree: the entry with the given id, or the first
// entry when id is 0 (the name and the language of the version resource are
// whatever the build gave them). Answers the entry's offset field.
bool FindEntry(std::string_view image, size_t directory, uint32_t id, uint32_t& target) {
    uint32_t named = 0, numbered = 0;
    if (!Read16(image, directory + 12, named) || !Read16(image, directory + 14, numbered)) return false;
    for (uint32_t i = 0; i < named + numbered; ++i) {
        const size_t entry = directory + 16 + size_t{i} * 8;
        uint32_t name = 0;
        if (!Read32(image, entry, name) || !Read32(image, entry + 4, target)) return false;
        if (id == 0 || name == id) return true;
    }
    return false;
}

}  // namespace

bool ReadFileVersionResource(std::string_view image, Version& version) {
    Section section;
    uint32_t directoryRva = 0;
    size_t root = 0;
    if (!FindResourceSection(image, section, directoryRva) || !FileOffset(image, section, directoryRva, 16, root))
        return false;
    // Type, then name, then language: two subdirectories, then a data entry.
    size_t directory = root;
    uint32_t target = 0;
    for (const uint32_t id : {ResourceTypeVersion, 0u}) {
        if (!FindEntry(image, directory, id, target) || !(target & SubdirectoryBit)) return false;
        directory = root + (target & ~SubdirectoryBit);
    }
    if (!FindEntry(image, directory, 0, target) || (target & SubdirectoryBit)) return false;
    uint32_t dataRva = 0, dataSize = 0;
    size_t data = 0;
    if (!Read32(image, root + target, dataRva) || !Read32(image, root + target + 4, dataSize) ||
        !FileOffset(image, section, dataRva, dataSize, data))
        return false;
    // VS_VERSIONINFO: three 16-bit fields, the key, padding to 32 bits, then
    // VS_FIXEDFILEINFO.
    constexpr size_t keyLength = sizeof VersionInfoKey / sizeof VersionInfoKey[0];
    for (size_t i = 0; i < keyLength; ++i) {
        uint32_t unit = 0;
        if (!Read16(image, data + 6 + 2 * i, unit) || unit != static_cast<uint32_t>(VersionInfoKey[i])) return false;
    }
    const size_t fixed = data + ((6 + 2 * keyLength + 3) & ~size_t{3});
    uint32_t valueLength = 0, signature = 0, high = 0, low = 0;
    if (!Read16(image, data + 2, valueLength) || valueLength < 52 || fixed + 52 > data + dataSize ||
        !Read32(image, fixed, signature) || signature != FixedFileInfoSignature || !Read32(image, fixed + 8, high) ||
        !Read32(image, fixed + 12, low))
        return false;
    version = {high >> 16, high & 0xFFFF, low >> 16};
    return true;
}
