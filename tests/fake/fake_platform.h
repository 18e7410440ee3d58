// The unit tests' platform: records every call with its arguments, in order,
// and answers with whatever the test has set up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "app/shell_state.h"

struct FakeHttpsAnswer {
    bool ok = false;
    std::string body;
};

// The Steam client library's four exports, as the fake library answers them.
struct FakeSteamLibrary {
    bool initResult = true;
    bool hasUser = true;
    std::vector<uint8_t> ticket{0x01, 0xAB, 0xFF};  // copied into the caller's buffer, up to its size
    uint32_t handle = 7;
    std::optional<uint32_t> reportedLength;  // the length written back; unset: the ticket's size
};

struct FakePlatform {
    // Every platform call, as "Name(arg, arg)" with text arguments in UTF-8.
    std::vector<std::string> calls;
    // The calls of the settings writer's thread, kept apart so that `calls`
    // has a fixed order. Read it, and `files`, only once the writes are
    // finished (FinishSettingsWrites, or through FakeCallsStartingWith).
    std::vector<std::string> writerCalls;
    // The calls of both threads in the order they were made; read it once
    // the writes are finished.
    std::vector<std::string> bothThreadsCalls;

    // Start-up
    bool otherInstanceRuns = false;
    bool updateTaken = false;
    bool windowCreates = true;
    bool trayIconAdds = true;

    // Window
    bool windowRectOk = true;
    WindowRect windowRect{520, 80, 980, 290};
    bool windowVisible = true;
    uint32_t dpi = 96;
    WindowRect workArea{0, 0, 1920, 1040};
    int trayMenuChoice = 0;

    // Keys and hooks
    std::set<uint32_t> keysDown;
    std::map<int32_t, std::u16string> keyNames;  // by key-name argument; absent: the call gives 0
    bool hooksInstall = true;
    bool keyPollWhileReleased = true;  // a fixed property of the platform: not in the call log
    bool hooksNeedRenewal = true;      // the same

    // Web view
    bool webViewExists = true;

    // Network: answers by (host, path); a request without an answer fails.
    std::map<std::pair<std::u16string, std::u16string>, FakeHttpsAnswer> https;

    // Files
    bool roamingOk = true;
    std::u16string roamingFolder = u"C:\\Users\\player\\AppData\\Roaming";
    bool localOk = true;
    std::u16string localFolder = u"C:\\Users\\player\\AppData\\Local";
    std::map<std::u16string, std::string> files;
    std::set<std::u16string> unreadable;      // exists but can't be opened for reading
    std::set<std::u16string> uncreatable;     // can't be created or opened for writing
    std::set<std::u16string> incompleteWrites;  // the write stops half-way
    std::set<std::u16string> moveFailsFrom;   // moves and replaces from this path fail
    std::set<std::u16string> removeFails;
    std::set<std::u16string> readOnly;  // can't be removed or replaced until ClearReadOnly
    int replaceFailures = 0;  // so many durable replaces fail next; negative: all (set by FailFakeReplaces)
    // A failing replace moves the file all the same, as when only the
    // folder's flush after the rename fails.
    bool replaceFailsAfterMove = false;
    std::u16string ownPath = u"C:\\Games\\Harrowmark\\overlay.exe";

    // Processes and hashing
    bool startProcessOk = true;
    std::string sha256;  // what Sha256Hex answers; empty: the provider fails
    // The (public key, message, signature) byte triples VerifyP256Signature
    // holds valid; every other call answers false.
    std::set<std::tuple<std::string, std::string, std::string>> validSignatures;

    // Libraries and environment
    std::map<std::u16string, std::string> environment;
    std::set<std::u16string> loadableLibraries;
    std::map<std::string, void*> exports;  // by export name
    FakeSteamLibrary steam;
};

extern FakePlatform Fake;

// A fresh fake and a fresh process state, for the start of every test;
// the settings writes of the test before are finished first.
void ResetFake();

// While held, the writer's thread stops at its next platform call.
void HoldWriterThread();
void WaitUntilWriterHeld();  // returns once the writer's thread is stopped there
void ReleaseWriterThread();

// The next `count` durable replaces fail (a negative count: every one from
// now on; 0 ends the fault); safe while the writer runs.
void FailFakeReplaces(int count);

// Puts the fake Steam library beside ownPath, loadable, with all four exports.
void InstallFakeSteamLibrary();

// The texts posted to the page since the last reset, in UTF-8.
std::vector<std::string> FakePostedMessages();

// Calls recorded since the last reset whose text begins with prefix: the
// test's own thread's first, then the writer's.
std::vector<std::string> FakeCallsStartingWith(const std::string& prefix);
