// The settings file: UTF-8 key=value lines beside the user's roaming data.
#pragma once

#include <string>
#include <string_view>

#include "app/shell_state.h"

// The file's full path; creates its folder on the way (every call).
std::u16string SettingsPath();

// The value of the last line that begins with key "=", CR and LF removed from
// its end; empty when no line has the key.
std::string FindSettingValue(std::string_view text, std::string_view key);

// Applies the keys of a settings text to ShellSettings by the file's rules.
void ApplySettingsText(std::string_view text);

// Reads the file (at most 4095 bytes, up to the first zero byte) once.
void LoadSettings();

// Rewrites the whole file from ShellSettings and the window's position: the
// text is composed here and written by the settings writer (a temporary file
// that then replaces the old one, so a failed save leaves the previous file
// whole). Does nothing once the final save of the run is made.
void SaveSettings();
