#include <string>
#include <vector>

#include "app/shell_state.h"
#include "common/text.h"
#include "ptt/ptt.h"
#include "shell_test.h"

namespace {

// Posted turns the JSON into the log entry of one page message, so these compare directly with
// CallLog. They are built before any test runs, and the tables inside the tests, built on first
// entry, can rely on them.
const std::string Held = Posted(R"({"type":"shell/ptt","held":true})");
const std::string Released = Posted(R"({"type":"shell/ptt","held":false})");

// BindPosted("mouse", 3, "Middle mouse") expects "code":3 as a bare number and the name in quotes.
// The name is not escaped here, so it must hold no quote or backslash.
std::string BindPosted(const char* kind, uint32_t code, const char* name) {
    return Posted(std::string(R"({"type":"shell/ptt-bind","bind":{"kind":")") + kind + R"(","code":)" +
                  std::to_string(code) + R"(,"name":")" + name + "\"}}");
}

// One hook event: keyboard events carry a virtual key, mouse events mouseData.
struct HookEvent {
    bool mouse;
    uint32_t message;
    uint32_t data;
    // Last and with a default, so that a row names a hook code only when it tests one, as "not an
    // action" does with 3.
    int32_t code = HOOK_ACTION;
};

// Scan code 0x42 goes with every keyboard event. It could matter only for the name a capture gives
// a key, and the keys captured through here (32, 160, 164) have fixed names.
void Deliver(const HookEvent& event) {
    if (event.mouse)
        OnMouseHookEvent(event.code, event.message, event.data);
    else
        OnKeyboardHookEvent(event.code, event.message, event.data, 0x42);
}

// Also the binding that Fresh leaves in ShellSettings, which is why tests that set none can press
// this key.
constexpr uint32_t VK_F8 = 119;
constexpr uint32_t X1 = 0x10000;  // mouseData's high word names the X button
constexpr uint32_t X2 = 0x20000;

using PushToTalk = ShellTest;

}  // namespace

// An event must agree with the binding in kind as well as in code, since the numbers overlap: 4 is
// both MOUSE_X1 and a virtual key. Messages go out on changes only, so two key-downs and a key-up
// give one Held and one Released.
TEST_F(PushToTalk, HookEventsOfTheBoundInputDriveTheHeldState) {
    static const struct {
        const char* what;
        uint8_t kind;
        uint32_t bindCode;
        std::vector<HookEvent> events;
        Calls posted;
    } cases[] = {
        {"press, auto-repeat, release", BIND_KEY, VK_F8,
         {{false, MSG_KEYDOWN, VK_F8}, {false, MSG_KEYDOWN, VK_F8}, {false, MSG_KEYUP, VK_F8}},
         {Held, Released}},
        {"with Alt held", BIND_KEY, VK_F8, {{false, MSG_SYSKEYDOWN, VK_F8}, {false, MSG_SYSKEYUP, VK_F8}}, {Held, Released}},
        {"another key", BIND_KEY, VK_F8, {{false, MSG_KEYDOWN, 118}}, {}},
        {"not an action", BIND_KEY, VK_F8, {{false, MSG_KEYDOWN, VK_F8, 3}}, {}},
        {"other keyboard message", BIND_KEY, VK_F8, {{false, 0x0102, VK_F8}}, {}},
        {"key code on a mouse binding", BIND_MOUSE, 4, {{false, MSG_KEYDOWN, 4}}, {}},
        {"middle button", BIND_MOUSE, MOUSE_MIDDLE, {{true, MSG_MBUTTONDOWN, 0}, {true, MSG_MBUTTONUP, 0}}, {Held, Released}},
        {"first X button", BIND_MOUSE, MOUSE_X1, {{true, MSG_XBUTTONDOWN, X1}, {true, MSG_XBUTTONUP, X1}}, {Held, Released}},
        {"second X button", BIND_MOUSE, MOUSE_X2, {{true, MSG_XBUTTONDOWN, X2}, {true, MSG_XBUTTONUP, X2}}, {Held, Released}},
        {"any other X word is the second", BIND_MOUSE, MOUSE_X2, {{true, MSG_XBUTTONDOWN, 0x30000}}, {Held}},
        {"the other X button", BIND_MOUSE, MOUSE_X1, {{true, MSG_XBUTTONDOWN, X2}}, {}},
        {"left button is never looked at", BIND_MOUSE, 1, {{true, 0x0201, 0}}, {}},
        {"mouse button on a key binding", BIND_KEY, MOUSE_MIDDLE, {{true, MSG_MBUTTONDOWN, 0}}, {}},
    };
    for (const auto& c : cases) {
        // Fresh puts the default binding back, so the row's own is set after it.
        Fresh();
        ShellSettings.bind_kind = c.kind;
        ShellSettings.bind_code = c.bindCode;
        for (const auto& event : c.events) Deliver(event);
        // The whole log is compared in order, so a row with an empty list proves that its event
        // posted nothing.
        EXPECT_EQ(CallLog(), c.posted) << c.what;
    }
}

// A capture passes over releases and the left button and takes the first press that can be bound.
// In "a release first", key 65 going up changes nothing and key 32 going down commits. Kind, code
// and name are stored together.
TEST_F(PushToTalk, CaptureCommitsTheFirstPressThenReportsIt) {
    static const struct {
        const char* what;
        std::vector<HookEvent> events;
        uint8_t kind;
        uint32_t code;
        const char* name;
    } cases[] = {
        {"Left Shift", {{false, MSG_KEYDOWN, 160}}, BIND_KEY, 160, "Left Shift"},
        {"a system key", {{false, MSG_SYSKEYDOWN, 164}}, BIND_KEY, 164, "Left Alt"},
        {"a release first", {{false, MSG_KEYUP, 65}, {false, MSG_KEYDOWN, 32}}, BIND_KEY, 32, "Space"},
        {"left click, then X1", {{true, 0x0201, 0}, {true, 0x0202, 0}, {true, MSG_XBUTTONDOWN, X1}}, BIND_MOUSE, 4, "Mouse 4"},
        {"X2", {{true, MSG_XBUTTONDOWN, X2}}, BIND_MOUSE, 5, "Mouse 5"},
        {"middle", {{true, MSG_MBUTTONDOWN, 0}}, BIND_MOUSE, 3, "Middle mouse"},
    };
    for (const auto& c : cases) {
        Fresh();
        // Setting the flag is enough to start a capture; the commit clears it.
        PttCaptureActive = true;
        for (const auto& event : c.events) Deliver(event);
        EXPECT_FALSE(PttCaptureActive) << c.what;
        EXPECT_EQ(ShellSettings.bind_kind, c.kind) << c.what;
        EXPECT_EQ(ShellSettings.bind_code, c.code) << c.what;
        EXPECT_EQ(WideToUtf8(ShellSettings.bind_name), c.name) << c.what;
        // The page hears of it, and the writer saves the fields as they were set.
        EXPECT_EQ(CallLog(), (Calls{BindPosted(c.kind == BIND_MOUSE ? "mouse" : "key", c.code, c.name), "SaveSettings"}))
            << c.what;
        // The file exists by now because CallLog above waited for the writer. The line break in
        // the search matters: without it, code 3 would also be found in "bind_code=32".
        EXPECT_NE(Fake.files[u"C:\\Users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt"].find(
                      "bind_code=" + std::to_string(c.code) + "\n"),
                  std::string::npos)
            << c.what;
    }
}

// Released must go out while the old binding still counts. Once the middle button is bound, F8
// going up no longer matches, and the page would stay held. The capturing press itself posts no
// Held.
TEST_F(PushToTalk, CaptureWhileHeldReleasesBeforeTheNewBinding) {
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    PttCaptureActive = true;
    OnMouseHookEvent(HOOK_ACTION, MSG_MBUTTONDOWN, 0);
    EXPECT_EQ(CallLog(), (Calls{Held, Released, BindPosted("mouse", 3, "Middle mouse"), "SaveSettings"}));

    // The new binding is live at once: the poll sees it still down. The
    // capturing press is its latest hook event, so the first poll reads nothing.
    Fake.calls.clear();
    Fake.writerCalls.clear();  // CallLog above finished the writes
    // The poll reads virtual key 4 for the middle button, although its bind code is 3. Three polls
    // give one skipped read and two that say down, which is what Held takes.
    Fake.keysDown = {4};
    for (int poll = 0; poll < 3; ++poll) PollPttKey();
    Fake.keysDown.clear();
    // No hook event came in between, so both polls read, and the second one releases.
    for (int poll = 0; poll < 2; ++poll) PollPttKey();
    EXPECT_EQ(CallLog(), (Calls{"IsKeyDown(4)", "IsKeyDown(4)", Held, "IsKeyDown(4)", "IsKeyDown(4)", Released}));
}

TEST_F(PushToTalk, EscapeEndsTheCaptureWithTheOldBindingAndSavesNothing) {
    // A name unlike the default shows that the message carries the stored binding, not a name made
    // anew from the key.
    ShellSettings.bind_name = u"Old";
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    PttCaptureActive = true;
    // Drops the Held of the press above, so the final check sees only what Escape did.
    Fake.calls.clear();
    // The page gets the unchanged binding as its answer, and the log has no SaveSettings entry.
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, 27, 0x01);
    EXPECT_FALSE(PttCaptureActive);
    EXPECT_TRUE(PttHeld);  // the held state is not touched
    EXPECT_EQ(ShellSettings.bind_code, VK_F8);
    EXPECT_EQ(CallLog(), (Calls{BindPosted("key", VK_F8, "Old")}));
}

// The key went down before the capture began, so its release must still reach the page, or the
// page would stay held. That release neither commits a binding nor ends the capture.
TEST_F(PushToTalk, DuringCaptureOnlyReleasesOfTheBoundKeyCount) {
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    PttCaptureActive = true;
    Fake.keysDown = {VK_F8};
    PollPttKey();  // the poll rests during a capture
    Fake.keysDown.clear();
    PollPttKey();
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VK_F8, 0x42);
    EXPECT_TRUE(PttCaptureActive);
    EXPECT_EQ(CallLog(), (Calls{Held, Released}));
}

// Hook and poll work on one held state: whichever sees a change first posts it, and the other then
// finds nothing to do. Key reads are left out of the comparison at the end.
TEST_F(PushToTalk, HookAndPollTogetherPostOncePerChange) {
    Fake.keysDown = {VK_F8};
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    for (int poll = 0; poll < 3; ++poll) PollPttKey();
    Fake.keysDown.clear();
    PollPttKey();
    PollPttKey();  // the hook missed the release: the poll makes it good
    // Already released by the poll, so nothing is posted. The event still makes the next poll skip
    // its read, which is why the missed press below needs three polls for its two reads.
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VK_F8, 0x42);
    Fake.keysDown = {VK_F8};
    PollPttKey();
    PollPttKey();
    PollPttKey();  // the hook missed the press
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    EXPECT_EQ(FakeCallsStartingWith("PostWebMessageJson"), (Calls{Held, Released, Held}));
}

// Steps of a push-to-talk sequence, separated by spaces: "d" and "u" a hook
// press and release of the bound key, "1" and "0" a poll that finds the key
// down or up.
void RunSteps(const std::string& steps) {
    for (char step : steps) {
        if (step == 'd') OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
        if (step == 'u') OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VK_F8, 0x42);
        if (step == 'P') OnPttCommand(PttCommand::Press);
        if (step == 'R') OnPttCommand(PttCommand::Release);
        if (step == 'T') OnPttCommand(PttCommand::Toggle);
        if (step == '0' || step == '1') {
            Fake.keysDown.clear();
            if (step == '1') Fake.keysDown.insert(VK_F8);
            PollPttKey();
        }
    }
}

// A poll that skips its read leaves no trace, so the count of Read entries shows which polls were
// skipped.
const std::string Read = "IsKeyDown(119)";
// Timer entries appear only in the tests that turn keyPollWhileReleased off.
const std::string Start = "StartTimer(71, 25)";
const std::string Stop = "StopTimer(71)";

// Two rules are at work: the poll after a hook event of the bound key reads nothing, and a change
// takes two disagreeing reads in a row. In "d 1 1 0 0" the press posts Held, the first poll is
// skipped, the second agrees, the third disagrees and the fourth posts Released.
TEST_F(PushToTalk, ThePollNeverUndoesAHookEdge) {
    static const struct {
        const char* what;
        const char* steps;
        Calls log;
    } cases[] = {
        {"a missed press, made good at the second poll", "0 1 1", {Read, Read, Read, Held}},
        {"a missed release, made good at the second poll", "d 1 1 0 0", {Held, Read, Read, Read, Released}},
        {"one disagreeing read is not enough", "1 0 1 0", {Read, Read, Read, Read}},
        // The first poll after a press reads nothing; the second may still
        // get the answer Wine's cache kept from a read before the press.
        {"reads after a press that still say up", "d 0 0 1 1", {Held, Read, Read, Read}},
        {"reads after a release that still say down", "d 1 u 1 1 0", {Held, Released, Read, Read}},
        {"auto-repeat between two disagreeing reads", "d 1 0 d 0 0 1", {Held, Read, Read, Read}},
        {"a tap whose release the hook missed", "d 0 0 0", {Held, Read, Read, Released}},
        {"the hook's press while the poll had seen one", "1 d 1 1", {Read, Held, Read}},
        {"the hook's release while the poll had seen one", "d 1 0 u 0 0", {Held, Read, Released, Read}},
        {"a release the hook missed, then its next press", "d 1 0 d 1 1", {Held, Read, Read}},
    };
    for (const auto& c : cases) {
        Fresh();
        // A hook event also forgets a disagreeing read before it. In "d 1 0 d 0 0 1" the repeat
        // comes after one read of up; the next poll is skipped, the one after reads up again, and
        // the last reads down. Had the first read still counted, Released would have been posted.
        RunSteps(c.steps);
        EXPECT_EQ(CallLog(), c.log) << c.what;
    }
}

TEST_F(PushToTalk, ThePollReadsNothingJustAfterAnEventOfTheBoundButton) {
    ShellSettings.bind_kind = BIND_MOUSE;
    ShellSettings.bind_code = MOUSE_X1;
    Fake.keysDown = {5};
    OnMouseHookEvent(HOOK_ACTION, MSG_XBUTTONDOWN, X1);
    PollPttKey();
    OnMouseHookEvent(HOOK_ACTION, MSG_MBUTTONDOWN, 0);  // another button: the poll reads on
    Fake.keysDown.clear();
    // Both polls must read for Released to come. Had the middle button caused a skip, there would
    // be a single read of up and no release.
    PollPttKey();
    PollPttKey();
    EXPECT_EQ(CallLog(), (Calls{Held, "IsKeyDown(5)", "IsKeyDown(5)", Released}));
}

// Where the input source sees every press, the poll runs only while the
// binding may be held.
TEST_F(PushToTalk, WherePressesAreNeverMissedThePollRunsOnlyWhileHeld) {
    static const struct {
        const char* what;
        const char* steps;
        Calls log;
    } cases[] = {
        {"the first poll finds nothing held", "0", {Read, Stop}},
        {"a press starts it, once", "d d 1 1 1", {Start, Held, Read, Read}},
        {"the release it follows", "d 1 u 0 0", {Start, Held, Released, Read, Stop}},
        {"a missed release", "d 1 0 0", {Start, Held, Read, Read, Released, Stop}},
        {"one stray read while held", "d 1 0 1", {Start, Held, Read, Read}},
        {"a release while released", "u 0 0", {Read, Stop}},
    };
    for (const auto& c : cases) {
        Fresh();
        // Set after Fresh, which turns polling while released back on.
        Fake.keyPollWhileReleased = false;
        RunSteps(c.steps);
        EXPECT_EQ(CallLog(), c.log) << c.what;
    }

    // A captured binding still held is found by the poll it starts.
    Fresh();
    Fake.keyPollWhileReleased = false;
    PttCaptureActive = true;
    PollPttKey();  // nothing held during a capture: the poll rests
    Fake.keysDown = {160};
    // The capturing press posts the binding but no Held, so it has to start the timer itself. The
    // three polls then skip once and read down twice, and Held follows.
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, 160, 0x2A);
    for (int poll = 0; poll < 3; ++poll) PollPttKey();
    Fake.keysDown.clear();
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, 160, 0x2A);
    PollPttKey();
    // The poll before this one is skipped because of the release. This one reads up with nothing
    // held, and stops the timer.
    PollPttKey();
    // The save was made at the capturing press, yet stands last: the writer's calls are recorded
    // apart from the others.
    EXPECT_EQ(CallLog(), (Calls{Stop, Start, BindPosted("key", 160, "Left Shift"), "IsKeyDown(160)",
                                "IsKeyDown(160)", Held, Released, "IsKeyDown(160)", Stop, "SaveSettings"}));

    // Held when a capture starts: the poll goes on until the release.
    Fresh();
    Fake.keyPollWhileReleased = false;
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42);
    PttCaptureActive = true;
    // Reads nothing because of the capture, but leaves the timer on because the key is held. After
    // the release the next poll stops it, again without a read.
    PollPttKey();
    OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VK_F8, 0x42);
    PollPttKey();
    EXPECT_EQ(CallLog(), (Calls{Start, Held, Released, Stop}));
}

TEST_F(PushToTalk, CommandsOfALaterStartAreEdgesOfTheBinding) {
    static const struct {
        const char* what;
        const char* steps;  // P, R, T: --ptt=press, release, toggle; d, u: hook; 0, 1: polls
        Calls log;
    } cases[] = {
        {"press, then release", "P R", {Held, Released}},
        {"a repeated press is one", "P P R R", {Held, Released}},
        {"a release while released", "R", {}},
        {"toggle flips what the page heard", "T T T", {Held, Released, Held}},
        {"toggle releases a key the hook holds", "d T", {Held, Released}},
        {"the hook's release ends the command's hold", "P u", {Held, Released}},
        // The desktop has the key: no source of ours sees it held.
        {"the poll never releases the command's hold", "P 0 0 0 R", {Held, Released}},
        {"after the hook's release the poll reads again", "P u 0 0 1 1", {Held, Released, Read, Read, Read, Held}},
        {"the hook's press then the command's release", "d P 1 R", {Held, Released}},
    };
    for (const auto& c : cases) {
        Fresh();
        RunSteps(c.steps);
        EXPECT_EQ(CallLog(), c.log) << c.what;
    }

    // Where the poll rests while released, a held command keeps it running
    // without reading, and a release lets it rest again.
    Fresh();
    Fake.keyPollWhileReleased = false;
    RunSteps("P 0 0 R 0 0");
    EXPECT_EQ(CallLog(), (Calls{Start, Held, Released, Read, Stop}));

    // During a capture a press binds nothing and says nothing; a release
    // of the held binding still counts.
    for (const char* steps : {"P", "T"}) {
        Fresh();
        PttCaptureActive = true;
        RunSteps(steps);
        EXPECT_TRUE(PttCaptureActive) << steps;
        EXPECT_EQ(CallLog(), Calls{}) << steps;
    }
    Fresh();
    RunSteps("P");
    PttCaptureActive = true;
    RunSteps("T");
    EXPECT_EQ(CallLog(), (Calls{Held, Released}));

    // A new binding releases the command's hold with the old one.
    Fresh();
    RunSteps("P");
    CommitBinding(false, 118, u"F7");
    RunSteps("0 0");
    EXPECT_EQ(CallLog(), (Calls{Held, Released, BindPosted("key", 118, "F7"), "IsKeyDown(118)", "SaveSettings"}));
}

TEST_F(PushToTalk, PttArguments) {
    static const struct {
        const char* argument;
        PttCommand command;
    } cases[] = {
        {"--ptt=press", PttCommand::Press},
        {"--ptt=release", PttCommand::Release},
        {"--ptt=toggle", PttCommand::Toggle},
        {"--ptt", PttCommand::Invalid},
        {"--ptt=", PttCommand::Invalid},
        {"--ptt=Press", PttCommand::Invalid},
        {"--ptt=pressed", PttCommand::Invalid},
        {"--ptt=press ", PttCommand::Invalid},
        {"--ptt==press", PttCommand::Invalid},
        {"--pttx", PttCommand::NoCommand},
        {"-ptt=press", PttCommand::NoCommand},
        {"ptt=press", PttCommand::NoCommand},
        {"--url=http://127.0.0.1/", PttCommand::NoCommand},
        {"", PttCommand::NoCommand},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePttArgument(c.argument), c.command) << c.argument;
    // Not a command the running overlay acts on.
    OnPttCommand(PttCommand::NoCommand);
    OnPttCommand(PttCommand::Invalid);
    EXPECT_EQ(CallLog(), Calls{});
}

// A key binding is read for codes 1 to 255 only. Mouse codes 3, 4 and 5 are read as virtual keys
// 4, 5 and 6, and other mouse codes are not read at all.
TEST_F(PushToTalk, PollReadsOnlyKeysThatCanBeDown) {
    static const struct {
        uint8_t kind;
        uint32_t code;
        const char* polled;  // the IsKeyDown call, or null when no key is read
    } cases[] = {
        {BIND_KEY, VK_F8, "IsKeyDown(119)"},
        {BIND_KEY, 1, "IsKeyDown(1)"},
        {BIND_KEY, 255, "IsKeyDown(255)"},
        {BIND_KEY, 0, nullptr},
        {BIND_KEY, 256, nullptr},
        {BIND_KEY, 4294967295u, nullptr},
        {BIND_MOUSE, MOUSE_MIDDLE, "IsKeyDown(4)"},
        {BIND_MOUSE, MOUSE_X1, "IsKeyDown(5)"},
        {BIND_MOUSE, MOUSE_X2, "IsKeyDown(6)"},
        {BIND_MOUSE, 1, nullptr},
        {BIND_MOUSE, 2, nullptr},
        {BIND_MOUSE, 119, nullptr},
    };
    for (const auto& c : cases) {
        Fresh();
        ShellSettings.bind_kind = c.kind;
        ShellSettings.bind_code = c.code;
        // Every key up to 299 is down, so a read of an out-of-range code such as 256 would show up
        // as Held too.
        for (uint32_t key = 0; key < 300; ++key) Fake.keysDown.insert(key);
        PollPttKey();
        PollPttKey();
        // No hook event came before, so both polls read, and the second posts Held.
        const Calls want = c.polled ? Calls{c.polled, c.polled, Held} : Calls{};
        EXPECT_EQ(CallLog(), want) << int(c.kind) << " " << c.code;
    }
}

// Keys without a fixed name are looked up by a number with the scan code's low byte in bits 16 to
// 23 and bit 24 set for extended keys. For key 37 that is 0x4B << 16 = 4915200 plus 16777216, so
// 21692416. The virtual key decides on the extended bit, as 111 and 191 share scan code 0x35.
// Without a usable name, the result is "Key" and the number.
TEST_F(PushToTalk, KeyDisplayNames) {
    Fake.keyNames[0x1E << 16] = u"A";
    Fake.keyNames[(0x4B << 16) | (1 << 24)] = u"Left";
    Fake.keyNames[(0x35 << 16) | (1 << 24)] = u"Num /";
    Fake.keyNames[0x35 << 16] = u"/";
    // The length is given because the string would otherwise end at its leading zero and be empty.
    Fake.keyNames[0x3B << 16] = std::u16string(u"\0x", 2);
    static const struct {
        uint32_t virtualKey;
        uint32_t scanCode;
        const char* name;
        const char* argument;  // the KeyNameText call, or null when a fixed name is used
    } cases[] = {
        {1, 0, "Left mouse", nullptr},      {2, 0, "Right mouse", nullptr},  {20, 0x3A, "Caps Lock", nullptr},
        {32, 0x39, "Space", nullptr},       {160, 0x2A, "Left Shift", nullptr}, {161, 0x36, "Right Shift", nullptr},
        {162, 0x1D, "Left Ctrl", nullptr},  {163, 0x1D, "Right Ctrl", nullptr}, {164, 0x38, "Left Alt", nullptr},
        {165, 0x38, "Right Alt", nullptr},
        {65, 0x1E, "A", "KeyNameText(1966080)"},
        {65, 0x31E, "A", "KeyNameText(1966080)"},          // only the scan code's low byte
        {37, 0x4B, "Left", "KeyNameText(21692416)"},       // navigation keys are extended
        {111, 0x35, "Num /", "KeyNameText(20250624)"},     // so is the keypad's divide
        {191, 0x35, "/", "KeyNameText(3473408)"},
        {112, 0x3B, "Key 112", "KeyNameText(3866624)"},    // a name whose first unit is zero
        {255, 0x00, "Key 255", "KeyNameText(0)"},
    };
    for (const auto& c : cases) {
        Fake.calls.clear();
        EXPECT_EQ(WideToUtf8(KeyDisplayName(c.virtualKey, c.scanCode)), c.name) << c.virtualKey;
        EXPECT_EQ(Fake.calls, c.argument ? Calls{c.argument} : Calls{}) << c.virtualKey;
    }
    // The other navigation keys: with scan code 0 the argument is the extended bit alone, 1 << 24
    // = 16777216.
    for (uint32_t key : {33u, 34u, 35u, 36u, 38u, 39u, 40u, 45u, 46u}) {
        Fake.calls.clear();
        KeyDisplayName(key, 0);
        EXPECT_EQ(Fake.calls, (Calls{"KeyNameText(16777216)"})) << key;
    }
}

// Renewal removes what is installed and then installs both hooks. With neither handle set it makes
// no call at all, so it can't bring in hooks that InstallHooks never placed.
TEST_F(PushToTalk, HooksAreRenewedOnlyWhenOneIsInstalled) {
    RefreshHooks();
    EXPECT_TRUE(Fake.calls.empty());

    InstallHooks();
    PlatformHandle keyboard = KeyboardHook, mouse = MouseHook;
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    Fake.calls.clear();
    RefreshHooks();
    // An ASSERT, because the lines below index the list. Both removals come before the first
    // installation.
    ASSERT_EQ(Fake.calls.size(), 4u);
    EXPECT_EQ(Fake.calls[0], "RemoveHook(" + HandleText(keyboard) + ")");
    EXPECT_EQ(Fake.calls[1], "RemoveHook(" + HandleText(mouse) + ")");
    EXPECT_EQ(Fake.calls[2], "InstallKeyboardHook -> " + HandleText(KeyboardHook));
    EXPECT_EQ(Fake.calls[3], "InstallMouseHook -> " + HandleText(MouseHook));
    EXPECT_NE(KeyboardHook, keyboard);

    // Only the mouse hook left: it goes, and both come back.
    RemoveHook(KeyboardHook);
    // Cleared by hand, since RemoveHook gets only the handle's value; a stale handle would be
    // removed a second time.
    KeyboardHook = nullptr;
    Fake.calls.clear();
    RefreshHooks();
    EXPECT_EQ(FakeCallsStartingWith("RemoveHook").size(), 1u);
    EXPECT_NE(KeyboardHook, nullptr);
    EXPECT_NE(MouseHook, nullptr);

    // Where nothing drops hooks, the renewal leaves them alone.
    Fake.hooksNeedRenewal = false;
    Fake.calls.clear();
    RefreshHooks();
    EXPECT_TRUE(Fake.calls.empty());
    Fake.hooksNeedRenewal = true;

    // Hooks that fail to install stay null and are not retried.
    Fake.hooksInstall = false;
    // The old hooks are removed before the installation fails, so both handles end up null.
    RefreshHooks();
    EXPECT_EQ(KeyboardHook, nullptr);
    EXPECT_EQ(MouseHook, nullptr);
    Fake.calls.clear();
    RefreshHooks();
    EXPECT_TRUE(Fake.calls.empty());
}
