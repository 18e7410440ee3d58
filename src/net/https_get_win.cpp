// Windows: the blocking HTTPS GET through WinHTTP. Certificate checks,
// redirects and proxies stay at WinHTTP's defaults.
#include <windows.h>

#include <winhttp.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/wide_win.h"
#include "net/https_limits.h"

namespace {

constexpr int ResolveTimeoutMs = 2500;
constexpr int ConnectTimeoutMs = 2500;
constexpr int SendTimeoutMs = 4000;
constexpr int ReceiveTimeoutMs = 8000;
constexpr DWORD ReadChunkBytes = 16384;

// WinHTTP's time-outs bound each wait, not the whole answer: before every
// wait the call's own deadline is checked, and the wait bounded by what is
// left of it. False once the deadline has passed.
bool BoundNextWait(HINTERNET request, ULONGLONG deadline, DWORD option) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    DWORD waitMs = deadline - now < ReceiveTimeoutMs ? static_cast<DWORD>(deadline - now) : ReceiveTimeoutMs;
    WinHttpSetOption(request, option, &waitMs, sizeof waitMs);
    return true;
}

// The body as sent, or failure. A read that fails and a body shorter than
// the Content-Length the server announced both mean a cut connection: the
// bytes gathered are only part of the resource.
bool ReceiveBody(HINTERNET request, ULONGLONG deadline, std::string& body, uint32_t maxBytes) {
    char chunk[ReadChunkBytes];
    for (;;) {
        // Only what has arrived is read: a read of a whole chunk may wait
        // (under Wine it does) until the chunk is full, however long the
        // server takes to fill it.
        DWORD available = 0;
        if (!BoundNextWait(request, deadline, WINHTTP_OPTION_RECEIVE_TIMEOUT) ||
            !WinHttpQueryDataAvailable(request, &available))
            return false;
        if (available == 0) break;
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk, available < ReadChunkBytes ? available : ReadChunkBytes, &read))
            return false;
        if (read == 0) break;
        body.append(chunk, read);
        if (body.size() > maxBytes) return false;
    }
    DWORD announced = 0;
    DWORD size = sizeof announced;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) &&
        body.size() < announced)
        return false;
    return true;
}

bool Exchange(HINTERNET session, ULONGLONG deadline, const std::u16string& host,
              const std::u16string& path, std::string& body, uint32_t maxBytes) {
    bool ok = false;
    HINTERNET connection = WinHttpConnect(session, Wide(host), INTERNET_DEFAULT_HTTPS_PORT, 0);
    HINTERNET request = nullptr;
    if (connection)
        request = WinHttpOpenRequest(connection, L"GET", Wide(path), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (request) {
        // Some WinHTTP implementations (Wine's among them) wait for the
        // response headers without limit unless told: a server that accepts
        // and never answers would hang the start-up. Bound that wait by the
        // receive time-out, and by what is left of the deadline (Wine's
        // handshake falls under it too, so it is set before the send).
        if (BoundNextWait(request, deadline, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT) &&
            WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            BoundNextWait(request, deadline, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT) &&
            WinHttpReceiveResponse(request, nullptr)) {
            DWORD status = 0;
            DWORD size = sizeof status;
            WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
            ok = status == 200 && ReceiveBody(request, deadline, body, maxBytes);
        }
        WinHttpCloseHandle(request);
    }
    if (connection) WinHttpCloseHandle(connection);
    return ok;
}

bool Fetch(ULONGLONG deadline, const std::u16string& host, const std::u16string& path, std::string& body,
           uint32_t maxBytes) {
    HINTERNET session = WinHttpOpen(reinterpret_cast<const wchar_t*>(WindowClassName),
                                    WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    // On the session before the request is opened: a request takes the
    // session's time-outs when it is created, not later.
    WinHttpSetTimeouts(session, ResolveTimeoutMs, ConnectTimeoutMs, SendTimeoutMs, ReceiveTimeoutMs);
    const bool ok = Exchange(session, deadline, host, path, body, maxBytes);
    WinHttpCloseHandle(session);
    return ok && !body.empty();
}

// One fetch on a thread of its own, shared with the caller until either is
// done with it.
struct FetchRun {
    std::string body;
    bool ok = false;
    std::promise<void> done;
};

}  // namespace

bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes) {
    body.clear();
    const uint32_t limitMs = HttpsTimeLimitMs(maxBytes);
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    // The deadline's checks bound every wait but one: Wine's WinHTTP bounds
    // each wait for a piece of the response headers, not their whole, so
    // headers sent a byte at a time hold WinHttpReceiveResponse as long as
    // the server likes. The caller therefore waits for the fetch only until
    // the deadline; a fetch still running then is left to end by itself
    // (its own checks end it at its next wait).
    auto run = std::make_shared<FetchRun>();
    std::future<void> done = run->done.get_future();
    std::thread worker([run, host, path, maxBytes, deadline] {
        run->ok = Fetch(deadline, host, path, run->body, maxBytes);
        run->done.set_value();
    });
    if (done.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
        worker.detach();
        return false;
    }
    worker.join();
    if (!run->ok) return false;
    body = std::move(run->body);
    return true;
}
