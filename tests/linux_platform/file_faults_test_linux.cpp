// What a save asks of the disk on Linux, and what it does when the disk says
// no: the system calls of a durable replace in their order, interrupted
// calls made again, and the settings writer against real faults (a full
// file system, a read-only one) and injected ones, each of which clears.
// Runs in a mount namespace of its own (ctest starts it under unshare), where
// it mounts small tmpfs file systems.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "common/text.h"
#include "settings/settings_writer.h"
#include "syscall_shim.h"

namespace fs = std::filesystem;

namespace {

// Takes ownership of the recording: the text is copied, then released with free, so a caller must
// not use the pointer again. Only lines ended by a newline are kept: "a\nb\nc" gives "a" and "b".
std::vector<std::string> Lines(char* text) {
    std::vector<std::string> lines;
    std::string all = text;
    free(text);
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Guards Pauses, which the retry callback raises while the test polls it.
std::mutex PausesLock;
size_t Pauses = 0;
// The length of the pause is ignored; the tests count only how many retries the writer has made.
void CountPause(std::chrono::milliseconds) {
    std::lock_guard lock(PausesLock);
    ++Pauses;
}
size_t PausesSoFar() {
    std::lock_guard lock(PausesLock);
    return Pauses;
}

// Waits on the file's state, not on time: the bound only keeps a broken
// writer from hanging the suite.
template <typename Condition>
bool Eventually(Condition condition) {
    // At least 20 seconds in all: 20000 checks with 1 ms or more between them.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

// Each test gets an empty scratch folder, a pause count of zero and an observer that counts the
// retries of the settings writer. A test puts the old file in place, sets up a fault, queues the
// new text and follows the writer through Pauses and the file's contents.
class FileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/overlay-file-faults.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ObserveSettingsRetriesForTesting(&CountPause);
        std::lock_guard lock(PausesLock);
        Pauses = 0;
    }
    void TearDown() override {
        // The order matters. Faults go first so that a write still pending can succeed, and the
        // observer stays until the writes are finished. The unmount comes before remove_all
        // because a mount point can't be removed.
        ShimClearFaults();
        FinishSettingsWrites();
        ObserveSettingsRetriesForTesting(nullptr);
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        fs::remove_all(dir);
    }

    // A file system of its own, 64 KiB small, on the scratch folder.
    bool MountSmallFileSystem() {
        // The mount hides whatever the folder held before, so a test must mount first and put its
        // files there afterwards. The result is kept for TearDown, which unmounts only what was
        // mounted.
        mounted = mount("overlay-faults", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        return mounted;
    }
    bool Remount(bool readOnly) {
        // MS_REMOUNT changes the flags of the existing mount and keeps its files. Going read-only
        // fails while a file there is open for writing, so the old file must be written and closed
        // by then.
        return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=64k") == 0;
    }

    std::u16string At(const std::string& name) const { return Utf8ToWide((dir / name).string()); }
    void Queue(const std::string& text) { QueueSettingsWrite({u"", At("settings.txt"), text}); }
    // The assertion leaves only this helper; the calling test goes on after a failure.
    void PutOld() { ASSERT_EQ(WriteWholeFile(At("settings.txt"), Old), FileWriteResult::Written); }
    std::string Saved() const { return Contents(dir / "settings.txt"); }

    // Old and New have the same length, so only their contents tell them apart, not the file size.
    const std::string Old = "opacity=60\n";
    const std::string New = "opacity=70\n";
    fs::path dir;
    bool mounted = false;
};

}  // namespace

TEST_F(FileFaults, DurableReplaceSyncsTheFileThenRenamesThenSyncsTheFolder) {
    ASSERT_EQ(WriteWholeFile(At("s.tmp"), New), FileWriteResult::Written);
    // Recording starts after the temporary file is written, so the list holds only the calls of
    // the replace itself.
    ShimStartRecording();
    ASSERT_TRUE(ReplaceFileDurably(At("s.tmp"), At("s.txt")));
    std::vector<std::string> calls;
    for (const auto& call : Lines(ShimStopRecording()))
        if (call.rfind("fsync ", 0) == 0 || call.rfind("rename ", 0) == 0) calls.push_back(call);
    const std::string folder = dir.string();
    // The file's data must be on disk before the rename gives it the final name, or a crash could
    // leave that name on incomplete contents. The folder's fsync then makes the rename itself
    // last.
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + folder + "/s.tmp",
                                               "rename " + folder + "/s.tmp " + folder + "/s.txt",
                                               "fsync " + folder}));
    EXPECT_EQ(Contents(dir / "s.txt"), New);
}

TEST_F(FileFaults, ANewFolderIsSyncedInItsParent) {
    ShimStartRecording();
    CreateFolder(At("Quarrystone"));
    CreateFolder(At("Quarrystone"));  // there already: nothing to sync
    std::vector<std::string> calls;
    for (const auto& call : Lines(ShimStopRecording()))
        if (call.rfind("fsync ", 0) == 0 || call.rfind("mkdir ", 0) == 0) calls.push_back(call);
    const std::string folder = dir.string();
    // The second CreateFolder still tries mkdir, finds the folder there and skips the fsync: three
    // calls, not four.
    EXPECT_EQ(calls, (std::vector<std::string>{"mkdir " + folder + "/Quarrystone", "fsync " + folder,
                                               "mkdir " + folder + "/Quarrystone"}));
}

TEST_F(FileFaults, InterruptedCallsAreMadeAgain) {
    for (const char* call : {"open", "write", "fsync", "rename", "mkdir"}) {
        // Skip none, then fail the next two calls of this name with EINTR; the third one goes
        // through.
        ShimFail(call, 0, 2, EINTR);
        CreateFolder(At(std::string("folder-") + call));
        EXPECT_TRUE(fs::is_directory(dir / (std::string("folder-") + call))) << call;
        // Drops whatever the folder creation left unused, so that the save below meets exactly two
        // interruptions.
        ShimClearFaults();
        ShimFail(call, 0, 2, EINTR);  // now for the save's own calls
        ASSERT_EQ(WriteWholeFile(At("s.tmp"), New), FileWriteResult::Written) << call;
        EXPECT_TRUE(ReplaceFileDurably(At("s.tmp"), At("s.txt"))) << call;
        EXPECT_EQ(Contents(dir / "s.txt"), New) << call;
        ShimClearFaults();
        // Without this the contents check of the next round could pass on the file left by this
        // one.
        fs::remove(dir / "s.txt");
    }
}

TEST_F(FileFaults, EachRefusalOfADurableReplaceIsReported) {
    // The skip count picks the call that fails: a replace syncs the file first and the folder
    // second, so fsync with skip 0 hits the file and with skip 1 the folder.
    static const struct {
        const char* what;
        const char* call;
        int skip, error;
        bool replaced;  // whether the new file is in place after all
    } cases[] = {
        {"the file's fsync", "fsync", 0, EIO, false},
        {"the rename", "rename", 0, EIO, false},
        {"the folder's fsync", "fsync", 1, EIO, true},
        // A file system that can't sync folders has done all it can.
        {"a folder that can't be synced", "fsync", 1, EINVAL, true},
    };
    for (const auto& c : cases) {
        PutOld();
        ASSERT_EQ(WriteWholeFile(At("s.tmp"), New), FileWriteResult::Written);
        ShimFail(c.call, c.skip, 1, c.error);
        // Only EINVAL still counts as success. EIO from the folder's fsync is reported as a
        // failure although the new file already has its name.
        EXPECT_EQ(ReplaceFileDurably(At("s.tmp"), At("settings.txt")), c.error == EINVAL) << c.what;
        ShimClearFaults();
        EXPECT_EQ(Saved(), c.replaced ? New : Old) << c.what;
        // When the replace stopped before the rename, the temporary file is still there; otherwise
        // this does nothing.
        fs::remove(dir / "s.tmp");
    }
}

TEST_F(FileFaults, InjectedFaultsThatClearLoseNothing) {
    static const struct {
        const char* what;
        const char* call;
        int skip, error;
    } cases[] = {
        {"the temporary file can't be made", "open", 0, EACCES},
        {"the disk is full", "write", 0, ENOSPC},
        {"the file's flush fails", "fsync", 0, EIO},
        {"the rename fails", "rename", 0, EIO},
        {"the folder's flush fails", "fsync", 1, EIO},
    };
    for (const auto& c : cases) {
        PutOld();
        ShimFail(c.call, c.skip, 3, c.error);
        // The count runs on across the cases, so each case compares with its own starting value.
        const size_t pausesBefore = PausesSoFar();
        Queue(New);
        // Three refusals, three pauses; the try after them succeeds.
        EXPECT_TRUE(Eventually([&] { return PausesSoFar() == pausesBefore + 3 && Saved() == New; })) << c.what;
        EXPECT_TRUE(FinishSettingsWrites()) << c.what;
        EXPECT_EQ(Saved(), New) << c.what;
        EXPECT_FALSE(fs::exists(dir / "settings.txt.tmp")) << c.what;
        ShimClearFaults();
    }
}

TEST_F(FileFaults, AFullFileSystemThatGetsSpaceBack) {
    if (!MountSmallFileSystem()) GTEST_SKIP() << "no tmpfs to be mounted here (not root?)";
    PutOld();
    {
        // The inner scope closes the filler. A removed file that is still open would keep its
        // space, and the removal below would free nothing.
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        // Flushing each 1 KiB block passes it on to the file system at once, so the loop ends when
        // the space has run out.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    Queue(New);
    // Two pauses show that the writer was refused at least twice, so the check for the old text
    // comes after real attempts.
    ASSERT_TRUE(Eventually([] { return PausesSoFar() >= 2; }));
    EXPECT_EQ(Saved(), Old);
    fs::remove(dir / "filler");
    EXPECT_TRUE(Eventually([&] { return Saved() == New; }));
    EXPECT_TRUE(FinishSettingsWrites());
}

TEST_F(FileFaults, AReadOnlyFileSystemMadeWritableAgain) {
    if (!MountSmallFileSystem()) GTEST_SKIP() << "no tmpfs to be mounted here (not root?)";
    PutOld();
    ASSERT_TRUE(Remount(true));
    Queue(New);
    // Wait for refused attempts before making it writable, or the write might never meet the
    // read-only state.
    ASSERT_TRUE(Eventually([] { return PausesSoFar() >= 2; }));
    EXPECT_EQ(Saved(), Old);
    ASSERT_TRUE(Remount(false));
    EXPECT_TRUE(Eventually([&] { return Saved() == New; }));
    EXPECT_TRUE(FinishSettingsWrites());
}

TEST_F(FileFaults, APermanentFaultLeavesTheOldFileAndTheEndSaysSo) {
    if (!MountSmallFileSystem()) GTEST_SKIP() << "no tmpfs to be mounted here (not root?)";
    PutOld();
    ASSERT_TRUE(Remount(true));
    Queue(New);
    ASSERT_TRUE(Eventually([] { return PausesSoFar() >= 3; }));
    // Must come while the file system is still read-only; after the remount the pending write
    // could succeed.
    EXPECT_FALSE(FinishSettingsWrites());
    EXPECT_EQ(Saved(), Old);
    ASSERT_TRUE(Remount(false));
    EXPECT_FALSE(fs::exists(dir / "settings.txt.tmp"));
}
