// A stand-in for the Steam client library with the four exports the program
// looks up: the real library comes only with the Steam client, which can't
// be had here. Behaviour comes from the environment, set by the test driver:
//   STANDIN_STEAM_LOG     file that receives one line per call (and load/unload)
//   STANDIN_STEAM_INIT    "0": SteamAPI_Init fails
//   STANDIN_STEAM_USER    "0": no user interface
//   STANDIN_STEAM_TICKET  the ticket's bytes in hexadecimal (default c0ffee01)
//   STANDIN_STEAM_LENGTH  the length reported instead of the ticket's own
//   STANDIN_STEAM_HANDLE  the ticket handle returned (default 1; 0 is failure)
//   STANDIN_STEAM_HOLD    a file: SteamAPI_Shutdown returns once it exists (30 s
//                         at most), so a test can look at the program mid-way
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int UserInterface;  // only its address is handed out

std::string Variable(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void Log(const std::string& line) {
    const std::string path = Variable("STANDIN_STEAM_LOG");
    if (path.empty()) return;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Ticket() {
    std::string hex = Variable("STANDIN_STEAM_TICKET");
    if (hex.empty()) hex = "c0ffee01";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

}  // namespace

extern "C" __declspec(dllexport) bool SteamAPI_Init() {
    Log("SteamAPI_Init SteamAppId=" + Variable("SteamAppId") + " SteamGameId=" + Variable("SteamGameId"));
    return Variable("STANDIN_STEAM_INIT") != "0";
}

extern "C" __declspec(dllexport) void* SteamAPI_SteamUser_v021() {
    Log("SteamAPI_SteamUser_v021");
    return Variable("STANDIN_STEAM_USER") == "0" ? nullptr : &UserInterface;
}

extern "C" __declspec(dllexport) uint32_t SteamAPI_ISteamUser_GetAuthSessionTicket(void* user, void* buffer,
                                                                                    int maxLength,
                                                                                    uint32_t* length) {
    Log("SteamAPI_ISteamUser_GetAuthSessionTicket user=" + std::string(user == &UserInterface ? "ours" : "other") +
        " max=" + std::to_string(maxLength) + " length=" + (length ? std::to_string(*length) : "null"));
    if (!buffer || !length || maxLength <= 0) return 0;
    const std::string ticket = Ticket();
    const size_t copied = ticket.size() < static_cast<size_t>(maxLength) ? ticket.size() : static_cast<size_t>(maxLength);
    memcpy(buffer, ticket.data(), copied);
    const std::string reported = Variable("STANDIN_STEAM_LENGTH");
    *length = reported.empty() ? static_cast<uint32_t>(copied) : std::strtoul(reported.c_str(), nullptr, 10);
    const std::string handle = Variable("STANDIN_STEAM_HANDLE");
    return handle.empty() ? 1 : std::strtoul(handle.c_str(), nullptr, 10);
}

extern "C" __declspec(dllexport) void SteamAPI_Shutdown() {
    Log("SteamAPI_Shutdown");
    const std::string hold = Variable("STANDIN_STEAM_HOLD");
    for (int waited = 0; !hold.empty() && waited < 3000; ++waited) {
        if (GetFileAttributesA(hold.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(10);
    }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Log("load");
    if (reason == DLL_PROCESS_DETACH) Log("unload");
    return TRUE;
}
