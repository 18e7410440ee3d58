// The core's hot paths on the fake platform, each beside the cost of the
// fake calls it makes, so the table shows what the core itself adds.
// Names: "figure/..." is a hot path, "floor/..." the fake work it contains.
#include <benchmark/benchmark.h>

#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/shell_protocol.h"
#include "fake_platform.h"
#include "ptt/ptt.h"
#include "settings/settings.h"

namespace {

constexpr uint32_t VkF8 = 0x77;
constexpr uint32_t VkF9 = 0x78;
constexpr uint32_t ScanF8 = 0x42;
const std::u16string PageSource = u"https://127.0.0.3/overlay/";
const std::u16string OpacityJson = u"{\"type\":\"shell/set-opacity\",\"value\":0.8}";
const std::u16string ReadyQueryJson = u"{\"type\":\"shell/ready-query\"}";
const std::string SavedText =
    "bind_kind=key\nbind_code=119\nbind_name=F8\nmode=ptt\ntopmost=1\nopacity=80\nwin_x=520\nwin_y=80\n";

// The fake keeps every call; a long run must not measure a growing log.
void Trim() {
    if (Fake.calls.size() > 4096) Fake.calls.clear();
}

char WindowHandle;

// A shell with its window and server, as while the page is shown.
void Fresh() {
    ResetFake();
    MainWindow = &WindowHandle;
    ServerBaseUrl = u"https://127.0.0.3/";
    ServerHost = u"127.0.0.3";
}

void PageSetOpacity(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        OnWebMessageReceived(PageSource, OpacityJson);
        Trim();
    }
}

// What a set-opacity reaches of the fake: the opacity and the save's files.
void FakeOfSetOpacity(benchmark::State& state) {
    Fresh();
    const std::u16string path = SettingsPath();
    for (auto _ : state) {
        ApplyOpacity();
        WriteWholeFile(path + u".tmp", SavedText);
        ReplaceFileDurably(path + u".tmp", path);
        Trim();
    }
}

void PageReadyQuery(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        OnWebMessageReceived(PageSource, ReadyQueryJson);
        Trim();
    }
}

void FakeOfReadyQuery(benchmark::State& state) {
    Fresh();
    const std::u16string hello =
        u"{\"type\":\"shell/hello\",\"version\":\"1.4.1\",\"mode\":\"ptt\",\"alwaysOnTop\":true,\"opacity\":1,"
        u"\"pttBind\":{\"kind\":\"key\",\"code\":119,\"name\":\"F8\"}}";
    for (auto _ : state) {
        PostWebMessageJson(hello);
        Trim();
    }
}

// A press and a release of the bound key: two posts to the page.
void HookBoundKey(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VkF8, ScanF8);
        OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VkF8, ScanF8);
        Trim();
    }
}

void FakeOfBoundKey(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        PostWebMessageJson(u"{\"type\":\"shell/ptt\",\"held\":true}");
        PostWebMessageJson(u"{\"type\":\"shell/ptt\",\"held\":false}");
        Trim();
    }
}

// Every other key: decided and passed on, nothing posted (no floor: the
// fake is not called).
void HookOtherKey(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYDOWN, VkF9, ScanF8 + 1);
        OnKeyboardHookEvent(HOOK_ACTION, MSG_KEYUP, VkF9, ScanF8 + 1);
    }
}

// Pure text work, no floor either.
void SettingsRead(benchmark::State& state) {
    Fresh();
    for (auto _ : state) ApplySettingsText(SavedText);
}

void SettingsSave(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        SaveSettings();
        Trim();
    }
}

void FakeOfSave(benchmark::State& state) {
    Fresh();
    for (auto _ : state) {
        const std::u16string path = SettingsPath();
        WindowRect rect;
        GetMainWindowRect(rect);
        WriteWholeFile(path + u".tmp", SavedText);
        ReplaceFileDurably(path + u".tmp", path);
        Trim();
    }
}

}  // namespace

BENCHMARK(PageSetOpacity)->Name("figure/page set-opacity");
BENCHMARK(FakeOfSetOpacity)->Name("floor/page set-opacity");
BENCHMARK(PageReadyQuery)->Name("figure/page ready-query");
BENCHMARK(FakeOfReadyQuery)->Name("floor/page ready-query");
BENCHMARK(HookBoundKey)->Name("figure/hook bound key press+release");
BENCHMARK(FakeOfBoundKey)->Name("floor/hook bound key press+release");
BENCHMARK(HookOtherKey)->Name("figure/hook other key press+release");
BENCHMARK(SettingsRead)->Name("figure/settings text read");
BENCHMARK(SettingsSave)->Name("figure/settings save");
BENCHMARK(FakeOfSave)->Name("floor/settings save");

BENCHMARK_MAIN();
