// Windows: the blocking HTTPS GET through WinHTTP. Certificate checks,
// redirects and proxies stay at WinHTTP's defaults.
#include <windows.h>

#include <winhttp.h>

#include "app/platform.h"
#include "app/shell_state.h"
#include "common/wide_win.h"

namespace {

constexpr int ResolveTimeoutMs = 2500;
constexpr int ConnectTimeoutMs = 2500;
constexpr int SendTimeoutMs = 4000;
constexpr int ReceiveTimeoutMs = 8000;
constexpr DWORD ReadChunkBytes = 16384;

// The body as sent, or failure. A read that fails and a body shorter than
// the Content-Length the server announced both mean a cut connection: the
// bytes gathered are only part of the resource.
bool ReceiveBody(HINTERNET request, std::string& body, uint32_t maxBytes) {
    char chunk[ReadChunkBytes];
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk, ReadChunkBytes, &read)) return false;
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

bool Exchange(HINTERNET session, const std::u16string& host, const std::u16string& path,
              std::string& body, uint32_t maxBytes) {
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
        // receive time-out.
        DWORD responseTimeout = ReceiveTimeoutMs;
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                         sizeof responseTimeout);
        if (WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr)) {
            DWORD status = 0;
            DWORD size = sizeof status;
            WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
            ok = status == 200 && ReceiveBody(request, body, maxBytes);
        }
        WinHttpCloseHandle(request);
    }
    if (connection) WinHttpCloseHandle(connection);
    return ok;
}

}  // namespace

bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes) {
    body.clear();
    HINTERNET session = WinHttpOpen(reinterpret_cast<const wchar_t*>(WindowClassName),
                                    WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    // On the session before the request is opened: a request takes the
    // session's time-outs when it is created, not later.
    WinHttpSetTimeouts(session, ResolveTimeoutMs, ConnectTimeoutMs, SendTimeoutMs, ReceiveTimeoutMs);
    const bool ok = Exchange(session, host, path, body, maxBytes);
    WinHttpCloseHandle(session);
    if (!ok || body.empty()) {
        body.clear();
        return false;
    }
    return true;
}
