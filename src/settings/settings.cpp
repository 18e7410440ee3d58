#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/folders.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "common/crt.h"
#include "common/text.h"
#include "settings/settings_writer.h"

namespace {

constexpr size_t SettingsReadLimit = 4095;
constexpr size_t LineBufferSize = 256;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A name as the file keeps it: whole characters within the binding's limit.
// Without the bound a hand-edited name of bad bytes (each one U+FFFD, three
// bytes when written) would grow with every save past what loading reads,
// and the keys after it would be lost at the next start.
std::u16string StoredBindName(const std::u16string& name) {
    size_t length = std::min(name.size(), BindingLimit);
    if (length < name.size() && IsHighSurrogate(name[length - 1])) --length;  // never half a pair
    // Loading drops carriage returns at a line's end: a cut that ends in one
    // would not read back as written.
    while (length > 0 && name[length - 1] == u'\r') --length;
    return name.substr(0, length);
}

struct SettingsLocation {
    std::u16string folder;  // empty when the user's roaming folder is unknown
    std::u16string path;
};

// Where the file lives; asks the system once a run, touches no disk.
SettingsLocation LocateSettings() {
    std::u16string roaming;
    if (SettingsFolder.empty() && RoamingAppDataFolder(roaming))
        SettingsFolder = ProgramFolderPath(roaming);
    if (SettingsFolder.empty()) return {{}, std::u16string(1, PathSeparator()) + SettingsFileName};
    return {SettingsFolder, SettingsFolder + PathSeparator() + SettingsFileName};
}

// Appends one formatted line, cut off where a 256-byte buffer would end.
template <typename... Args>
void AppendFormatted(std::string& text, const char* format, Args... args) {
    char line[LineBufferSize];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length <= 0) return;
    text.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

std::string SettingsText() {
    std::string text;
    AppendFormatted(text, "bind_kind=%s\n", ShellSettings.bind_kind == BIND_MOUSE ? "mouse" : "key");
    AppendFormatted(text, "bind_code=%lu\n", static_cast<unsigned long>(ShellSettings.bind_code));
    text += "bind_name=" + WideToUtf8(StoredBindName(ShellSettings.bind_name)) + "\n";
    text += "mode=" + WideToUtf8(ShellSettings.mode) + "\n";
    AppendFormatted(text, "topmost=%d\n", ShellSettings.topmost ? 1 : 0);
    AppendFormatted(text, "opacity=%d\n", static_cast<int>(ShellSettings.opacity));
    // The position comes from the window itself, never from win_x / win_y:
    // those hold what was loaded at start, not where the user moved it since.
    WindowRect rect;
    if (MainWindow && GetMainWindowRect(rect))
        AppendFormatted(text, "win_x=%ld\nwin_y=%ld\n", static_cast<long>(rect.left),
                        static_cast<long>(rect.top));
    return text;
}

}  // namespace

std::u16string SettingsPath() {
    const SettingsLocation location = LocateSettings();
    if (!location.folder.empty()) CreateFolder(location.folder);
    return location.path;
}

std::string FindSettingValue(std::string_view text, std::string_view key) {
    const std::string needle = std::string(key) + "=";
    // The last occurrence that begins a line wins.
    size_t found = std::string_view::npos;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        if (at == 0 || text[at - 1] == '\n') found = at;
    if (found == std::string_view::npos) return {};

    const size_t start = found + needle.size();
    const size_t end = text.find('\n', start);
    std::string value(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    return value;
}

void ApplySettingsText(std::string_view text) {
    OverlaySettings& s = ShellSettings;

    const std::string kind = FindSettingValue(text, "bind_kind");
    if (kind == "mouse") s.bind_kind = BIND_MOUSE;
    else if (kind == "key") s.bind_kind = BIND_KEY;

    const std::string code = FindSettingValue(text, "bind_code");
    if (!code.empty()) s.bind_code = CrtStrtoul(code);

    const std::u16string name = StoredBindName(Utf8ToWide(FindSettingValue(text, "bind_name")));
    if (!name.empty()) s.bind_name = name;

    const std::string mode = FindSettingValue(text, "mode");
    if (mode == "open" || mode == "ptt") s.mode = Utf8ToWide(mode);

    const std::string topmost = FindSettingValue(text, "topmost");
    if (!topmost.empty()) s.topmost = topmost != "0";

    const std::string opacity = FindSettingValue(text, "opacity");
    if (!opacity.empty()) {
        const int32_t percent = CrtAtoi(opacity);
        if (percent >= 40 && percent <= 100) s.opacity = percent;
    }

    // A lone coordinate is half a position: both or neither.
    const std::string x = FindSettingValue(text, "win_x");
    const std::string y = FindSettingValue(text, "win_y");
    if (!x.empty() && !y.empty()) {
        s.win_x = CrtAtoi(x);
        s.win_y = CrtAtoi(y);
    }
}

void LoadSettings() {
    std::string bytes;
    if (!ReadFilePrefix(SettingsPath(), SettingsReadLimit, bytes)) return;
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    ApplySettingsText(bytes);
}

void SaveSettings() {
    // After the run's final save the window is gone: a later save would
    // drop the position the final one wrote.
    if (FinalSettingsSaved) return;
    SettingsLocation location = LocateSettings();
    QueueSettingsWrite({std::move(location.folder), std::move(location.path), SettingsText()});
}
