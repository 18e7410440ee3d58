#include "bridge/shell_protocol.h"

#include <cstdint>
#include <string>

#include "app/overlay.h"
#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/json_reader.h"
#include "common/text.h"
#include "settings/settings.h"
#include "steam/steam.h"
#include "webview/policy.h"

namespace {

constexpr size_t HelloLimit = 511;    // units of the hello's 512-unit buffer

constexpr int32_t MinOpacity = 40;
constexpr int32_t MaxOpacity = 100;
constexpr int32_t MinPageHeight = 140;
constexpr int32_t MaxPageHeight = 760;
constexpr double PageWidth = WindowWidth96;  // the page never changes it

constexpr char16_t TicketPrefix[] = u"{\"type\":\"shell/steam-ticket\",\"ticket\":\"";
constexpr char16_t NullTicket[] = u"{\"type\":\"shell/steam-ticket\",\"ticket\":null}";

// Truncation toward zero; NaN and values outside int32 give INT32_MIN rather
// than the undefined behaviour of a plain conversion.
int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

std::u16string Decimal(uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// What %.2f gives for percent / 100.0, built from the integer: the digits
// then never depend on a C run time's float formatting or on its locale's
// decimal separator.
std::u16string PercentAsFraction(int32_t percent) {
    const int64_t wide = percent;
    const uint64_t magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
    const uint64_t cents = magnitude % 100;
    return (wide < 0 ? u"-" : u"") + Decimal(magnitude / 100) + u"." + Decimal(cents / 10) +
           Decimal(cents % 10);
}

void AppendEscaped(std::u16string& out, char16_t unit) {
    if (unit == u'"' || unit == u'\\') {
        out += u'\\';
        out += unit;
    } else if (unit == u'\t' || unit == u'\n' || unit == u'\r') {
        out += u' ';
    } else if (unit >= 0x20) {
        out += unit;
    }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The escaped name, shortened by whole characters to at most `budget` units:
// an escape pair or a surrogate pair is kept whole or left out.
std::u16string EscapedNameWithin(const std::u16string& name, size_t budget) {
    std::u16string out;
    for (size_t i = 0; i < name.size(); ++i) {
        std::u16string piece;
        AppendEscaped(piece, name[i]);
        if (IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1]))
            AppendEscaped(piece, name[++i]);
        if (out.size() + piece.size() > budget) break;
        out += piece;
    }
    return out;
}

void ResizeForPage(double height) {
    const int32_t clamped = Clamp(TruncateToInt32(height), MinPageHeight, MaxPageHeight);
    const uint32_t dpi = MainWindow ? MainWindowDpi() : 96;
    const double scale = dpi / 96.0;
    ResizeMainWindow(TruncateToInt32(scale * PageWidth), TruncateToInt32(clamped * scale));
    FitWebViewToWindow();
}

void SendSteamTicket() {
    const std::u16string ticket = GetSteamTicket();
    if (ticket.empty()) {
        PostToPage(NullTicket);
        ShutdownSteam();
        return;
    }
    PostToPage(TicketPrefix + ticket + u"\"}");
    // Armed even when the message was dropped: Steam must not stay up for a
    // page that will never say it is done.
    StartTimer(TIMER_STEAM_RELEASE, TIMER_STEAM_RELEASE_MS);
}

}  // namespace

void OnWebMessageReceived(const std::optional<std::u16string>& source,
                          const std::optional<std::u16string>& json) {
    if (!json) return;
    // Only the server's pages (or the overridden local page) may command the
    // shell; any other document the web view shows is ignored.
    if (!source || !IsTrustedSender(*source)) return;
    HandleShellMessage(WideToUtf8(*json));
}

void HandleShellMessage(std::string_view message) {
    const std::string type = JsonGetString(message, "type");
    if (type == "shell/ready-query") {
        SendHello();
    } else if (type == "shell/set-ptt-capture") {
        PttCaptureActive = JsonGetBool(message, "active", true);
        BindingCaptureChanged(PttCaptureActive);
    } else if (type == "shell/set-mode") {
        const std::string mode = JsonGetString(message, "mode");
        if (mode != "ptt" && mode != "open") return;
        ShellSettings.mode = Utf8ToWide(mode);
        SaveSettings();
    } else if (type == "shell/set-always-on-top") {
        ShellSettings.topmost = JsonGetBool(message, "value", true);
        ApplyTopmost();
        SaveSettings();
    } else if (type == "shell/set-opacity") {
        ShellSettings.opacity = OpacityPercentFromFraction(JsonGetNumber(message, "value", 1.0));
        ApplyOpacity();
        SaveSettings();
    } else if (type == "shell/resize") {
        ResizeForPage(JsonGetNumber(message, "height", 180.0));
    } else if (type == "shell/drag") {
        BeginWindowDrag();
    } else if (type == "shell/minimize") {
        HideOverlay();
    } else if (type == "shell/quit") {
        DestroyMainWindow();
    } else if (type == "shell/get-steam-ticket") {
        SendSteamTicket();
    } else if (type == "shell/steam-ticket-done") {
        StopTimer(TIMER_STEAM_RELEASE);
        ShutdownSteam();
    }
}

void PostToPage(const std::u16string& json) {
    if (WebViewExists()) PostWebMessageJson(json);
}

void SendHello() {
    std::u16string hello = u"{\"type\":\"shell/hello\",\"version\":\"";
    hello += AppVersion;
    hello += u"\",\"mode\":\"" + ShellSettings.mode;
    hello += u"\",\"alwaysOnTop\":";
    hello += ShellSettings.topmost ? u"true" : u"false";
    hello += u",\"opacity\":" + PercentAsFraction(ShellSettings.opacity);
    hello += u",\"pttBind\":" + BindingJson() + u"}";
    if (hello.size() > HelloLimit) hello.resize(HelloLimit);
    PostToPage(hello);
}

void SendPttBind() { PostToPage(u"{\"type\":\"shell/ptt-bind\",\"bind\":" + BindingJson() + u"}"); }

void SetPttHeld(bool held) {
    if (held == PttHeld) return;
    PttHeld = held;
    PostToPage(held ? u"{\"type\":\"shell/ptt\",\"held\":true}" : u"{\"type\":\"shell/ptt\",\"held\":false}");
}

std::u16string BindingJson() {
    std::u16string head = u"{\"kind\":\"";
    head += ShellSettings.bind_kind == BIND_MOUSE ? u"mouse" : u"key";
    head += u"\",\"code\":" + Decimal(ShellSettings.bind_code) + u",\"name\":\"";
    const std::u16string tail = u"\"}";
    // A hand-edited name too long for the buffer is shortened instead of the
    // object being cut, so the page always gets a complete object.
    return head + EscapedNameWithin(ShellSettings.bind_name, BindingLimit - head.size() - tail.size()) +
           tail;
}

std::u16string JsonEscape(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t unit : text) AppendEscaped(out, unit);
    return out;
}

int32_t OpacityPercentFromFraction(double fraction) {
    return Clamp(TruncateToInt32(fraction * 100.0 + 0.5), MinOpacity, MaxOpacity);
}
