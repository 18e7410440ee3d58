// HttpsGet on libcurl: one blocking GET per call, nothing shared between
// calls.
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/text.h"
#include "net/https_ca_bundle.h"
#include "net/https_limits.h"

namespace {

// Resolve and connect are bounded together (2500 ms each); for libcurl the
// connect phase also holds the TLS handshake.
constexpr long ConnectTimeoutMs = 2500 + 2500;
// The per-receive bound of 8000 ms as a stall bound: fewer than one byte per
// second over any 8 seconds ends the transfer. The request is a few hundred
// bytes, so sending falls under the same bound with room to spare (4000 ms
// was its own). Above both, the bound of net/https_limits.h: on the whole
// call for a small answer, a pace for a larger resource, which leaves a
// 32 MiB release over a slow but steady link time to arrive.
constexpr long StallLimitBytesPerSecond = 1;
constexpr long StallTimeSeconds = 8;
constexpr long MaxRedirects = 10;

struct Transfer {
    CURL* curl = nullptr;
    std::string* body = nullptr;
    size_t maxBytes = 0;
    HttpsPace pace;
};

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// libcurl asks about once a second, also while nothing arrives; a non-zero
// answer ends the transfer. The body's bytes are those kept, as on Windows.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    return HttpsPaceHolds(transfer.pace, NowMs(), transfer.body->size()) ? 0 : 1;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // An error body is never wanted, and a body over the limit fails whole:
    // returning less than was given aborts the transfer.
    if (status != 200 || length > transfer.maxBytes - transfer.body->size()) return 0;
    transfer.body->append(data, length);
    return length;
}

// The URL is assembled part by part, so a host name that is not one (a
// "/", "@", ":" or "?" in the text from the directory) cannot change where
// the request goes: libcurl rejects it instead.
bool SetUrl(CURL* curl, CURLU* url, const std::string& host, const std::string& path) {
    return curl_url_set(url, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
           curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
           curl_url_set(url, CURLUPART_PORT, "443", 0) == CURLUE_OK &&
           curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
           curl_easy_setopt(curl, CURLOPT_CURLU, url) == CURLE_OK;
}

bool Fetch(CURL* curl, CURLU* url, const std::u16string& host, const std::u16string& path,
           std::string& body, uint32_t maxBytes) {
    if (!SetUrl(curl, url, WideToUtf8(host), WideToUtf8(path))) return false;
    static const std::string userAgent = WideToUtf8(WindowClassName);
    Transfer transfer{curl, &body, maxBytes, {NowMs(), 0}};
    // Certificate and host checks stay at libcurl's defaults (on); never turn
    // off CURLOPT_SSL_VERIFYPEER or CURLOPT_SSL_VERIFYHOST here.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect may not leave TLS.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, StallLimitBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallTimeSeconds);
    if (HttpsIsPaced(maxBytes)) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(HttpsAnswerTimeLimitMs));
    }
    // A declared length over the limit fails before any byte is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const std::string caBundle = HttpsCaBundle();
    if (!caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
    // Any error fails the whole fetch, a connection cut mid-body or a body
    // shorter than its Content-Length included: a part of a document or of
    // a release is never handed on as if it were the whole.
    if (curl_easy_perform(curl) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && !body.empty();
}

}  // namespace

bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes) {
    body.clear();
    // Main thread, start-up only: the one-time global set-up needs no lock.
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialized) return false;
    CURL* curl = curl_easy_init();
    CURLU* url = curl_url();
    const bool ok = curl != nullptr && url != nullptr && Fetch(curl, url, host, path, body, maxBytes);
    curl_easy_cleanup(curl);
    curl_url_cleanup(url);
    if (!ok) body.clear();
    return ok;
}
