// The settings writer: saves hand their text over and return; one thread
// writes the newest text; the run's end waits for it; after the final save
// nothing reaches the disk.
#include <string>
#include <vector>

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
