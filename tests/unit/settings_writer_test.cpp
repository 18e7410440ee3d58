// The settings writer: saves hand their text over and return; one thread
// writes the newest text; the run's end waits for it; after the final save
// nothing reaches the disk.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle.h"
#include "app/overlay.h"
#include "app/shell_state.h"
#include "common/text.h"
#include "bridge/shell_protocol.h"
#include "ptt/ptt.h"
#include "settings/settings.h"
#include "settings/settings_writer.h"
#include "shell_test.h"

namespace {

const std::u16string Path = u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt";

int FakeWindow;

class SettingsWriter : public ShellTest {
protected:
    void Prepare() override { MainWindow = &FakeWindow; }
};

void SaveOpacity(int32_t percent) {
    ShellSettings.opacity = percent;
    SaveSettings();
}

size_t FileWrites() { return FakeCallsStartingWith("WriteWholeFile(").size(); }

std::string Saved() {
    FinishSettingsWrites();
    return Fake.files.count(Path) ? Fake.files[Path] : std::string();
}

bool Holds(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

size_t ReplaceAttempts() { return FakeCallsStartingWith("ReplaceFileDurably(").size(); }

// The retries' pauses, in seconds, as the writer announced them.
std::mutex PausesLock;
std::vector<int64_t> Pauses;

void RecordPause(std::chrono::milliseconds pause) {
    std::lock_guard lock(PausesLock);
    Pauses.push_back(pause.count() / 1000);
}

std::vector<int64_t> PausesSoFar() {
    std::lock_guard lock(PausesLock);
    return Pauses;
}

// Waits on the writer's progress, not on time: the bound only keeps a
// broken writer from hanging the suite.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class SettingsRetries : public SettingsWriter {
protected:
    void Prepare() override {
        SettingsWriter::Prepare();
        Pauses.clear();
        ObserveSettingsRetriesForTesting(&RecordPause);
    }
};

}  // namespace

TEST_F(SettingsWriter, TheEndWaitsForTheNewestText) {
    for (int32_t percent = 41; percent <= 90; ++percent) SaveOpacity(percent);
    const std::string saved = Saved();
    EXPECT_TRUE(Holds(saved, "opacity=90")) << saved;
    EXPECT_TRUE(Holds(saved, "win_x=520")) << saved;
    EXPECT_EQ(Fake.files.count(Path + u".tmp"), 0u);

    // Finished, the writer starts again for the next save.
    SaveOpacity(40);
    EXPECT_TRUE(Holds(Saved(), "opacity=40"));
}

TEST_F(SettingsWriter, SavesDuringAWriteBecomeOneWriteOfTheNewest) {
    HoldWriterThread();
    SaveOpacity(50);
    WaitUntilWriterHeld();  // the writer has taken 50 and waits before its first call
    // These return although the write before them has not begun: a save
    // never waits for the disk.
    for (int32_t percent = 51; percent <= 80; ++percent) SaveOpacity(percent);
    ReleaseWriterThread();
    EXPECT_TRUE(Holds(Saved(), "opacity=80"));
    EXPECT_EQ(FileWrites(), 2u);
}

TEST_F(SettingsWriter, TheDiskWorkRunsOnTheWriterThreadOnly) {
    static const struct {
        const char* what;
        void (*save)();
    } cases[] = {
        {"page message", [] { HandleShellMessage(R"({"type":"shell/set-opacity","value":0.6})"); }},
        // The capture commits inside the hook procedure: only the text is made there.
        {"capture", [] {
             PttCaptureActive = true;
             OnMouseHookEvent(HOOK_ACTION, MSG_XBUTTONDOWN, 1u << 16);
         }},
        {"end of a move", [] { SaveSettings(); }},
    };
    for (const auto& c : cases) {
        Fresh();
        c.save();
        for (const auto& call : Fake.calls) {
            EXPECT_NE(call.rfind("CreateFolder(", 0), 0u) << c.what << ": " << call;
            EXPECT_NE(call.rfind("WriteWholeFile(", 0), 0u) << c.what << ": " << call;
            EXPECT_NE(call.rfind("ReplaceFileDurably(", 0), 0u) << c.what << ": " << call;
        }
        FinishSettingsWrites();
        EXPECT_EQ(Fake.writerCalls,
                  (Calls{"CreateFolder(C:\\Users\\player\\AppData\\Roaming\\Quarrystone)",
                         "WriteWholeFile(" + WideToUtf8(Path) + ".tmp)",
                         "ReplaceFileDurably(" + WideToUtf8(Path) + ".tmp, " + WideToUtf8(Path) + ")"}))
            << c.what;
    }
}

TEST_F(SettingsWriter, AFailedReplaceLeavesTheOldFileWholeAndTheNextSaveWrites) {
    Fake.files[Path] = "opacity=60\n";
    Fake.moveFailsFrom.insert(Path + u".tmp");
    SaveOpacity(70);
    EXPECT_EQ(Saved(), "opacity=60\n");
    EXPECT_EQ(Fake.files.count(Path + u".tmp"), 0u);

    Fake.moveFailsFrom.clear();
    SaveOpacity(75);
    EXPECT_TRUE(Holds(Saved(), "opacity=75"));
}

TEST_F(SettingsWriter, TheFinalSaveIsTheLastTextOnDisk) {
    HoldWriterThread();
    SaveOpacity(50);
    WaitUntilWriterHeld();  // an earlier save is being written
    ShellSettings.opacity = 60;
    OnMainWindowDestroyed();
    HandleShellMessage(R"({"type":"shell/set-opacity","value":0.7})");
    ReleaseWriterThread();
    const std::string saved = Saved();
    EXPECT_TRUE(Holds(saved, "opacity=60")) << saved;
    EXPECT_TRUE(Holds(saved, "win_x=520")) << saved;
    EXPECT_EQ(FileWrites(), 2u);
}

TEST_F(SettingsWriter, NothingIsSavedAfterTheFinalSave) {
    static const struct {
        const char* what;
        void (*after)();
    } cases[] = {
        {"opacity", [] { HandleShellMessage(R"({"type":"shell/set-opacity","value":0.5})"); }},
        {"mode", [] { HandleShellMessage(R"({"type":"shell/set-mode","mode":"open"})"); }},
        {"always on top", [] { HandleShellMessage(R"({"type":"shell/set-always-on-top","value":false})"); }},
        {"capture", [] { CommitBinding(true, MOUSE_MIDDLE, u"Middle mouse"); }},
        {"end of a move", [] { SaveSettings(); }},
    };
    for (const auto& c : cases) {
        Fresh();
        OnMainWindowDestroyed();
        const std::string final = Saved();
        MainWindow = nullptr;  // the window is gone
        c.after();
        EXPECT_EQ(Saved(), final) << c.what;
        EXPECT_EQ(FileWrites(), 1u) << c.what;
    }
}

TEST_F(SettingsWriter, ABurstOfSavesIsWrittenAtMostTwice) {
    // Not held: the writer's own gathering must keep a slider drag's saves
    // (a few milliseconds apart) from becoming a write each.
    for (int32_t percent = 41; percent <= 60; ++percent) {
        SaveOpacity(percent);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Holds(Saved(), "opacity=60"));
    EXPECT_LE(FileWrites(), 2u);
}

TEST_F(SettingsRetries, ATransientFaultIsRetriedWithGrowingPausesUntilTheTextIsOnDisk) {
    Fake.files[Path] = "opacity=60\n";
    FailFakeReplaces(9);
    SaveOpacity(55);
    // No later save and no end of the run: the retries alone get it there.
    ASSERT_TRUE(Eventually([] { return ReplaceAttempts() == 10; })) << ReplaceAttempts();
    EXPECT_TRUE(FinishSettingsWrites());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=55")) << Fake.files[Path];
    EXPECT_EQ(ReplaceAttempts(), 10u);
    EXPECT_EQ(PausesSoFar(), (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(Fake.files.count(Path + u".tmp"), 0u);  // each failed try took its file away
}

TEST_F(SettingsRetries, ANewerTextSupersedesTheFailedOne) {
    FailFakeReplaces(-1);
    SaveOpacity(50);
    ASSERT_TRUE(Eventually([] { return PausesSoFar().size() >= 2; }));
    FailFakeReplaces(0);
    SaveOpacity(70);
    EXPECT_TRUE(FinishSettingsWrites());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=70")) << Fake.files[Path];
    // The pauses went on growing through the newer text's first try.
    const auto pauses = PausesSoFar();
    for (size_t i = 1; i < pauses.size(); ++i) EXPECT_GE(pauses[i], pauses[i - 1]);
}

TEST_F(SettingsRetries, APermanentFaultIsSaidOnceAtTheEndAndTheOldFileStays) {
    Fake.files[Path] = "opacity=60\n";
    FailFakeReplaces(-1);
    SaveOpacity(50);
    ASSERT_TRUE(Eventually([] { return PausesSoFar().size() >= 10; }));
    SaveOpacity(45);  // still failing: kept and retried like the first
    OnMainWindowDestroyed();
    EndShell();
    EXPECT_EQ(FakeCallsStartingWith("ReportSettingsNotSaved").size(), 1u);
    EXPECT_EQ(Fake.files[Path], "opacity=60\n");
    EXPECT_EQ(Fake.files.count(Path + u".tmp"), 0u);
    // Bounded: never more than a minute apart, never a storm.
    const auto pauses = PausesSoFar();
    ASSERT_GE(pauses.size(), 10u);
    EXPECT_EQ(std::vector<int64_t>(pauses.begin(), pauses.begin() + 8),
              (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 60, 60}));
    for (size_t i = 8; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], 60) << i;

    // The next run's start finds the file as the last good save left it.
    ResetShellState();
    LoadSettings();
    EXPECT_EQ(ShellSettings.opacity, 60);
}

TEST_F(SettingsWriter, TheEndTriesAFailedTextOnceMoreAtOnce) {
    // The real pauses: the end must not wait out the second's pause, nor
    // give up on the text that is still in it.
    FailFakeReplaces(1);
    SaveOpacity(65);
    ASSERT_TRUE(Eventually([] { return ReplaceAttempts() == 1; }));
    EXPECT_TRUE(FinishSettingsWrites());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=65")) << Fake.files[Path];
    EXPECT_EQ(ReplaceAttempts(), 2u);
}

TEST_F(SettingsWriter, TwoEndsAtOnceJoinTheWriterOnceAndBothWaitForTheText) {
    // A fatal error on another thread may end the run while the main
    // thread's end already waits for the writer.
    HoldWriterThread();
    SaveOpacity(50);
    WaitUntilWriterHeld();
    bool results[2] = {false, false};
    std::vector<std::thread> ends;
    for (bool& result : results) ends.emplace_back([&result] { result = FinishSettingsWrites(); });
    // Gives both ends the time to reach the writer; the outcome is the same
    // whichever comes first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReleaseWriterThread();
    for (auto& end : ends) end.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=50"));
    EXPECT_EQ(FileWrites(), 1u);
}

TEST_F(SettingsRetries, AFolderThatNeverFlushesIsNotSaidToKeepTheOldSettings) {
    // The rename took place each time; only the folder's flush after it
    // failed: the newest text is in the file, so the end says nothing of
    // the settings saved before.
    Fake.files[Path] = "opacity=60\n";
    Fake.replaceFailsAfterMove = true;
    FailFakeReplaces(-1);
    SaveOpacity(50);
    ASSERT_TRUE(Eventually([] { return PausesSoFar().size() >= 2; }));  // retried like any failure
    OnMainWindowDestroyed();
    EndShell();
    EXPECT_TRUE(FakeCallsStartingWith("ReportSettingsNotSaved").empty());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=50")) << Fake.files[Path];
    EXPECT_EQ(Fake.files.count(Path + u".tmp"), 0u);
}

// The real pauses from here on: each is longer than the gathering, so a
// text written after the wrong one of them shows.

TEST_F(SettingsWriter, ATextArrivingWhileAFailingWriteIsOnTheDiskSupersedesIt) {
    Fake.files[Path] = "opacity=60\n";
    FailFakeReplaces(1);
    HoldWriterThread();
    SaveOpacity(50);
    WaitUntilWriterHeld();  // the writer has taken 50; its write will fail
    SaveOpacity(70);
    ReleaseWriterThread();
    // Kept, the older text would be retried after a second and succeed.
    ASSERT_TRUE(Eventually([] { return ReplaceAttempts() == 2; }));
    EXPECT_TRUE(FinishSettingsWrites());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=70")) << Fake.files[Path];
    EXPECT_EQ(ReplaceAttempts(), 2u);
}

TEST_F(SettingsWriter, ASaveDuringARetryPauseIsWrittenAfterTheGatheringNotThePause) {
    Pauses.clear();
    // Shortened to reach the longest pause soon, then a real minute of it.
    ObserveSettingsRetriesForTesting(&RecordPause);
    FailFakeReplaces(-1);
    SaveOpacity(50);
    ASSERT_TRUE(Eventually([] { return PausesSoFar().size() >= 6; }));
    HoldWriterThread();
    WaitUntilWriterHeld();  // in a try: the pause after it is a minute
    ObserveSettingsRetriesForTesting(&RecordPause, false);
    const size_t pauses = PausesSoFar().size();
    ReleaseWriterThread();
    ASSERT_TRUE(Eventually([&] { return PausesSoFar().size() == pauses + 1; }));
    ASSERT_EQ(PausesSoFar().back(), 60);

    FailFakeReplaces(0);
    const size_t attempts = ReplaceAttempts();
    SaveOpacity(70);
    // Eventually's bound is a third of the pause that must not be waited out.
    ASSERT_TRUE(Eventually([&] { return ReplaceAttempts() == attempts + 1; }));
    EXPECT_TRUE(FinishSettingsWrites());
    EXPECT_TRUE(Holds(Fake.files[Path], "opacity=70")) << Fake.files[Path];
    EXPECT_EQ(PausesSoFar().size(), pauses + 1);
}

TEST_F(SettingsWriter, AWriteThatSucceedsStartsTheNextFaultsPausesOver) {
    ObserveSettingsRetriesForTesting(&RecordPause, false);
    Pauses.clear();
    for (const int32_t percent : {50, 60}) {
        const size_t attempts = ReplaceAttempts();
        FailFakeReplaces(1);
        SaveOpacity(percent);
        ASSERT_TRUE(Eventually([&] { return ReplaceAttempts() == attempts + 2; })) << percent;
        EXPECT_TRUE(FinishSettingsWrites());
        EXPECT_TRUE(Holds(Fake.files[Path], "opacity=" + std::to_string(percent))) << Fake.files[Path];
    }
    // The second fault's first retry waits the first pause, not the second.
    EXPECT_EQ(PausesSoFar(), (std::vector<int64_t>{1, 1}));
}
