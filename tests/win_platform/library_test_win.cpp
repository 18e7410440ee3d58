// What only Windows has of run-time libraries: the Steam library's name and
// the process environment as the system keeps it.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/platform.h"

TEST(LibraryWin, NameAndEnvironment) {
    EXPECT_EQ(std::u16string(SteamLibraryFileName()), u"steam_api64.dll");
    SetProcessEnvironment(u"SteamAppId", u"480");
    wchar_t value[16] = {};
    ASSERT_EQ(GetEnvironmentVariableW(L"SteamAppId", value, 16), 3u);
    EXPECT_EQ(std::wstring(value), L"480");
}
