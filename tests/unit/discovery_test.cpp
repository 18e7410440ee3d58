/*
 * Tests the host rules and the choice of server, with the network replaced by a fake. Answer
 * stores a reply under the directory's host and path, DiscoverServer fetches it, and the outcome
 * is read from the globals ServerHost and ServerBaseUrl. The fake keeps replies and recorded calls
 * between uses, so it is reset before each scenario.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/shell_state.h"
#include "common/text.h"
#include "fake_platform.h"
#include "net/discovery.h"

TEST(IsValidHost, AppliesTheHostRules) {
    // Lengths from 4 to 253 bytes pass: 249 letters plus ".com" is exactly 253. The explicit 14
    // keeps the zero byte inside the last string, which would otherwise end at "voice.ex".
    static const struct {
        std::string host;
        bool valid;
    } cases[] = {
        {"voice.harrowmark.example", true},
        {"a.bc", true},                       // 4 bytes
        {"a.b", false},                       // 3 bytes
        {std::string(249, 'a') + ".com", true},   // 253 bytes
        {std::string(250, 'a') + ".com", false},  // 254 bytes
        {".voice.example", false}, {"voice.example.", false},
        {"-voice.example", false}, {"voice.example-", false},
        {"voice..example", false}, {"localhost", false},
        {"voice-.example", true},  {"voice.-example", true},  // only the ends are tested
        {"10.0.0.1", true},
        {"https://voice.example", false}, {"voice.example:443", false}, {"voice.example/x", false},
        {"voice example.com", false}, {"voice_x.example", false}, {"Voice.example", false},
        {"v\xC3\xB6ice.example", false},
        {std::string("voice.ex\0ample", 14), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidHost(c.host), c.valid) << c.host;
}

class DiscoverServerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
    void Answer(bool ok, std::string body) { Fake.https[{DirectoryHost, DirectoryPath}] = {ok, std::move(body)}; }
    static std::u16string Fallback() { return CommunitySiteHost; }
};

TEST_F(DiscoverServerTest, AsksTheDirectoryOnceWithItsLimit) {
    DiscoverServer();
    // ASSERT, not EXPECT: without a recorded call, reading calls[0] would be out of bounds.
    ASSERT_EQ(Fake.calls.size(), 1u);
    EXPECT_EQ(Fake.calls[0], "HttpsGet(" + WideToUtf8(DirectoryHost) + ", /overlay/qsvo, 8192)");
}

TEST_F(DiscoverServerTest, TakesAValidHostInLowerCase) {
    // IsValidHost refuses capitals, so the name has to be lowered before it is checked.
    Answer(true, R"({"host":"Voice-EU.Harrowmark.example","ttl":60})");
    DiscoverServer();
    EXPECT_EQ(ServerHost, u"voice-eu.harrowmark.example");
    EXPECT_EQ(ServerBaseUrl, u"https://voice-eu.harrowmark.example/");
}

TEST_F(DiscoverServerTest, FallsBackToTheCommunitySite) {
    // The second case shows that a failed fetch outweighs a usable body; the last is valid JSON
    // with a valid host, refused for its length alone.
    static const struct {
        bool ok;
        std::string body;
    } cases[] = {
        {false, ""},                                        // unreachable, time-out, not 200
        {false, R"({"host":"voice.example"})"},             // a fetch that failed part-way
        {true, R"({"name":"voice.example"})"},              // no "host"
        {true, "not json at all"},
        {true, R"({"host":"https://voice.example"})"},
        {true, R"({"host":"voice.example:8443"})"},
        {true, R"({"host":"voice..example"})"},
        {true, R"({"host":""})"},
        {true, std::string(8193, ' ') + R"({"host":"voice.example"})"},  // over the limit
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case, so the loop clears the previous reply itself.
        ResetFake();
        Answer(c.ok, c.body);
        DiscoverServer();
        EXPECT_EQ(ServerHost, Fallback()) << c.body.substr(0, 40);
        EXPECT_EQ(ServerBaseUrl, u"https://" + Fallback() + u"/");
    }
}
