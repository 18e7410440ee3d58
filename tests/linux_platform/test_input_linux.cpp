// Input by XTest on an Xvfb of the process's own, from a connection of the
// test's own; the platform file reads the raw events through the Qt loop.
// Qt before X11, whose macros (None, Bool) break it.
#include <QCoreApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "../platform/test_input.h"
#include "child_process.h"
#include "ptt/keymap_x11.h"
#include "test_input_x11.h"

namespace {

ChildProcess Server;
Display* Sender = nullptr;

void StopServer() {
    if (Sender != nullptr) XCloseDisplay(Sender);
    StopChild(Server);
}

bool StartServer() {
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) return false;
    Server = StartChild({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp", "-screen", "0",
                         "320x240x24"},
                        false, {displayPipe[1]});
    close(displayPipe[1]);
    ChildProcess reader{-1, displayPipe[0]};
    std::string number;
    const bool started = ReadChildLine(reader, number, 30000);
    close(displayPipe[0]);
    if (!started) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the process
    Sender = XOpenDisplay(nullptr);
    std::atexit(StopServer);
    return Sender != nullptr;
}

KeySym KeysymOf(uint32_t virtualKey) {
    for (const KeyRow& row : KeyRows())
        if (row.virtualKey == virtualKey) return row.keysym;
    return NoSymbol;
}

}  // namespace

// One X server for the whole process: the platform file keeps its
// connection for the life of the process.
bool StartTestInput() {
    static const bool started = StartServer();
    return started;
}

void SendTestXKey(KeySym keysym, bool down) {
    XTestFakeKeyEvent(Sender, XKeysymToKeycode(Sender, keysym), down, 0);
    XSync(Sender, False);
}

void SendTestXButton(unsigned button, bool down) {
    XTestFakeButtonEvent(Sender, button, down, 0);
    XSync(Sender, False);
}

uint32_t TestScanCodeOfKeysym(KeySym keysym) { return XKeysymToKeycode(Sender, keysym) - 8u; }

void SendTestKey(uint32_t virtualKey, bool down) { SendTestXKey(KeysymOf(virtualKey), down); }

uint32_t TestScanCode(uint32_t virtualKey) { return TestScanCodeOfKeysym(KeysymOf(virtualKey)); }

void SendTestButton(uint32_t virtualKey, bool down) {
    SendTestXButton(virtualKey == 4 ? 2 : virtualKey == 5 ? 8 : 9, down);
}

bool PumpTestInputUntil(const std::function<bool()>& done) {
    QTimer wake;  // wakes the loop every 20 ms to look again
    wake.start(20);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}
