// The Linux file calls against a real scratch folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a scratch folder of its own; At gives the UTF-16 path the platform calls
// take, while Put and Contents go around those calls to prepare and check files.
class FilesLinux : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/overlay-files.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::u16string At(const std::string& name) const { return Utf8ToWide((dir / name).string()); }
    std::string Contents(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Put(const std::string& name, const std::string& text) const {
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before the next call looks at it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
};

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Drops the file type bits: 0100600 becomes 0600. After a failed stat the zeroed struct gives
    // mode 0.
    return info.st_mode & 07777;
}

// No value means unset, which is not the same as set to an empty string; the folder test tries
// both.
void SetOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

TEST(FilesLinuxFolders, RoamingFolderFollowsXdgThenHome) {
    // A configuration folder that is unset, empty or relative falls back to .config under HOME;
    // without an absolute HOME either, the call fails. In the last case the two bytes c3 a9 become
    // the single unit u00e9.
    static const struct {
        std::optional<std::string> config, home;
        bool ok;
        std::u16string folder;
    } cases[] = {
        {"/cfg/base", "/home/pat", true, u"/cfg/base"},
        {std::nullopt, "/home/pat", true, u"/home/pat/.config"},
        {"", "/home/pat", true, u"/home/pat/.config"},
        {"relative/cfg", "/home/pat", true, u"/home/pat/.config"},
        {std::nullopt, std::nullopt, false, u""},
        {"", "not/absolute", false, u""},
        {"/cfg/\xc3\xa9t\xc3\xa9", std::nullopt, true, u"/cfg/\u00e9t\u00e9"},
    };
    for (const auto& c : cases) {
        SetOrUnset("XDG_CONFIG_HOME", c.config);
        SetOrUnset("HOME", c.home);
        std::u16string folder;
        EXPECT_EQ(RoamingAppDataFolder(folder), c.ok) << c.config.value_or("(unset)");
        // After a failure only the return value is checked, not what is left in the string.
        if (c.ok) {
            EXPECT_EQ(folder, c.folder);
        }
    }
}

TEST_F(FilesLinux, FolderAndNewFileArePrivate) {
    // This umask alone would allow 0755 for folders and 0644 for files, so the stricter modes
    // expected below must come from the calls themselves.
    umask(022);
    CreateFolder(At("Quarrystone"));
    EXPECT_EQ(ModeOf(dir / "Quarrystone"), 0700u);
    // A fresh account: the configuration folder itself is missing.
    CreateFolder(At("home/.config/Quarrystone"));
    // The outermost folder is checked as well as the innermost, because parents made along the way
    // must be private too.
    EXPECT_EQ(ModeOf(dir / "home"), 0700u);
    EXPECT_EQ(ModeOf(dir / "home/.config/Quarrystone"), 0700u);
    EXPECT_EQ(WriteWholeFile(At("Quarrystone/s.txt"), "a=1\n"), FileWriteResult::Written);
    EXPECT_EQ(ModeOf(dir / "Quarrystone/s.txt"), 0600u);
    EXPECT_EQ(Contents("Quarrystone/s.txt"), "a=1\n");
    // Writing a file does not make its folder; a missing one is reported as NotCreated.
    EXPECT_EQ(WriteWholeFile(At("missing/s.txt"), "x"), FileWriteResult::NotCreated);
}

TEST_F(FilesLinux, WriteReplacesWholeContentAndReadTakesAPrefix) {
    Put("f", "a much longer old text");
    // The length is given because the literal contains a zero byte: 3 + 1 + 4 = 8. Without it the
    // string would end after "new".
    ASSERT_EQ(WriteWholeFile(At("f"), std::string("new\0text", 8)), FileWriteResult::Written);
    std::string bytes = "stale";
    ASSERT_TRUE(ReadFilePrefix(At("f"), 4095, bytes));
    EXPECT_EQ(bytes, std::string("new\0text", 8));
    // A limit below the file's size is no error: the first 3 of 8 bytes come back.
    ASSERT_TRUE(ReadFilePrefix(At("f"), 3, bytes));
    EXPECT_EQ(bytes, "new");
    EXPECT_FALSE(ReadFilePrefix(At("absent"), 10, bytes));
    // A failed read also clears the buffer, so the "new" of the read before is gone.
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FilesLinux, MovesReplaceTheTargetAndLeaveNoSource) {
    // Both moves have the same signature and must both overwrite an existing target.
    for (auto move : {MoveFileReplacing, ReplaceFileDurably}) {
        Put("new", "fresh");
        Put("target", "old");
        ASSERT_TRUE(move(At("new"), At("target")));
        EXPECT_EQ(Contents("target"), "fresh");
        EXPECT_FALSE(PathIsFile(At("new")));
    }
}

TEST_F(FilesLinux, FailedReplaceKeepsTheOldFile) {
    Put("target", "old");
    EXPECT_FALSE(ReplaceFileDurably(At("absent"), At("target")));
    EXPECT_EQ(Contents("target"), "old");

    // A rename across file systems fails (EXDEV) after the new file was
    // written and flushed: the very case the durable replace must survive.
    char pattern[] = "/dev/shm/overlay-files.XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const fs::path other = pattern;
    struct stat here {}, there {};
    stat(dir.c_str(), &here);
    stat(other.c_str(), &there);
    // On one file system the rename would simply succeed, so there would be no failure to test.
    if (here.st_dev == there.st_dev) {
        // Removed by hand because the skip returns at once and TearDown knows only the first
        // folder.
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    std::ofstream(other / "new") << "fresh";
    EXPECT_FALSE(ReplaceFileDurably(Utf8ToWide((other / "new").string()), At("target")));
    EXPECT_EQ(Contents("target"), "old");
    fs::remove_all(other);
}

TEST_F(FilesLinux, PathIsFileAndRemove) {
    Put("f", "x");
    fs::create_directory(dir / "d");
    EXPECT_TRUE(PathIsFile(At("f")));
    // A folder exists but is not a file, so existence alone must not be enough.
    EXPECT_FALSE(PathIsFile(At("d")));
    EXPECT_FALSE(PathIsFile(At("absent")));
    RemoveFile(At("f"));
    EXPECT_FALSE(PathIsFile(At("f")));
}

TEST(FilesLinuxProcess, OwnExecutablePathIsThisTest) {
    EXPECT_EQ(OwnExecutablePath(), Utf8ToWide(fs::canonical("/proc/self/exe").string()));
    EXPECT_EQ(PathSeparator(), u'/');
}
