// Start-up rules that don't depend on the platform: the page address, the
// --url= override, the restored window position and the window's alpha.
#pragma once

#include <cstdint>
#include <string>

struct UrlOverride {
    bool accepted = false;
    std::u16string pageUrl;
    std::u16string origin;  // ends in "/"
};

// The --url= value of a command line (null allowed) and whether it names a
// page on this machine.
UrlOverride ParseUrlOverride(const char16_t* commandLine);

// PageUrl from ServerBaseUrl, then the override: PageUrl and OverrideOrigin.
void SettlePageUrl(const char16_t* commandLine);

// The position the window is created at: the saved one, or NoSavedPosition
// for both when it isn't saved or lies off the primary work area.
void RestoreWindowPosition(int32_t& x, int32_t& y);

// Layered-window alpha for an opacity percent: percent * 255 / 100, truncated.
uint8_t OpacityAlpha(int32_t opacityPercent);
