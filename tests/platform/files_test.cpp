// Files and folders as app/platform.h states them, the same on every
// platform, in a scratch folder of the system's temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/platform.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // A name nobody holds, as mkdtemp makes one: the creation itself is
        // the test, so two test processes can never share a folder.
        std::random_device random;
        bool created = false;
        for (int attempt = 0; attempt < 100 && !created; ++attempt) {
            folder = fs::temp_directory_path() / ("overlay-files-" + std::to_string(random()));
            std::error_code error;
            // With an error code passed in, a name already taken gives false instead of an
            // exception, and the loop draws another number.
            created = fs::create_directory(folder, error);
        }
        ASSERT_TRUE(created) << folder;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The platform's own spelling: its separator, UTF-16.
    std::u16string Path(const std::u16string& relative) const {
        std::u16string path = folder.u16string();
        // Relative paths are written with a leading '/', which becomes the separator after the
        // folder: u"/d/absent" gains two platform separators.
        for (char16_t c : relative) path += c == u'/' ? PathSeparator() : c;
        return path;
    }
    // The same place for the standard library, so that results are checked by other means than the
    // functions under test.
    fs::path At(const std::u16string& relative) const { return fs::path(Path(relative)); }
    void Put(const std::u16string& relative, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the next step of a test.
        std::ofstream(At(relative), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as empty text, so an empty result alone does not prove
    // that the file exists.
    std::string Contents(const std::u16string& relative) const {
        std::ifstream in(At(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
};

TEST_F(Files, WriteCreatesOrEmptiesAndReadTakesAPrefix) {
    ASSERT_EQ(WriteWholeFile(Path(u"/a"), "a much longer first text"), FileWriteResult::Written);
    // Shorter than the first text, so any bytes left over from it would show. The length is given
    // because a plain literal would end at the null inside: 3 + 1 + 4 = 8 bytes.
    ASSERT_EQ(WriteWholeFile(Path(u"/a"), std::string("new\0text", 8)), FileWriteResult::Written);
    EXPECT_EQ(Contents(u"/a"), std::string("new\0text", 8));
    // Limits above, at and below the file's 8 bytes, and none at all. A cut-off read still counts
    // as success: a limit of 3 returns true with "new".
    static const struct {
        size_t maxBytes;
        std::string bytes;
    } prefixes[] = {
        {4095, std::string("new\0text", 8)},
        {8, std::string("new\0text", 8)},
        {3, "new"},
        {0, ""},
    };
    for (const auto& c : prefixes) {
        // Filled beforehand to show that the read replaces the old text and does not append to it.
        std::string bytes = "stale";
        EXPECT_TRUE(ReadFilePrefix(Path(u"/a"), c.maxBytes, bytes)) << c.maxBytes;
        EXPECT_EQ(bytes, c.bytes) << c.maxBytes;
    }

    ASSERT_EQ(WriteWholeFile(Path(u"/empty"), ""), FileWriteResult::Written);
    std::string bytes = "stale";
    EXPECT_TRUE(ReadFilePrefix(Path(u"/empty"), 10, bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(Files, NothingToReadOrNowhereToWrite) {
    std::string bytes = "stale";
    EXPECT_FALSE(ReadFilePrefix(Path(u"/absent"), 10, bytes));
    // A failed read must also empty the string, so a caller cannot take old text for the file's
    // contents.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(WriteWholeFile(Path(u"/missing/a"), "x"), FileWriteResult::NotCreated);
    EXPECT_FALSE(fs::exists(At(u"/missing")));
}

TEST_F(Files, MovesReplaceTheTargetAndRemoveTheSource) {
    using Move = bool (*)(const std::u16string&, const std::u16string&);
    // Both functions have the same signature and owe the same visible result, so they go through
    // the same steps.
    for (Move move : {&MoveFileReplacing, &ReplaceFileDurably}) {
        Put(u"/a", "from");
        Put(u"/b", "the old target");
        EXPECT_TRUE(move(Path(u"/a"), Path(u"/b")));
        EXPECT_FALSE(fs::exists(At(u"/a")));
        EXPECT_EQ(Contents(u"/b"), "from");
        EXPECT_TRUE(move(Path(u"/b"), Path(u"/c")));  // to a new name as well
        EXPECT_EQ(Contents(u"/c"), "from");
        // The first move already took /a away. The failed move must leave the existing target as
        // it was.
        EXPECT_FALSE(move(Path(u"/a"), Path(u"/c")));  // nothing to move
        EXPECT_EQ(Contents(u"/c"), "from");
        // By now /a and /b have been moved away, so removing /c gives the second function an empty
        // folder to start from.
        fs::remove(At(u"/c"));
    }
}

TEST_F(Files, PathIsFileOnlyForAnExistingFile) {
    Put(u"/f", "x");
    Put(u"/empty", "");
    fs::create_directory(At(u"/d"));
    static const struct {
        const char16_t* path;
        bool file;
    } cases[] = {
        {u"/f", true},
        {u"/empty", true},
        {u"/d", false},  // a folder is not a file
        {u"/absent", false},
        {u"/d/absent", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathIsFile(Path(c.path)), c.file) << WideToUtf8(c.path);
    // A file the test did not make itself, reached by the full path the platform reports.
    EXPECT_TRUE(PathIsFile(OwnExecutablePath()));
}

TEST_F(Files, RemoveFileTakesTheFileAndNeverAFolder) {
    Put(u"/f", "x");
    fs::create_directory(At(u"/d"));
    // The calls' outcome is judged only by what is on disk afterwards: the file gone, the folder
    // still there.
    RemoveFile(Path(u"/f"));
    RemoveFile(Path(u"/d"));
    RemoveFile(Path(u"/absent"));  // nothing to remove: no harm
    EXPECT_FALSE(fs::exists(At(u"/f")));
    EXPECT_TRUE(fs::is_directory(At(u"/d")));
}

TEST_F(Files, CreateFolderMakesOneFolderInAnExistingOne) {
    CreateFolder(Path(u"/Quarrystone"));
    EXPECT_TRUE(fs::is_directory(At(u"/Quarrystone")));
    EXPECT_FALSE(PathIsFile(Path(u"/Quarrystone")));
    // Shows that the new folder can be written to, and plants a file that would be lost if the
    // second CreateFolder replaced the folder.
    EXPECT_EQ(WriteWholeFile(Path(u"/Quarrystone/s.txt"), "a=1\n"), FileWriteResult::Written);

    CreateFolder(Path(u"/Quarrystone"));  // already there: left as it is
    EXPECT_EQ(Contents(u"/Quarrystone/s.txt"), "a=1\n");

    // Only the last part of a path is created. Making the parent as well would leave /missing
    // behind, which the next line rules out.
    CreateFolder(Path(u"/missing/Quarrystone"));  // no parent: nothing is made
    EXPECT_FALSE(fs::exists(At(u"/missing")));
}

TEST(KnownFolders, RoamingFolderExists) {
    std::u16string folder;
    ASSERT_TRUE(RoamingAppDataFolder(folder));
    // Has to stop the test here, since back() on an empty string below would be undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(folder)));
    EXPECT_NE(folder.back(), PathSeparator());  // the caller adds one
}

TEST(OwnExecutablePath, IsThisProgramsFullPath) {
    const std::u16string path = OwnExecutablePath();
    ASSERT_FALSE(path.empty());
    // An absolute path keeps its meaning when the working directory changes.
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_TRUE(PathIsFile(path));
}

}  // namespace
