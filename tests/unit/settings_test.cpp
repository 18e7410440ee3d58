/*
 * Checks how the overlay's settings travel between the text file and ShellSettings: finding a
 * key's line, applying the values, building the path, loading and saving. ResetFake gives each
 * case an empty fake disk and default settings, so what a case plants must come after it.
 * SaveSettings only hands its text to a writer thread, so a test calls FinishSettingsWrites before
 * it looks at the saved file. A save goes through a temporary file that then replaces the real
 * one.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "fake_platform.h"
#include "settings/settings.h"
#include "settings/settings_writer.h"

using namespace std::string_literals;

namespace {

const std::u16string Folder = u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone";
const std::u16string Path = Folder + u"\\overlay_settings.txt";
const std::u16string Temp = Path + u".tmp";

// Compares field by field, so a failure names the field; the context tells which row it was. A
// field added to OverlaySettings needs a line here, or its changes go unnoticed.
void ExpectSettings(const OverlaySettings& want, const std::string& context) {
    const OverlaySettings& got = ShellSettings;
    EXPECT_EQ(got.bind_kind, want.bind_kind) << context;
    EXPECT_EQ(got.bind_code, want.bind_code) << context;
    EXPECT_EQ(got.bind_name, want.bind_name) << context;
    EXPECT_EQ(got.mode, want.mode) << context;
    EXPECT_EQ(got.topmost, want.topmost) << context;
    EXPECT_EQ(got.opacity, want.opacity) << context;
    EXPECT_EQ(got.win_x, want.win_x) << context;
    EXPECT_EQ(got.win_y, want.win_y) << context;
}

}  // namespace

// A key counts only at the very start of a line, with its case matched and "=" right after it. The
// last such line wins, and a missing key gives the same empty result as an empty value.
TEST(FindSettingValue, TakesTheLastLineThatStartsWithTheKey) {
    static const struct {
        std::string text;
        const char* key;
        const char* value;
    } cases[] = {
        {"a=1\na=2\n", "a", "2"},
        {"a=1\nxa=2", "a", "1"},               // a later match inside a line doesn't count
        {"xa=1\n", "a", ""},
        {"a=a=5", "a", "a=5"},                 // the match at the start counts, not the inner one
        {" a=1", "a", ""},
        {"a =1", "a", ""},
        {"A=1", "a", ""},
        {"a=1\r\n", "a", "1"},
        {"a=1\r\r\n", "a", "1"},
        {"a= 1 \t\n", "a", " 1 \t"},           // only CR and LF come off the end
        {"a=", "a", ""},
        {"a=7", "a", "7"},
        {"\xEF\xBB\xBF" "a=1\nb=2", "a", ""},  // a byte-order mark hides the first key
        {"\xEF\xBB\xBF" "a=1\nb=2", "b", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(FindSettingValue(c.text, c.key), c.value) << c.text;
}

// An unusable value leaves the default in place, and each row names only the fields that should
// differ from it. Opacity is taken from 40 to 100, topmost turns off only for exactly "0", and the
// position needs both win_x and win_y. Numbers are read up to the first odd character: " 55x" is
// 55, while "x" is 0, which bind_code accepts and opacity rejects as out of range.
TEST(ApplySettingsText, AppliesEachKeyByItsRules) {
    static const struct {
        std::string text;
        OverlaySettings want;
    } cases[] = {
        {"", {}},
        {"opacity=39", {}},
        {"opacity=40", {.opacity = 40}},
        {"opacity=100", {.opacity = 100}},
        {"opacity=101", {}},
        {"opacity= 55x", {.opacity = 55}},
        {"opacity=abc", {}},
        {" opacity=50", {}},
        {"opacity =50", {}},
        {"topmost=0", {.topmost = false}},
        {"topmost=false", {.topmost = true}},
        {"topmost=00", {.topmost = true}},
        {"topmost= 0", {.topmost = true}},
        {"topmost=0\ntopmost=", {.topmost = true}},  // the empty last line leaves the default
        {"mode=open", {.mode = u"open"}},
        {"mode=PTT", {}},
        {"mode=open ", {}},
        {"bind_kind=mouse", {.bind_kind = BIND_MOUSE}},
        {"bind_kind=Mouse", {}},
        {"bind_kind=mouse\nbind_kind=key", {.bind_kind = BIND_KEY}},
        {"bind_code=65\nbind_code=66", {.bind_code = 66}},
        {"bind_code=-1", {.bind_code = 4294967295u}},
        {"bind_code= 65", {.bind_code = 65}},
        {"bind_code=x", {.bind_code = 0}},
        {"bind_name=Mouse 4", {.bind_name = u"Mouse 4"}},
        {"bind_name=\xC3\xA9", {.bind_name = u"\u00E9"}},
        {"bind_name=", {}},
        {"win_x=100", {}},
        {"win_y=100", {}},
        {"win_x=100\nwin_y=-5", {.win_x = 100, .win_y = -5}},
        {"win_x=99999999999\nwin_y=x", {.win_x = INT32_MAX, .win_y = 0}},
        {"\xEF\xBB\xBF" "opacity=50\nmode=open", {.mode = u"open"}},
        {"bind_kind=mouse\r\nbind_code=4\r\nbind_name=Mouse 4\r\nmode=open\r\ntopmost=0\r\n"
         "opacity=60\r\nwin_x=1\r\nwin_y=2\r\n",
         {BIND_MOUSE, 4, u"Mouse 4", u"open", false, 60, 1, 2}},
    };
    for (const auto& c : cases) {
        // Without this, a row that expects defaults would see the values of the row before it.
        ResetFake();
        ApplySettingsText(c.text);
        ExpectSettings(c.want, c.text);
    }
}

// The folder's name is asked for once and kept, but the folder is created again on each call, so
// one deleted during the run comes back.
TEST(SettingsPath, CreatesTheFolderOnEveryCall) {
    ResetFake();
    EXPECT_EQ(SettingsPath(), Path);
    EXPECT_EQ(SettingsPath(), Path);
    EXPECT_EQ(FakeCallsStartingWith("CreateFolder").size(), 2u);
    EXPECT_EQ(Fake.calls.back(), "CreateFolder(C:\\Users\\player\\AppData\\Roaming\\Quarrystone)");
    // The system names the folder once a run; saves ask it on the input thread.
    SaveSettings();
    SaveSettings();
    EXPECT_EQ(FakeCallsStartingWith("RoamingAppDataFolder").size(), 1u);

    // Also forgets the kept folder name; otherwise the failure set next would never be met.
    ResetFake();
    Fake.roamingOk = false;
    // Without a folder name the path is only the file's part, and no folder is created.
    EXPECT_EQ(SettingsPath(), u"\\overlay_settings.txt");
    EXPECT_TRUE(FakeCallsStartingWith("CreateFolder").empty());
}

TEST(LoadSettings, ReadsOnlyUpToTheLimitAndTheFirstZeroByte) {
    // "opacity=45" ends at the last byte read; the "6" after it is never seen.
    const std::string atLimit = std::string(4095 - 11, '#') + "\nopacity=45" + "6\n";
    static const struct {
        const char* name;
        std::string file;
        OverlaySettings want;
    } cases[] = {
        {"zero byte", "opacity=50\0mode=open"s, {.opacity = 50}},
        {"cut at 4095", atLimit, {.opacity = 45}},
        {"beyond 4095", "mode=open\n" + std::string(4095, '#') + "\nopacity=50", {.mode = u"open"}},
    };
    for (const auto& c : cases) {
        ResetFake();
        Fake.files[Path] = c.file;
        LoadSettings();
        ExpectSettings(c.want, c.name);
        // The limit is part of the request, so the rest of a long file is never asked for. With
        // at(0), a missing call fails the test with an exception.
        EXPECT_EQ(FakeCallsStartingWith("ReadFilePrefix").at(0),
                  "ReadFilePrefix(C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt, 4095)");
    }

    ResetFake();  // no file: the defaults stay
    LoadSettings();
    ExpectSettings({}, "no file");

    ResetFake();
    Fake.files[Path] = "opacity=50";
    // The file is there but can't be read, which must end like a missing file.
    Fake.unreadable.insert(Path);
    LoadSettings();
    ExpectSettings({}, "unreadable");
}

TEST(SaveSettings, WritesTheExactLines) {
    // Position 7, 8 must not appear in any expected text: the saved position comes from the
    // window's rectangle, not from these fields.
    const OverlaySettings changed{BIND_MOUSE, 4294967295u, u"Maus \u00E9", u"open", false, 40, 7, 8};
    static const struct {
        const char* name;
        OverlaySettings settings;
        bool window;
        bool rectOk;
        std::string text;
    } cases[] = {
        {"defaults with window", {}, true, true,
         "bind_kind=key\nbind_code=119\nbind_name=F8\nmode=ptt\ntopmost=1\nopacity=100\n"
         "win_x=-1920\nwin_y=-5\n"},
        {"changed with window", changed, true, true,
         "bind_kind=mouse\nbind_code=4294967295\nbind_name=Maus \xC3\xA9\nmode=open\ntopmost=0\n"
         "opacity=40\nwin_x=-1920\nwin_y=-5\n"},
        {"no window", changed, false, true,
         "bind_kind=mouse\nbind_code=4294967295\nbind_name=Maus \xC3\xA9\nmode=open\ntopmost=0\n"
         "opacity=40\n"},
        {"no rectangle", {}, true, false,
         "bind_kind=key\nbind_code=119\nbind_name=F8\nmode=ptt\ntopmost=1\nopacity=100\n"},
    };
    for (const auto& c : cases) {
        ResetFake();
        ShellSettings = c.settings;
        // Any non-null handle will do. Without a window the rectangle is not asked for, and both
        // position lines are left out.
        MainWindow = c.window ? reinterpret_cast<PlatformHandle>(0x10) : nullptr;
        Fake.windowRectOk = c.rectOk;
        // Left, top, right and bottom: the first two become win_x and win_y, and negative values
        // are written as they are.
        Fake.windowRect = {-1920, -5, -1460, 205};
        SaveSettings();
        FinishSettingsWrites();
        EXPECT_EQ(Fake.files[Path], c.text) << c.name;
        EXPECT_EQ(Fake.files.count(Temp), 0u) << c.name;
        EXPECT_EQ(FakeCallsStartingWith("GetMainWindowRect").size(), c.window ? 1u : 0u) << c.name;
    }
}

TEST(SaveSettings, ReadsBackWhatItWrote) {
    ResetFake();
    // The position is 0, 0 here but 300, -20 after loading, because the save takes it from the
    // window.
    ShellSettings = {BIND_MOUSE, 5, u"Mouse 5", u"open", false, 73, 0, 0};
    MainWindow = reinterpret_cast<PlatformHandle>(0x10);
    Fake.windowRect = {300, -20, 760, 190};
    SaveSettings();
    FinishSettingsWrites();
    // Cleared so that the values checked below can only come from the file.
    ShellSettings = {};
    LoadSettings();
    ExpectSettings({BIND_MOUSE, 5, u"Mouse 5", u"open", false, 73, 300, -20}, "round trip");
}

TEST(SaveSettings, AFailedSaveLeavesThePreviousFileWhole) {
    static const struct {
        const char* name;
        // A pointer to one of the fake's sets of failing paths, so that each row can pick its
        // failure and one loop can run them all.
        std::set<std::u16string> FakePlatform::*failure;
        bool removesTemp;
    } cases[] = {
        {"temporary file not created", &FakePlatform::uncreatable, false},
        {"write stops half-way", &FakePlatform::incompleteWrites, true},
        {"replace fails", &FakePlatform::moveFailsFrom, true},
    };
    for (const auto& c : cases) {
        ResetFake();
        Fake.files[Path] = "opacity=60\n";
        (Fake.*c.failure).insert(Temp);
        // Differs from the 60 on disk, so a save that got through would be noticed.
        ShellSettings.opacity = 90;
        SaveSettings();
        FinishSettingsWrites();
        EXPECT_EQ(Fake.files[Path], "opacity=60\n") << c.name;
        EXPECT_EQ(Fake.files.count(Temp), 0u) << c.name;
        // A temporary file that was never created needs no removal; one that was written, even in
        // part, is removed once.
        EXPECT_EQ(FakeCallsStartingWith("RemoveFile").size(), c.removesTemp ? 1u : 0u) << c.name;
    }

    ResetFake();  // success: written aside, then swapped in
    SaveSettings();
    FinishSettingsWrites();
    const auto writes = FakeCallsStartingWith("WriteWholeFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "WriteWholeFile(C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt.tmp)");
    EXPECT_EQ(FakeCallsStartingWith("ReplaceFileDurably").at(0),
              "ReplaceFileDurably(C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt.tmp, "
              "C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt)");
}

// The limit is 255 UTF-16 units, not bytes or characters. With 253 letters the emoji's two units
// end at 255 and fit; with 254 they would end at 256, so the name stops at 254. In the last row a
// cut at 255 would leave five carriage returns at the end, and those would be lost on reading, so
// they go too.
TEST(SettingsText, TheBindingNameKeepsWholeCharactersWithinTheBindingLimit) {
    const std::string emoji = "\xF0\x9F\x8E\xA7";  // one character, two units
    static const struct {
        std::string name;
        size_t units;
    } cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(253, 'a') + emoji, 255},
        {std::string(254, 'a') + emoji, 254},  // the pair would end past the limit: left out whole
        {std::string(300, '\xFF'), 255},       // each bad byte is one U+FFFD
        {std::string(250, 'a') + std::string(9, '\r') + "b", 250},  // a cut never ends in a carriage return
    };
    for (const auto& c : cases) {
        ResetFake();
        ApplySettingsText("bind_name=" + c.name);
        EXPECT_EQ(ShellSettings.bind_name.size(), c.units) << c.name.size();
        EXPECT_EQ(ShellSettings.bind_name, Utf8ToWide(c.name).substr(0, c.units)) << c.name.size();

        // A name set any other way is written within the same limit.
        ShellSettings.bind_name = Utf8ToWide(c.name);
        SaveSettings();
        FinishSettingsWrites();
        const std::string written = FindSettingValue(Fake.files[Path], "bind_name");
        EXPECT_EQ(Utf8ToWide(written), Utf8ToWide(c.name).substr(0, c.units)) << c.name.size();
    }
}

TEST(SettingsText, AFileTheShellWritesIsReadBackWhole) {
    // Invalid UTF-8 triples in size when written: the keys after the name
    // must still be within what the next start reads.
    ResetFake();
    // Each bad byte becomes U+FFFD, three bytes in UTF-8. Uncut, the name would take 4200 bytes
    // and push mode, topmost and opacity past the 4095 that are read; cut to 255 units it takes
    // 765.
    Fake.files[Path] = "bind_name=" + std::string(1400, '\xFE') + "\nmode=open\nopacity=55\ntopmost=0\n";
    LoadSettings();
    SaveSettings();
    FinishSettingsWrites();
    EXPECT_LE(Fake.files[Path].size(), 4095u);
    // Back to defaults, so that mode, opacity and topmost must come from the rewritten file.
    ShellSettings = {};
    LoadSettings();
    EXPECT_EQ(ShellSettings.bind_name, std::u16string(255, u'\uFFFD'));
    EXPECT_EQ(ShellSettings.mode, u"open");
    EXPECT_EQ(ShellSettings.opacity, 55);
    EXPECT_FALSE(ShellSettings.topmost);
}
