// The fixture of the shell's behaviour tests: a fresh fake and process state
// for each test, and every text posted to the page checked as strict JSON.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "settings/settings_writer.h"
#include "strict_json.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFake();
        Prepare();
    }
    void TearDown() override { CheckPostedJson(); }

    // Between the cases of a table: check what was posted, then start afresh.
    void Fresh() {
        CheckPostedJson();
        SetUp();
    }

    // What a test group sets up on top of the fresh state.
    virtual void Prepare() {}

private:
    void CheckPostedJson() {
        for (const auto& text : FakePostedMessages()) EXPECT_TRUE(IsStrictJson(text)) << text;
    }
};

// The call log of the test's thread, then one "SaveSettings" for each file
// the settings writer wrote for it (its writes finished first), so tests can
// state what was applied and that it was saved without spelling out the
// file's own calls.
inline std::vector<std::string> CallLog() {
    FinishSettingsWrites();
    std::vector<std::string> log;
    for (const auto& call : Fake.calls) {
        if (call.rfind("WriteWholeFile(", 0) == 0)
            log.push_back("SaveSettings");
        else if (call != "RoamingAppDataFolder" && call != "GetMainWindowRect" &&
                 call.rfind("CreateFolder(", 0) != 0 && call.rfind("ReplaceFileDurably(", 0) != 0)
            log.push_back(call);
    }
    for (const auto& call : Fake.writerCalls)
        if (call.rfind("WriteWholeFile(", 0) == 0) log.push_back("SaveSettings");
    return log;
}

// A handle as the fake writes it in the call log.
inline std::string HandleText(PlatformHandle handle) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

inline std::string Posted(const std::string& text) { return "PostWebMessageJson(" + text + ")"; }

using Calls = std::vector<std::string>;
