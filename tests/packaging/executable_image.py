"""A Windows executable's bytes as far as the publisher and the overlay read
them: "MZ", the PE headers and one resource section holding the version
resource, laid out as the resource compiler and the linker lay out a build."""
import struct

RESOURCE_SECTION = 0x200
VERSION_INFO = RESOURCE_SECTION + 0x58
FIXED_FILE_INFO = VERSION_INFO + 40


def executable_image(version=(1, 4, 2), size=102400, head=b"MZ"):
    major, minor, patch = version
    image = bytearray(bytes((i * 7) % 251 for i in range(size)))
    image[:RESOURCE_SECTION + 0x100] = bytes(RESOURCE_SECTION + 0x100)
    pe, rva, resource_size = 0x40, 0x1000, 0x100
    optional = pe + 24
    sections = optional + 240

    def put(offset, fmt, *values):
        struct.pack_into(fmt, image, offset, *values)

    put(0x3C, "<I", pe)
    image[pe:pe + 4] = b"PE\0\0"
    put(pe + 4, "<HH", 0x8664, 1)
    put(pe + 20, "<H", 240)
    put(optional, "<H", 0x20B)
    put(optional + 108, "<I", 16)
    put(optional + 112 + 16, "<II", rva, resource_size)
    image[sections:sections + 5] = b".rsrc"
    put(sections + 8, "<IIII", resource_size, rva, resource_size, RESOURCE_SECTION)
    for level, (name, target) in enumerate([(16, 0x80000018), (1, 0x80000030), (0x409, 0x48)]):
        put(RESOURCE_SECTION + 0x18 * level + 14, "<HII", 1, name, target)
    put(RESOURCE_SECTION + 0x48, "<II", rva + (VERSION_INFO - RESOURCE_SECTION), 92)
    put(VERSION_INFO, "<HHH", 92, 52, 0)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    image[VERSION_INFO + 6:VERSION_INFO + 6 + len(key)] = key
    put(FIXED_FILE_INFO, "<IIIIII", 0xFEEF04BD, 0x10000, major << 16 | minor, patch << 16,
        major << 16 | minor, patch << 16)
    image[:len(head)] = head
    return bytes(image[:size])
