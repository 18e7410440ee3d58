// The stand-in runtime's line to the test driver: one loopback TCP
// connection carrying JSON lines both ways. Reports go out as the program
// calls; commands come in on a reader thread and run on the main thread.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One member of a report; `json` is the value already encoded.
struct Field {
    const char* key;
    std::string json;
};
std::string JsonText(const wchar_t* text);  // null gives null
std::string JsonText(const std::wstring& text);
std::string JsonInt(long long value);
std::string JsonBool(bool value);

// A flat JSON object from the driver: strings decoded to UTF-16, other
// values kept as their literal text ("12", "true", "null").
struct Command {
    std::map<std::string, std::wstring> strings;
    std::map<std::string, std::string> literals;
    std::wstring String(const char* key) const;
    long long Int(const char* key, long long fallback) const;
    bool Bool(const char* key, bool fallback) const;
};
bool ParseCommand(const std::string& line, Command& command);

// Connects to 127.0.0.1 on the port in STANDIN_WEBVIEW2_PORT (once; without
// the variable, reports go nowhere) and makes the main-thread queue, whose
// window belongs to the calling thread.
void StartDriverLink(HINSTANCE module, std::function<void(const Command&)> onCommand);
void Report(const std::vector<Field>& fields);
// Runs `work` later on the main thread, from its message loop, in order.
void RunOnMainThread(std::function<void()> work);
