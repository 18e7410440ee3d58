// The version resource of a downloaded executable, read from any bytes: the
// reader never reads outside them, and a version it finds fits the 16-bit
// fields it was stored in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Version version;
    if (ReadFileVersionResource(std::string_view(reinterpret_cast<const char*>(data), size), version) &&
        (version.major > 0xFFFF || version.minor > 0xFFFF || version.patch > 0xFFFF))
        std::abort();
    return 0;
}
