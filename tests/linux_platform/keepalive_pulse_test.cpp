// The audio keep-alive against a private PulseAudio with a null sink, on a
// socket of its own (PULSE_SERVER=unix:DIR/native).
#include <dirent.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/keepalive.h"
#include "child_process.h"

namespace {

int ThreadCount() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

// The join returns once the thread has let go of its stack, a moment before
// the kernel takes it off the process's task list: wait for the list (the
// bound is far beyond that moment, and far below a thread left running).
bool ThreadCountBecomes(int expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (ThreadCount() != expected && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ThreadCount() == expected;
}

class KeepAlivePulse : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/overlay-pulse.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
        // Nothing of the user's own sound set-up may be touched.
        setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    }
    void TearDown() override {
        StopChild(server);
        std::filesystem::remove_all(dir);
    }

    void StartServer() {
        server = StartChild({"env", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "pulseaudio", "-n",
                             "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                             "--use-pid-file=no", "-L", "module-null-sink", "-L",
                             "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"},
                            false);
        // Up once pactl gets an answer, so the first attempt of a test can
        // find it there.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (RunCommand({"pactl", "info"}) != 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The sink inputs as pactl lists them; empty while the server is not up.
    std::string SinkInputs() const {
        std::string text;
        return RunCommand({"pactl", "list", "sink-inputs"}, &text) == 0 ? text : "";
    }
    // Waits for a sink input of ours to appear (or vanish); the bound only
    // keeps a broken run from hanging.
    bool WaitForOurStream(bool present) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            const bool found = SinkInputs().find(OurName) != std::string::npos;
            if (found == present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static constexpr const char* OurName = "application.name = \"Harrowmark Voice Overlay\"";
    std::string dir;
    ChildProcess server;
};

}  // namespace

TEST_F(KeepAlivePulse, StreamIsNamedAfterTheProgramAndClosesAtStop) {
    StartServer();
    const int threadsBefore = ThreadCount();
    StartAudioKeepAlive();
    ASSERT_TRUE(WaitForOurStream(true)) << SinkInputs();
    StopAudioKeepAlive();
    EXPECT_TRUE(ThreadCountBecomes(threadsBefore)) << ThreadCount();  // joined, not left behind
    EXPECT_TRUE(WaitForOurStream(false));
}

TEST_F(KeepAlivePulse, ReopensWhenTheServerComesBack) {
    StartServer();
    StartAudioKeepAlive();
    ASSERT_TRUE(WaitForOurStream(true));
    StopChild(server);
    StartServer();
    EXPECT_TRUE(WaitForOurStream(true)) << "no new stream after the server restarted";
    StopAudioKeepAlive();
}

TEST_F(KeepAlivePulse, WithoutServerRetriesAndStopsPromptly) {
    const int threadsBefore = ThreadCount();
    StartAudioKeepAlive();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // first attempt has failed
    StartServer();
    EXPECT_TRUE(WaitForOurStream(true)) << "no retry once a server appeared";
    StopChild(server);
    // Now in the pause between attempts: the stop must end the thread there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    StopAudioKeepAlive();
    EXPECT_TRUE(ThreadCountBecomes(threadsBefore)) << ThreadCount();
}

// The server numbers its sink inputs from 0 in the order they come: the
// program's stream is the first one only if the stopped run opened none.
TEST_F(KeepAlivePulse, AStopSetBeforeTheFirstLookOpensNothing) {
    StartServer();
    const int stop = eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    std::thread(RunAudioKeepAlive, reinterpret_cast<PlatformHandle>(static_cast<intptr_t>(stop))).join();
    close(stop);
    StartAudioKeepAlive();
    ASSERT_TRUE(WaitForOurStream(true));
    std::string listed;
    ASSERT_EQ(RunCommand({"pactl", "list", "short", "sink-inputs"}, &listed), 0);
    StopAudioKeepAlive();
    EXPECT_EQ(listed.substr(0, listed.find('\t')), "0") << listed;
}
