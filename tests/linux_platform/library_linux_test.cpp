// Run-time loading through dlopen, against a stand-in library built beside
// the test.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "common/text.h"

// The export is called before UnloadLibrary, because the code behind the pointer may be unmapped
// after it.
TEST(LibraryLinux, LoadsFindsAndUnloads) {
    PlatformHandle library = LoadLibraryAt(Utf8ToWide(OVERLAY_STANDIN_LIBRARY));
    ASSERT_NE(library, nullptr);
    auto answer = reinterpret_cast<int (*)()>(FindLibraryExport(library, "StandInAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A name the loaded library does not export gives null, not a stray pointer.
    EXPECT_EQ(FindLibraryExport(library, "SteamAPI_Init"), nullptr);
    UnloadLibrary(library);
}

TEST(LibraryLinux, MissingOrInvalidLibraryGivesNull) {
    // The second path can be opened but holds text, so it fails as a library and not as a missing
    // file.
    static const char* const paths[] = {"/nonexistent/libsteam_api.so", "/proc/self/status", ""};
    for (const char* path : paths) {
        EXPECT_EQ(LoadLibraryAt(Utf8ToWide(path)), nullptr) << path;
    }
    // To dlsym in glibc a null handle means a search of the whole program, so the null answer has
    // to be ensured before that call.
    EXPECT_EQ(FindLibraryExport(nullptr, "StandInAnswer"), nullptr);
    UnloadLibrary(nullptr);
}

TEST(LibraryLinux, NameAndEnvironment) {
    EXPECT_EQ(std::u16string(SteamLibraryFileName()), u"libsteam_api.so");
    SetProcessEnvironment(u"SteamAppId", u"480");
    ASSERT_NE(getenv("SteamAppId"), nullptr);
    EXPECT_STREQ(getenv("SteamAppId"), "480");
}
