// The JSON reader on any bytes, read in place: ASan reports any read past the
// end of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const keys[] = {"type", "mode", "active", "value", "height", "host", "version", "sha256", "signature", "signatures", ""};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : keys) {
        const std::string value = JsonGetString(text, key);
        if (value.size() > text.size()) std::abort();
        size_t listed = 0;
        for (const std::string& element : JsonGetStrings(text, key)) listed += element.size();
        if (listed > text.size()) std::abort();
        (void)JsonGetBool(text, key, true);
        (void)JsonGetNumber(text, key, 180.0);
    }
    return 0;
}
