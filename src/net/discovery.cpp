/*
 * Asks the directory service for a host name, lowercases and checks it, then builds the base URL
 * from it; a failed request or a name that does not pass leaves the community site's host in use.
 */
#include "net/discovery.h"

#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/json_reader.h"
#include "common/text.h"

namespace {

constexpr uint32_t DirectoryAnswerLimit = 8192;

}  // namespace

bool IsValidHost(std::string_view host) {
    if (host.size() < 4 || host.size() > 253) return false;
    if (host.front() == '.' || host.front() == '-') return false;
    if (host.back() == '.' || host.back() == '-') return false;
    // At least one dot is required, so a bare name such as "localhost" is refused.
    if (host.find('.') == std::string_view::npos) return false;
    if (host.find("..") != std::string_view::npos) return false;
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

void DiscoverServer() {
    std::string accepted;
    std::string body;
    if (HttpsGet(DirectoryHost, DirectoryPath, body, DirectoryAnswerLimit)) {
        std::string host = JsonGetString(body, "host");
        // Lowercasing comes before the check because IsValidHost refuses capitals:
        // "Play.Example.org" passes as "play.example.org".
        for (char& c : host)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (IsValidHost(host)) accepted = host;
    }
    ServerHost = accepted.empty() ? std::u16string(CommunitySiteHost) : Utf8ToWide(accepted);
    ServerBaseUrl = u"https://" + ServerHost + u"/";
}
