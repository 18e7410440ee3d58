// What only Windows has of files and processes: sharing modes, the profile's
// folders, the module path and process start, in a scratch folder of the
// prefix's temporary directory.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "net/update_platform.h"
#include "win_platform_test.h"

namespace {

class FilesWin : public ::testing::Test {
protected:
    std::u16string folder;
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        folder = reinterpret_cast<const char16_t*>(temp);
        folder += u"overlay-files-" + Utf16Number(GetCurrentProcessId()) + u"-" +
                  Utf16Number(GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(Wide(folder), nullptr));
    }
    void TearDown() override {
        for (const char16_t* name : {u"a", u"b", u"c"}) RemoveFile(Path(name));
        RemoveDirectoryW(Wide(folder));
    }
    std::u16string Path(const char16_t* name) const { return folder + PathSeparator() + name; }
    std::string Read(const char16_t* name) const {
        std::string bytes = "stale";
        EXPECT_TRUE(ReadFilePrefix(Path(name), 4096, bytes)) << WideToUtf8(name);
        return bytes;
    }
};

TEST_F(FilesWin, WriteToAFileHeldOpenIsNotCreated) {
    ASSERT_EQ(WriteWholeFile(Path(u"a"), "old"), FileWriteResult::Written);
    HANDLE held = CreateFileW(Wide(Path(u"a")), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteWholeFile(Path(u"a"), "new"), FileWriteResult::NotCreated);
    CloseHandle(held);
    EXPECT_EQ(Read(u"a"), "old");
}

TEST_F(FilesWin, ClearReadOnlyLetsAReadOnlyFileBeRemoved) {
    ASSERT_EQ(WriteWholeFile(Path(u"a"), "an old copy"), FileWriteResult::Written);
    ASSERT_TRUE(SetFileAttributesW(Wide(Path(u"a")), FILE_ATTRIBUTE_READONLY));
    RemoveFile(Path(u"a"));
    ASSERT_TRUE(PathIsFile(Path(u"a")));  // what the attribute does
    ClearReadOnly(Path(u"a"));
    RemoveFile(Path(u"a"));
    EXPECT_FALSE(PathIsFile(Path(u"a")));

    ClearReadOnly(Path(u"c"));  // nothing there: nothing made
    EXPECT_EQ(GetFileAttributesW(Wide(Path(u"c"))), INVALID_FILE_ATTRIBUTES);
}

TEST(OwnExecutablePathWin, IsTheModulePath) {
    const std::u16string path = OwnExecutablePath();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), u".exe");
    wchar_t expected[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_EQ(path, reinterpret_cast<const char16_t*>(expected));
    EXPECT_EQ(PathSeparator(), u'\\');
}

TEST(RoamingAppDataFolderWin, IsTheUsersRoamingFolder) {
    std::u16string folder;
    ASSERT_TRUE(RoamingAppDataFolder(folder));
    EXPECT_EQ(folder.substr(folder.size() - 16), u"\\AppData\\Roaming");
}

TEST_F(FilesWin, StartProcessPassesTheCommandLineUnchanged) {
    // This test program, started with --write-command-line, writes the
    // command line it was given into the named file and ends.
    const std::u16string self = OwnExecutablePath();
    const std::u16string out = Path(u"a");
    const std::u16string line = u"\"" + self + u"\" " + WriteCommandLineSwitch + u" \"" + out +
                                u"\" \"\" \"with blanks\" plain";
    ASSERT_TRUE(StartProcess(self, line));
    // The file can show before the child's rename has let go of it, so a read
    // may be refused for a moment: wait until one succeeds.
    std::string written;
    for (int round = 0; round < 1000 && !ReadFilePrefix(out, 4096, written); ++round) Sleep(10);
    EXPECT_EQ(Utf8ToWide(written), line);

    EXPECT_FALSE(StartProcess(folder + u"\\no-such-program.exe", u"no-such-program.exe"));
}

}  // namespace
