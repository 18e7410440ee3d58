// The page protocol on any messages from any sender, over the fake platform.
// Input: one byte of set-up (DPI, web view, window, Steam library), then lines:
// the first is the sender's address, each further one a message; a line that
// begins with "name:" sets the binding's name instead (as a hand-edited
// settings file could). After every line the shell's invariants must hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/shell_state.h"
#include "bridge/shell_protocol.h"
#include "common/text.h"
#include "fake_platform.h"
#include "strict_json.h"

namespace {

int FakeWindow;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

void CheckResize(const std::string& call) {
    int width = 0, height = 0;
    if (std::sscanf(call.c_str(), "ResizeMainWindow(%d, %d)", &width, &height) != 2) Fail("resize call", call);
    const double scale = (MainWindow ? Fake.dpi : 96) / 96.0;
    if (width != static_cast<int>(scale * 460) || height < static_cast<int>(140 * scale) ||
        height > static_cast<int>(760 * scale))
        Fail("resize outside the clamp", call);
}

void CheckInvariants() {
    if (ShellSettings.opacity < 40 || ShellSettings.opacity > 100) Fail("opacity", std::to_string(ShellSettings.opacity));
    if (ShellSettings.mode != u"ptt" && ShellSettings.mode != u"open") Fail("mode", WideToUtf8(ShellSettings.mode));
    for (const auto& call : FakeCallsStartingWith("ResizeMainWindow(")) CheckResize(call);
    for (const auto& text : FakePostedMessages()) {
        if (!IsStrictJson(text)) Fail("posted text is not JSON", text);
        if (text.rfind("{\"type\":\"shell/hello\"", 0) == 0 && Utf8ToWide(text).size() > 511)
            Fail("hello too long", text);
    }
    Fake.calls.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ResetFake();
    const uint8_t setup = data[0];
    Fake.dpi = 96 + (setup & 7) * 24;
    Fake.webViewExists = (setup & 8) == 0;
    if ((setup & 16) == 0) MainWindow = &FakeWindow;
    if (setup & 32) InstallFakeSteamLibrary();
    ServerBaseUrl = u"https://voice.harrowmark.example/";
    OverrideOrigin = u"http://127.0.0.1:8080/";

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::u16string source;
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (first) {
            source = Utf8ToWide(line);
            first = false;
        } else if (line.rfind("name:", 0) == 0) {
            ShellSettings.bind_name = Utf8ToWide(line.substr(5));
        } else {
            OnWebMessageReceived(source, Utf8ToWide(line));
            CheckInvariants();
            HandleShellMessage(line);
            CheckInvariants();
        }
    }
    return 0;
}
