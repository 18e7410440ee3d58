// The --url= rule on any UTF-16 text (two input bytes a code unit), as given
// and behind "--url=": an accepted page is a loopback address whose origin is
// its scheme and authority followed by "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/startup.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckOverride(const std::u16string& line) {
    static constexpr std::u16string_view prefixes[] = {u"http://127.0.0.1", u"http://localhost",
                                                       u"https://127.0.0.1", u"https://localhost"};
    const UrlOverride result = ParseUrlOverride(line.c_str());
    if (!result.accepted) {
        Check(result.pageUrl.empty() && result.origin.empty());
        return;
    }
    const std::u16string_view page = result.pageUrl, origin = result.origin;
    Check(page.find(u' ') == std::u16string_view::npos);
    Check(!origin.empty() && origin.back() == u'/');

    size_t prefixLength = 0;
    for (const auto prefix : prefixes)
        if (page.starts_with(prefix)) prefixLength = prefix.size();
    Check(prefixLength != 0);

    // Origin = page up to the end of its authority, then "/".
    const size_t authorityEnd = origin.size() - 1;
    Check(page.substr(0, authorityEnd) == origin.substr(0, authorityEnd));
    Check(authorityEnd == page.size() || page[authorityEnd] == u'/' || page[authorityEnd] == u'?' ||
          page[authorityEnd] == u'#');
    const std::u16string_view port = origin.substr(prefixLength, authorityEnd - prefixLength);
    if (!port.empty()) {
        Check(port[0] == u':' && port.size() >= 2 && port.size() <= 6);
        for (const char16_t c : port.substr(1)) Check(c >= u'0' && c <= u'9');
        // As the engine writes it: no leading zero, never the scheme's default.
        Check(port == u":0" || port[1] != u'0');
        Check(port != (page.starts_with(u"https:") ? u":443" : u":80"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line(size / 2, u'\0');
    if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);
    CheckOverride(line);
    CheckOverride(u"--url=" + line);
    return 0;
}
