/*
 * Carries JSON lines over one loopback socket and runs queued work on the thread that owns a
 * message-only window. StartDriverLink sets the handler, the window and the connection, then
 * starts a reader thread that cuts the byte stream into lines, parses them and passes them on
 * through RunOnMainThread. The two threads share the queue, guarded by a lock, and the window
 * procedure takes one item from it per message. Report writes straight to the socket without a
 * lock. StartDriverLink has to come first, since queued work needs the window.
 */
#include "driver_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr UINT RunQueued = WM_APP + 77;

// Stays INVALID_SOCKET when no port is given or the connection fails, which makes Report return at
// once.
SOCKET DriverSocket = INVALID_SOCKET;
HWND QueueWindow = nullptr;
std::mutex QueueLock;
std::deque<std::function<void()>> Queue;
std::function<void(const Command&)> CommandHandler;

// Everything outside printable ASCII becomes one escape per UTF-16 unit, so a newline in the text
// can't split the line sent, and a surrogate pair comes out as two escapes.
void AppendUtf16Escaped(std::string& out, const wchar_t* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned unit = static_cast<unsigned short>(text[i]);
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unit);
            out += escape;
        }
    }
    out += '"';
}

LRESULT CALLBACK QueueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != RunQueued) return DefWindowProcW(window, message, wParam, lParam);
    // One event a message, as a browser delivers them: the loop handles
    // input (the hooks' calls) between two events of a burst. One message
    // is outstanding at a time, so a burst never fills the message queue.
    std::function<void()> work;
    bool more = false;
    {
        // The lock ends with this block: the work may call RunOnMainThread, which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> hold(QueueLock);
        if (Queue.empty()) return 0;
        work = std::move(Queue.front());
        Queue.pop_front();
        more = !Queue.empty();
    }
    // Posted before the work runs, so the queue still drains if the work pumps messages itself.
    // With A and B queued, taking A posts for B; taking B posts nothing, and the next
    // RunOnMainThread finds the queue empty and posts again.
    if (more) PostMessageW(window, RunQueued, 0, 0);
    work();
    return 0;
}

// Bytes arrive in arbitrary pieces, so pending keeps an unfinished line until its newline comes. A
// closed or failed socket ends the thread and drops what is left in pending.
void ReadCommands(SOCKET socket) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const int got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            auto command = std::make_shared<Command>();
            if (!ParseCommand(line, *command)) {
                const std::wstring text(line.begin(), line.end());
                // Queued rather than reported from here, so that this thread doesn't write to the
                // socket while the main thread may be sending.
                RunOnMainThread([text] { Report({{"error", "\"unreadable command\""}, {"line", JsonText(text)}}); });
                continue;
            }
            RunOnMainThread([command] { CommandHandler(*command); });
        }
    }
}

// Reads one JSON string starting at text[at] == '"'; at ends after it.
bool ReadString(const std::string& text, size_t& at, std::wstring& value) {
    ++at;
    while (at < text.size() && text[at] != '"') {
        char c = text[at++];
        if (c != '\\') {
            value += static_cast<wchar_t>(static_cast<unsigned char>(c));  // the driver sends ASCII
            continue;
        }
        if (at >= text.size()) return false;
        c = text[at++];
        switch (c) {
        case 'n': value += L'\n'; break;
        case 't': value += L'\t'; break;
        case 'r': value += L'\r'; break;
        case 'b': value += L'\b'; break;
        case 'f': value += L'\f'; break;
        case 'u':
            if (at + 4 > text.size()) return false;
            value += static_cast<wchar_t>(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16));
            at += 4;
            break;
        default: value += static_cast<wchar_t>(c); break;
        }
    }
    if (at >= text.size()) return false;
    ++at;
    return true;
}

void SkipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\t')) ++at;
}

}  // namespace

std::string JsonText(const wchar_t* text) {
    if (!text) return "null";
    std::string out;
    AppendUtf16Escaped(out, text, wcslen(text));
    return out;
}

std::string JsonText(const std::wstring& text) {
    std::string out;
    AppendUtf16Escaped(out, text.data(), text.size());
    return out;
}

std::string JsonInt(long long value) { return std::to_string(value); }
std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::wstring Command::String(const char* key) const {
    auto found = strings.find(key);
    return found == strings.end() ? std::wstring() : found->second;
}

// The fallback covers a missing key and a value sent in quotes, which is kept in strings. A
// literal that is no number, such as null, gives 0 instead.
long long Command::Int(const char* key, long long fallback) const {
    auto found = literals.find(key);
    if (found == literals.end()) return fallback;
    return std::strtoll(found->second.c_str(), nullptr, 10);
}

bool Command::Bool(const char* key, bool fallback) const {
    auto found = literals.find(key);
    if (found == literals.end()) return fallback;
    return found->second == "true";
}

// {"raise":"ProcessFailed","times":3} puts raise into strings and times into literals as the text
// 3. Text after the closing brace is ignored. On false, command may already hold the members read
// so far.
bool ParseCommand(const std::string& line, Command& command) {
    size_t at = 0;
    SkipBlanks(line, at);
    if (at >= line.size() || line[at++] != '{') return false;
    for (;;) {
        SkipBlanks(line, at);
        if (at < line.size() && line[at] == '}') return true;
        std::wstring key;
        if (at >= line.size() || line[at] != '"' || !ReadString(line, at, key)) return false;
        SkipBlanks(line, at);
        if (at >= line.size() || line[at++] != ':') return false;
        SkipBlanks(line, at);
        const std::string name(key.begin(), key.end());
        if (at < line.size() && line[at] == '"') {
            std::wstring value;
            if (!ReadString(line, at, value)) return false;
            command.strings[name] = value;
        } else {
            const size_t start = at;
            while (at < line.size() && line[at] != ',' && line[at] != '}' && line[at] != ' ') ++at;
            if (at == start) return false;
            command.literals[name] = line.substr(start, at - start);
        }
        SkipBlanks(line, at);
        if (at < line.size() && line[at] == ',') {
            ++at;
            continue;
        }
        if (at < line.size() && line[at] == '}') return true;
        return false;
    }
}

void StartDriverLink(HINSTANCE module, std::function<void(const Command&)> onCommand) {
    // Once the window exists, later calls end here and their onCommand is dropped.
    if (QueueWindow) return;
    CommandHandler = std::move(onCommand);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QueueWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = L"StandInRuntimeQueue";
    RegisterClassW(&windowClass);
    QueueWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module, nullptr);

    // The window is already there, so RunOnMainThread works without a driver too.
    const char* port = std::getenv("STANDIN_WEBVIEW2_PORT");
    if (!port) return;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(link);
        return;
    }
    const BOOL noDelay = TRUE;
    setsockopt(link, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    DriverSocket = link;
    // Started last, with the handler, window and socket all set, because commands can arrive at
    // once.
    std::thread(ReadCommands, link).detach();
}

void Report(const std::vector<Field>& fields) {
    if (DriverSocket == INVALID_SOCKET) return;
    std::string line = "{";
    for (const Field& field : fields) {
        if (line.size() > 1) line += ',';
        line += '"';
        line += field.key;
        line += "\":";
        line += field.json;
    }
    line += "}\n";
    // send may take part of the line, so the loop goes on from the first unsent byte; a failure
    // abandons the rest.
    for (size_t sent = 0; sent < line.size();) {
        const int n = send(DriverSocket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void RunOnMainThread(std::function<void()> work) {
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(QueueLock);
        // A queue that isn't empty has a message on its way, or its window procedure is about to
        // post one, so a post is needed just for the first item.
        first = Queue.empty();
        Queue.push_back(std::move(work));
    }
    if (first) PostMessageW(QueueWindow, RunQueued, 0, 0);
}
