/*
 * Gets a session ticket from the Steam client library and returns it as hexadecimal text.
 * GetSteamTicket loads the library, looks up its exports and starts the API; SteamModule and
 * SteamInitialized record how far it came, and ShutdownSteam undoes just that much. After a
 * success the library stays loaded until ShutdownSteam runs, directly or through the release
 * timer.
 */
#include "steam/steam.h"

#include <string>

#include "app/platform.h"
#include "app/shell_state.h"

namespace {

constexpr uint32_t TicketBufferBytes = 1024;
constexpr char16_t SteamApplicationId[] = u"480";

// The library's exports are plain C functions; the platform hands them over
// as untyped addresses.
template <typename Function>
Function FindExport(const char* name) {
    return reinterpret_cast<Function>(FindLibraryExport(SteamModule, name));
}

// The library beside the executable; empty when the own path has no folder.
std::u16string SteamLibraryPath() {
    const std::u16string own = OwnExecutablePath();
    const size_t separator = own.rfind(PathSeparator());
    if (separator == std::u16string::npos) return {};
    return own.substr(0, separator + 1) + SteamLibraryFileName();
}

// Every failure past loading ends here: Steam must not stay up without a ticket.
std::u16string FailAfterLoading() {
    ShutdownSteam();
    return {};
}

}  // namespace

std::u16string GetSteamTicket() {
    const std::u16string path = SteamLibraryPath();
    if (path.empty() || !PathIsFile(path)) return {};
    // Set before the library is loaded and started, since SteamAPI_Init can take the application
    // id from the environment.
    SetProcessEnvironment(u"SteamAppId", SteamApplicationId);
    SetProcessEnvironment(u"SteamGameId", SteamApplicationId);
    SteamModule = LoadLibraryAt(path);
    if (!SteamModule) return {};

    const auto init = FindExport<SteamInitFunction>("SteamAPI_Init");
    const auto user = FindExport<SteamUserFunction>("SteamAPI_SteamUser_v021");
    const auto getTicket =
        FindExport<SteamGetAuthSessionTicketFunction>("SteamAPI_ISteamUser_GetAuthSessionTicket");
    if (!init || !user || !getTicket) return FailAfterLoading();
    if (!init()) return FailAfterLoading();
    // From here on ShutdownSteam also calls the library's shutdown export; the failures above
    // leave this false and merely unload.
    SteamInitialized = true;

    void* steamUser = user();
    if (!steamUser) return FailAfterLoading();
    uint8_t ticket[TicketBufferBytes];
    uint32_t length = 0;
    const uint32_t handle = getTicket(steamUser, ticket, static_cast<int32_t>(TicketBufferBytes), &length);
    if (handle == 0 || length == 0 || length > TicketBufferBytes) return FailAfterLoading();
    return SteamTicketHex(ticket, length);
}

void ShutdownSteam() {
    if (SteamInitialized && SteamModule) {
        if (const auto shutdown = FindExport<SteamShutdownFunction>("SteamAPI_Shutdown")) shutdown();
    }
    SteamInitialized = false;
    // Unloaded last, because the shutdown export's code lives in the library. The null handle
    // makes a second call do nothing.
    if (SteamModule) {
        UnloadLibrary(SteamModule);
        SteamModule = nullptr;
    }
}

void OnSteamReleaseTimer() {
    StopTimer(TIMER_STEAM_RELEASE);
    ShutdownSteam();
}

std::u16string SteamTicketHex(const uint8_t* bytes, size_t length) {
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    std::u16string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0xA7 gives "a7", so a full ticket buffer makes 2048 characters.
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0x0F];
    }
    return text;
}
