#include "app/startup.h"

#include <algorithm>
#include <string_view>

#include "app/platform.h"
#include "app/shell_state.h"

namespace {

// Loopback page addresses the override accepts, tested in this order.
constexpr std::u16string_view LoopbackPrefixes[] = {
    u"http://127.0.0.1",
    u"http://localhost",
    u"https://127.0.0.1",
    u"https://localhost",
};

bool EndsAuthority(char16_t c) { return c == u'/' || c == u'?' || c == u'#'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Where the host (and port) of a loopback address end, or npos when the host
// goes on past the prefix: "localhost.evil.example", "localhost@evil.example"
// and "127.0.0.1:80@evil.example" name other machines.
size_t LoopbackAuthorityEnd(std::u16string_view value, size_t prefixLength) {
    size_t at = prefixLength;
    if (at < value.size() && value[at] == u':') {
        const size_t digitsStart = ++at;
        while (at < value.size() && IsDigit(value[at]) && at - digitsStart < 5) ++at;
        if (at == digitsStart) return std::u16string_view::npos;
    }
    if (at == value.size() || EndsAuthority(value[at])) return at;
    return std::u16string_view::npos;
}

// The port as an engine writes it back into every address it reports: no
// leading zeros, and nothing at all for the scheme's default (80 for http,
// 443 for https). Otherwise the override's own page would not begin with
// its origin and would be cancelled.
std::u16string CanonicalPort(std::u16string_view digits, bool https) {
    const size_t first = digits.find_first_not_of(u'0');
    const std::u16string_view number = first == std::u16string_view::npos ? u"0" : digits.substr(first);
    if (number == (https ? u"443" : u"80")) return {};
    return u":" + std::u16string(number);
}

}  // namespace

UrlOverride ParseUrlOverride(const char16_t* commandLine) {
    if (!commandLine) return {};
    const std::u16string_view line(commandLine);
    constexpr std::u16string_view Switch = u"--url=";
    const size_t found = line.find(Switch);
    if (found == std::u16string_view::npos) return {};

    // Up to the first blank: quotation marks stay and tabs don't end it.
    std::u16string_view value = line.substr(found + Switch.size());
    value = value.substr(0, value.find(u' '));

    for (const std::u16string_view prefix : LoopbackPrefixes) {
        if (!value.starts_with(prefix)) continue;
        const size_t authorityEnd = LoopbackAuthorityEnd(value, prefix.size());
        if (authorityEnd == std::u16string_view::npos) return {};
        // The origin is scheme and authority plus "/", also when a query or
        // fragment follows the host directly: cutting at the next "/" would
        // give "http://localhost?x/", which no address the engine reports
        // (it reads "http://localhost/?x") begins with.
        std::u16string authority(prefix);
        if (authorityEnd > prefix.size())
            authority += CanonicalPort(value.substr(prefix.size() + 1, authorityEnd - prefix.size() - 1),
                                       prefix.starts_with(u"https:"));
        UrlOverride result;
        result.accepted = true;
        result.pageUrl = authority + std::u16string(value.substr(authorityEnd));
        result.origin = authority + u"/";
        return result;
    }
    return {};
}

void SettlePageUrl(const char16_t* commandLine) {
    PageUrl = ServerBaseUrl + std::u16string(OverlayPath + 1);
    const UrlOverride parsed = ParseUrlOverride(commandLine);
    if (!parsed.accepted) return;
    PageUrl = parsed.pageUrl;
    OverrideOrigin = parsed.origin;
}

void RestoreWindowPosition(int32_t& x, int32_t& y) {
    if (x == NoSavedPosition) return;
    const WindowRect area = PrimaryWorkArea();
    // 64-bit, so that extreme saved values or work-area edges can't wrap.
    const int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    const bool onScreen = left - 100 <= x && x <= right - 60 && top - 20 <= y && y <= bottom - 60;
    if (onScreen) return;
    x = NoSavedPosition;
    y = NoSavedPosition;
}

uint8_t OpacityAlpha(int32_t opacityPercent) {
    // The record keeps 40..100; the clamp only keeps a stray value from wrapping.
    const int32_t percent = std::clamp(opacityPercent, 0, 100);
    return static_cast<uint8_t>(percent * 255 / 100);
}
