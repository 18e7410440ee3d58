// What only Linux has of run-time libraries: the Steam library's name and
// the process environment as the C library sees it.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/platform.h"

TEST(LibraryLinux, NameAndEnvironment) {
    EXPECT_EQ(std::u16string(SteamLibraryFileName()), u"libsteam_api.so");
    SetProcessEnvironment(u"SteamAppId", u"480");
    ASSERT_NE(getenv("SteamAppId"), nullptr);
    EXPECT_STREQ(getenv("SteamAppId"), "480");
}
