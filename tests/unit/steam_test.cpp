/*
 * Runs the Steam ticket code against a fake platform that logs outside calls as text in
 * Fake.calls. The expected logs are put together from shared stretches for loading, export
 * look-ups and shutdown, so a test spells out just where its run departs from them. Beside the
 * log, the tests read SteamModule and SteamInitialized, the globals that say whether Steam is up.
 * Tables that rearrange the fake call Fresh before each row, because the fake and those globals
 * are shared between rows.
 */
#include <functional>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "common/text.h"
#include "shell_test.h"
#include "steam/steam.h"

namespace {

// Lies in the folder of the overlay's own path: C:\Games\Harrowmark\overlay.exe gives this path
// once the last component is replaced.
const std::string Library = "C:\\Games\\Harrowmark\\steam_api64.dll";

// The order matters: the file is looked for first, so a missing library leaves the environment
// alone, and both variables are set before the load, so the library can find the app id there.
const Calls Loading = {
    "OwnExecutablePath",
    "PathIsFile(" + Library + ")",
    "SetProcessEnvironment(SteamAppId, 480)",
    "SetProcessEnvironment(SteamGameId, 480)",
    "LoadLibraryAt(" + Library + ") -> module",
};
// All three exports are looked up before the first is called. SteamAPI_Shutdown is not among them;
// it is looked up when it is needed.
const Calls LookUps = {
    "FindLibraryExport(SteamAPI_Init) -> found",
    "FindLibraryExport(SteamAPI_SteamUser_v021) -> found",
    "FindLibraryExport(SteamAPI_ISteamUser_GetAuthSessionTicket) -> found",
};
// Expected once SteamAPI_Init has returned true. Before that point a failure leads to
// UnloadLibrary alone. The export has to run while the module is still loaded.
const Calls ShutdownInitialised = {"FindLibraryExport(SteamAPI_Shutdown) -> found", "SteamAPI_Shutdown", "UnloadLibrary"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Steam : public ShellTest {
protected:
    // The tables need this set-up back after Fresh: one row erases SteamAPI_Init and the next
    // expects to find it.
    void Prepare() override { InstallFakeSteamLibrary(); }
};

}  // namespace

TEST_F(Steam, TicketIsTheHexOfTheReportedBytesAndSteamStaysUp) {
    EXPECT_EQ(GetSteamTicket(), u"01abff");
    // "length 0" is the length as it goes into the call, and 7 is the ticket handle that comes
    // back.
    EXPECT_EQ(Fake.calls, Join({Loading, LookUps,
                                {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> user",
                                 "SteamAPI_ISteamUser_GetAuthSessionTicket(user, 1024, length 0) -> 7"}}));
    EXPECT_NE(SteamModule, nullptr);
    EXPECT_TRUE(SteamInitialized);
    EXPECT_EQ(Fake.environment[u"SteamAppId"], "480");

    Fake.calls.clear();
    ShutdownSteam();
    ShutdownSteam();  // the second finds nothing to do
    // One shutdown's worth of calls for two ShutdownSteam calls shows that the second made none.
    EXPECT_EQ(Fake.calls, ShutdownInitialised);
    EXPECT_EQ(SteamModule, nullptr);
    EXPECT_FALSE(SteamInitialized);

    // A full 1024-byte ticket is whole.
    Fake.steam.ticket.assign(1024, 0x5A);
    // Steam was shut down above, so this call also has to load and initialise it again.
    const std::u16string full = GetSteamTicket();
    EXPECT_EQ(full.size(), 2048u);
    EXPECT_EQ(full.find_first_not_of(u"5a"), std::u16string::npos);
}

TEST_F(Steam, EveryFailurePastLoadingShutsSteamDown) {
    static const struct {
        const char* what;
        std::function<void()> arrange;
        Calls tail;  // the calls after loading
    } cases[] = {
        {"no init export", [] { Fake.exports.erase("SteamAPI_Init"); },
         {"FindLibraryExport(SteamAPI_Init) -> null", "FindLibraryExport(SteamAPI_SteamUser_v021) -> found",
          "FindLibraryExport(SteamAPI_ISteamUser_GetAuthSessionTicket) -> found", "UnloadLibrary"}},
        {"no ticket export", [] { Fake.exports.erase("SteamAPI_ISteamUser_GetAuthSessionTicket"); },
         {"FindLibraryExport(SteamAPI_Init) -> found", "FindLibraryExport(SteamAPI_SteamUser_v021) -> found",
          "FindLibraryExport(SteamAPI_ISteamUser_GetAuthSessionTicket) -> null", "UnloadLibrary"}},
        {"init fails", [] { Fake.steam.initResult = false; },
         Join({LookUps, {"SteamAPI_Init -> false", "UnloadLibrary"}})},
        {"no user", [] { Fake.steam.hasUser = false; },
         Join({LookUps, {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> null"}, ShutdownInitialised})},
        {"handle 0", [] { Fake.steam.handle = 0; },
         Join({LookUps,
               {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> user",
                "SteamAPI_ISteamUser_GetAuthSessionTicket(user, 1024, length 0) -> 0"},
               ShutdownInitialised})},
        {"length 0", [] { Fake.steam.reportedLength = 0; },
         Join({LookUps,
               {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> user",
                "SteamAPI_ISteamUser_GetAuthSessionTicket(user, 1024, length 0) -> 7"},
               ShutdownInitialised})},
        {"length over 1024",
         [] {
             Fake.steam.ticket.assign(1024, 1);
             // One byte more than the 1024-byte buffer handed over: such a length has to be
             // refused, not used to read past the end.
             Fake.steam.reportedLength = 1025;
         },
         Join({LookUps,
               {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> user",
                "SteamAPI_ISteamUser_GetAuthSessionTicket(user, 1024, length 0) -> 7"},
               ShutdownInitialised})},
        {"shutdown export missing too",
         [] {
             // Without a user the run fails after a successful init, which is what makes it reach
             // the shutdown look-up. The module must be unloaded even when that look-up finds
             // nothing.
             Fake.steam.hasUser = false;
             Fake.exports.erase("SteamAPI_Shutdown");
         },
         Join({LookUps,
               {"SteamAPI_Init -> true", "SteamAPI_SteamUser_v021 -> null",
                "FindLibraryExport(SteamAPI_Shutdown) -> null", "UnloadLibrary"}})},
    };
    for (const auto& c : cases) {
        Fresh();
        c.arrange();
        EXPECT_EQ(GetSteamTicket(), u"") << c.what;
        // The whole log is compared, so an extra, missing or reordered call fails the row.
        EXPECT_EQ(Fake.calls, Join({Loading, c.tail})) << c.what;
        EXPECT_EQ(SteamModule, nullptr) << c.what;
        EXPECT_FALSE(SteamInitialized) << c.what;
    }
}

TEST_F(Steam, NoLibraryMeansNothingIsTouched) {
    static const struct {
        const char* what;
        const char16_t* ownPath;
        bool libraryFile;
        bool loadable;
        Calls calls;
    } cases[] = {
        {"no own path", u"", true, true, {"OwnExecutablePath"}},
        {"own path without a folder", u"overlay.exe", true, true, {"OwnExecutablePath"}},
        {"no library file", u"C:\\Games\\Harrowmark\\overlay.exe", false, true,
         {"OwnExecutablePath", "PathIsFile(" + Library + ")"}},
        {"library won't load", u"C:\\Games\\Harrowmark\\overlay.exe", true, false,
         {"OwnExecutablePath", "PathIsFile(" + Library + ")", "SetProcessEnvironment(SteamAppId, 480)",
          "SetProcessEnvironment(SteamGameId, 480)", "LoadLibraryAt(" + Library + ") -> null"}},
    };
    for (const auto& c : cases) {
        Fresh();
        Fake.ownPath = c.ownPath;
        if (!c.libraryFile) Fake.files.clear();
        // The file is still there but won't load, so this row gets as far as setting the
        // environment.
        if (!c.loadable) Fake.loadableLibraries.clear();
        EXPECT_EQ(GetSteamTicket(), u"") << c.what;
        EXPECT_EQ(Fake.calls, c.calls) << c.what;
        EXPECT_EQ(SteamModule, nullptr) << c.what;
    }
}

TEST_F(Steam, ReleaseTimerStopsItselfAndShutsDown) {
    OnSteamReleaseTimer();  // before any ticket: harmless
    EXPECT_EQ(Fake.calls, (Calls{"StopTimer(7)"}));

    GetSteamTicket();
    Fake.calls.clear();
    OnSteamReleaseTimer();
    // The timer is stopped before the shutdown begins.
    EXPECT_EQ(Fake.calls, Join({{"StopTimer(7)"}, ShutdownInitialised}));
    EXPECT_FALSE(SteamInitialized);
}

// 0F F0 pins both the nibble order and the leading zero: with the nibbles swapped it would read
// "f00f".
TEST(SteamTicketHex, LowerCaseHighNibbleFirst) {
    static const struct {
        std::vector<uint8_t> bytes;
        const char16_t* hex;
    } cases[] = {
        {{}, u""},
        {{0x00}, u"00"},
        {{0x0F, 0xF0}, u"0ff0"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, u"0123456789abcdef"},
        {{0xFF, 0x10, 0x9A}, u"ff109a"},
    };
    for (const auto& c : cases) EXPECT_EQ(SteamTicketHex(c.bytes.data(), c.bytes.size()), c.hex);
}
