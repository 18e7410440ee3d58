// Windows: the blocking HTTPS GET through WinHTTP. Certificate checks,
// redirects and proxies stay at WinHTTP's defaults.
#include <windows.h>

#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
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
// How often the caller looks at a paced fetch's progress.
constexpr auto PaceCheckInterval = std::chrono::milliseconds(1000);

// One fetch, on a thread of its own when one can be had, shared with the
// caller until either is done with it. Its bounds: a deadline for a small
// answer, the pace of net/https_limits.h for a larger resource.
struct FetchRun {
    ULONGLONG deadline = ~0ULL;
    bool paced = false;
    HttpsPace pace;
    std::string body;
    bool ok = false;
    std::atomic<uint64_t> received{0};   // the body's bytes so far, for the caller's look
    std::atomic<bool> abandoned{false};  // the caller has given up: end at the next wait
    std::promise<void> done;
};

// WinHTTP's time-outs bound each wait, not the whole answer: before every
// wait the call's own bounds are checked, and the wait bounded by what is
// left of the deadline. False once a bound is passed.
bool BoundNextWait(HINTERNET request, FetchRun& run, DWORD option) {
    const ULONGLONG now = GetTickCount64();
    if (now >= run.deadline || run.abandoned) return false;
    if (run.paced && !HttpsPaceHolds(run.pace, now, run.body.size())) return false;
    DWORD waitMs =
        run.deadline - now < ReceiveTimeoutMs ? static_cast<DWORD>(run.deadline - now) : ReceiveTimeoutMs;
    WinHttpSetOption(request, option, &waitMs, sizeof waitMs);
    return true;
}

// The body as sent, or failure. A read that fails and a body shorter than
// the Content-Length the server announced both mean a cut connection: the
// bytes gathered are only part of the resource.
bool ReceiveBody(HINTERNET request, FetchRun& run, uint32_t maxBytes) {
    std::string& body = run.body;
    char chunk[ReadChunkBytes];
    for (;;) {
        // Only what has arrived is read: a read of a whole chunk may wait
        // (under Wine it does) until the chunk is full, however long the
        // server takes to fill it.
        DWORD available = 0;
        if (!BoundNextWait(request, run, WINHTTP_OPTION_RECEIVE_TIMEOUT) ||
            !WinHttpQueryDataAvailable(request, &available))
            return false;
        if (available == 0) break;
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk, available < ReadChunkBytes ? available : ReadChunkBytes, &read))
            return false;
        if (read == 0) break;
        body.append(chunk, read);
        run.received = body.size();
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

bool Exchange(HINTERNET session, FetchRun& run, const std::u16string& host, const std::u16string& path,
              uint32_t maxBytes) {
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
        if (BoundNextWait(request, run, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT) &&
            WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            BoundNextWait(request, run, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT) &&
            WinHttpReceiveResponse(request, nullptr)) {
            DWORD status = 0;
            DWORD size = sizeof status;
            WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
            ok = status == 200 && ReceiveBody(request, run, maxBytes);
        }
        WinHttpCloseHandle(request);
    }
    if (connection) WinHttpCloseHandle(connection);
    return ok;
}

bool Fetch(FetchRun& run, const std::u16string& host, const std::u16string& path, uint32_t maxBytes) {
    HINTERNET session = WinHttpOpen(reinterpret_cast<const wchar_t*>(WindowClassName),
                                    WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    // On the session before the request is opened: a request takes the
    // session's time-outs when it is created, not later.
    WinHttpSetTimeouts(session, ResolveTimeoutMs, ConnectTimeoutMs, SendTimeoutMs, ReceiveTimeoutMs);
    const bool ok = Exchange(session, run, host, path, maxBytes);
    WinHttpCloseHandle(session);
    return ok && !run.body.empty();
}

}  // namespace

bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes) {
    body.clear();
    auto run = std::make_shared<FetchRun>();
    const ULONGLONG start = GetTickCount64();
    run->paced = HttpsIsPaced(maxBytes);
    if (run->paced)
        run->pace = {start, 0};
    else
        run->deadline = start + HttpsAnswerTimeLimitMs;
    // The fetch's own checks bound every wait but one: Wine's WinHTTP bounds
    // each wait for a piece of the response headers, not their whole, so
    // headers sent a byte at a time hold WinHttpReceiveResponse as long as
    // the server likes. The caller therefore waits for the fetch only while
    // its bounds hold; a fetch still running then is left to end by itself
    // (its own checks end it at its next wait).
    std::future<void> done = run->done.get_future();
    std::thread worker;
    try {
        worker = std::thread([run, host, path, maxBytes] {
            run->ok = Fetch(*run, host, path, maxBytes);
            run->done.set_value();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the fetch runs here, bounded by its own
        // checks alone.
        run->ok = Fetch(*run, host, path, maxBytes);
        run->done.set_value();
    }
    if (worker.joinable()) {
        bool within = true;
        if (run->paced) {
            HttpsPace pace = {start, 0};
            while (within && done.wait_for(PaceCheckInterval) != std::future_status::ready)
                within = HttpsPaceHolds(pace, GetTickCount64(), run->received);
        } else {
            within = done.wait_for(std::chrono::milliseconds(HttpsAnswerTimeLimitMs)) == std::future_status::ready;
        }
        if (!within) {
            run->abandoned = true;
            worker.detach();
            return false;
        }
        worker.join();
    }
    if (!run->ok) return false;
    body = std::move(run->body);
    return true;
}
