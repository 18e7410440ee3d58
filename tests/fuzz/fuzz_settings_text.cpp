// The settings text on any bytes: the record's invariants, and a save of the
// record that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_platform.h"
#include "settings/settings.h"
#include "settings/settings_writer.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Saves the record without a window (so no position lines) and reads it back.
OverlaySettings SavedAndReloaded() {
    Fake.roamingOk = false;  // a short path keeps the fake's bookkeeping cheap
    SaveSettings();
    FinishSettingsWrites();
    // Every byte the shell writes is one the next start reads.
    Check(Fake.files[u"\\overlay_settings.txt"].size() <= 4095);
    ShellSettings = OverlaySettings{};
    LoadSettings();
    // Each run frees what it took, so libFuzzer never suspects a leak.
    Fake.files = {};
    Fake.calls = {};
    Fake.writerCalls = {};
    return ShellSettings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ResetShellState();
    ApplySettingsText(text);
    const OverlaySettings loaded = ShellSettings;
    Check(loaded.opacity >= 40 && loaded.opacity <= 100);
    Check(loaded.mode == u"ptt" || loaded.mode == u"open");
    Check(loaded.bind_kind == BIND_KEY || loaded.bind_kind == BIND_MOUSE);
    Check(!loaded.bind_name.empty());
    if (FindSettingValue(text, "win_x").empty() || FindSettingValue(text, "win_y").empty())
        Check(loaded.win_x == NoSavedPosition && loaded.win_y == NoSavedPosition);

    // All but the position must come back, unless the name holds a zero
    // byte: it is written as it is, and a zero ends the text on reading.
    if (loaded.bind_name.find(u'\0') != std::u16string::npos) return 0;
    const OverlaySettings reread = SavedAndReloaded();
    Check(reread.bind_kind == loaded.bind_kind && reread.bind_code == loaded.bind_code);
    Check(reread.bind_name == loaded.bind_name && reread.mode == loaded.mode);
    Check(reread.topmost == loaded.topmost && reread.opacity == loaded.opacity);
    return 0;
}
