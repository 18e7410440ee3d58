// What only Linux has of files: the XDG folders, file modes, renames across
// file systems and /proc/self/exe, against a real scratch folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// Serves the test cases and also TearDown, where a missing value turns a variable that was unset
// before the test back to unset.
void SetOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// Besides a scratch folder, each test gets its environment guarded: SetUp saves HOME and
// XDG_CONFIG_HOME and TearDown restores them, so a test may change both freely.
class FilesLinux : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/overlay-files.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The value is copied into a string at once, because a later setenv may invalidate the
        // pointer from getenv. A variable that is not set keeps its empty optional.
        for (auto& [name, value] : environment)
            if (const char* set = getenv(name)) value = set;
    }
    void TearDown() override {
        for (const auto& [name, value] : environment) SetOrUnset(name, value);
        fs::remove_all(dir);
    }

    std::u16string At(const std::string& name) const { return Utf8ToWide((dir / name).string()); }
    std::string Contents(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Put(const std::string& name, const std::string& text) const {
        // The temporary stream closes, and so flushes, before Put returns.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
    // Put back after each test: later tests of this process read them.
    std::pair<const char*, std::optional<std::string>> environment[2] = {{"HOME", {}}, {"XDG_CONFIG_HOME", {}}};
};

// Gives only the permission bits, with the file type masked off, so a folder of mode 040700
// compares equal to 0700.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

}  // namespace

TEST_F(FilesLinux, RoamingFolderFollowsXdgThenHome) {
    // The call under test makes the folder it names, so absolute paths are moved below the scratch
    // folder and nothing is created in the real /cfg or /home.
    const std::string base = dir.string();
    static const struct {
        std::optional<std::string> config, home;  // under the scratch folder when absolute
        bool ok;
        std::string folder;
    } cases[] = {
        {"/cfg/base", "/home/pat", true, "/cfg/base"},
        {std::nullopt, "/home/pat", true, "/home/pat/.config"},
        {"", "/home/pat", true, "/home/pat/.config"},
        {"relative/cfg", "/home/pat", true, "/home/pat/.config"},
        {std::nullopt, std::nullopt, false, ""},
        {"", "not/absolute", false, ""},
        {"/cfg/\xc3\xa9t\xc3\xa9", std::nullopt, true, "/cfg/\xc3\xa9t\xc3\xa9"},
    };
    // "/home/pat" becomes the scratch path followed by "/home/pat". Unset, empty and relative
    // values pass unchanged, since being not absolute is what those cases are about.
    const auto inScratch = [&](const std::optional<std::string>& value) -> std::optional<std::string> {
        if (value && !value->empty() && (*value)[0] == '/') return base + *value;
        return value;
    };
    // The cases share one scratch folder: the second one makes home/pat/.config, and the next two
    // find it already there.
    for (const auto& c : cases) {
        SetOrUnset("XDG_CONFIG_HOME", inScratch(c.config));
        SetOrUnset("HOME", inScratch(c.home));
        std::u16string folder;
        EXPECT_EQ(RoamingAppDataFolder(folder), c.ok) << c.config.value_or("(unset)");
        if (c.ok) {
            // The expected folder gets the same prefix as the variables did.
            EXPECT_EQ(folder, Utf8ToWide(base + c.folder));
            // A fresh account: the folder is made, with its parents.
            EXPECT_TRUE(fs::is_directory(base + c.folder)) << c.folder;
        }
    }
}

TEST_F(FilesLinux, FoldersAndNewFilesArePrivate) {
    // Leaves group and others their read access, so a call that relied on the umask would give
    // 0755 or 0644 and fail here.
    umask(022);
    // With this variable unset the folder comes from HOME, which points to a folder that does not
    // exist yet. Both home and .config must therefore be made, and both are checked.
    SetOrUnset("XDG_CONFIG_HOME", std::nullopt);
    SetOrUnset("HOME", (dir / "home").string());
    std::u16string roaming;
    ASSERT_TRUE(RoamingAppDataFolder(roaming));
    EXPECT_EQ(ModeOf(dir / "home"), 0700u);
    EXPECT_EQ(ModeOf(dir / "home/.config"), 0700u);
    CreateFolder(At("Quarrystone"));
    EXPECT_EQ(ModeOf(dir / "Quarrystone"), 0700u);
    // The file goes into the folder made just before, so its mode is tested apart from that of the
    // folder.
    EXPECT_EQ(WriteWholeFile(At("Quarrystone/s.txt"), "a=1\n"), FileWriteResult::Written);
    EXPECT_EQ(ModeOf(dir / "Quarrystone/s.txt"), 0600u);
    EXPECT_EQ(Contents("Quarrystone/s.txt"), "a=1\n");
}

TEST_F(FilesLinux, ReplaceAcrossFileSystemsKeepsTheOldFile) {
    Put("target", "old");
    // A rename across file systems fails (EXDEV) after the new file was
    // written and flushed: the very case the durable replace must survive.
    char pattern[] = "/dev/shm/overlay-files.XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const fs::path other = pattern;
    struct stat here {}, there {};
    stat(dir.c_str(), &here);
    stat(other.c_str(), &there);
    // Equal device numbers mean one file system, where the rename would work and show nothing.
    if (here.st_dev == there.st_dev) {
        // The skip leaves the test here, and TearDown removes only dir, so this second folder must
        // go first.
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    std::ofstream(other / "new") << "fresh";
    EXPECT_FALSE(ReplaceFileDurably(Utf8ToWide((other / "new").string()), At("target")));
    // The target must be neither emptied nor removed by the failed attempt.
    EXPECT_EQ(Contents("target"), "old");
    fs::remove_all(other);
}

TEST(FilesLinuxProcess, OwnExecutablePathIsThisTest) {
    // canonical follows the /proc link to the real path of the running program, which the call
    // must return as well.
    EXPECT_EQ(OwnExecutablePath(), Utf8ToWide(fs::canonical("/proc/self/exe").string()));
    EXPECT_EQ(PathSeparator(), u'/');
}
