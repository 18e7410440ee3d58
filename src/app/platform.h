// The platform boundary: every call that the portable core makes into the
// operating system. The Windows files, the Linux files and the unit tests'
// fake each define all of these; CMake picks one set at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/shell_state.h"

struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// --- Window (MainWindow) ---------------------------------------------------
bool GetMainWindowRect(WindowRect& rect);  // screen rectangle, physical pixels
void ApplyOpacity();                       // alpha from ShellSettings.opacity
void ApplyTopmost();                       // topmost band from ShellSettings.topmost
void ShowMainWindow();                     // shown without taking the focus
void HideMainWindow();
bool IsMainWindowVisible();
uint32_t MainWindowDpi();
void ResizeMainWindow(int32_t width, int32_t height);  // top-left corner stays
void BeginWindowDrag();  // the system moves the window until the button is up
void DestroyMainWindow();
WindowRect PrimaryWorkArea();  // the primary monitor's work area
void QuitMessageLoop();        // the run ends once the current message is handled

// --- Notification-area icon ------------------------------------------------
void ShowTrayBalloon(const std::u16string& title, const std::u16string& text);
void RemoveTrayIcon();
// Builds the icon's menu anew at the cursor (TrayToggleLabel for the state the
// window is in when the menu is built, a separator, "Quit"), waits for the
// choice and returns its id (IDM_TOGGLE_OVERLAY, IDM_QUIT) or 0 when dismissed.
int ShowTrayMenu(bool& windowWasVisible);

// --- Timers of MainWindow --------------------------------------------------
void StartTimer(uint32_t id, uint32_t milliseconds);  // restarts a running one
void StopTimer(uint32_t id);

// --- Keys, key names and hooks ---------------------------------------------
bool IsKeyDown(uint32_t virtualKey);  // 1..255 only
// Whether the key poll must also run while the binding is released: true
// where a hook can be dropped unnoticed, so a press may be missed; false where
// the input source sees every press and the poll only guards the release.
bool KeyPollWhileReleased();
// The layout's name for a key-name argument (GetKeyNameTextW's lParam); the
// result is the call's own, name the buffer's text up to its first zero.
int KeyNameText(int32_t keyNameArgument, std::u16string& name);
PlatformHandle InstallKeyboardHook();  // null when it can't be installed
PlatformHandle InstallMouseHook();
void RemoveHook(PlatformHandle hook);

// --- Web view ----------------------------------------------------------------
bool WebViewExists();
void PostWebMessageJson(const std::u16string& json);
void FitWebViewToWindow();
void OpenInBrowser(const std::u16string& url);

// --- Network -------------------------------------------------------------------
// Blocking HTTPS GET on port 443. True only for status 200 with a complete,
// non-empty body of at most maxBytes; body is empty whenever false.
bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes);

// --- Files and folders ---------------------------------------------------------
char16_t PathSeparator();
bool RoamingAppDataFolder(std::u16string& folder);  // where the settings live
void CreateFolder(const std::u16string& path);      // result ignored by callers
// One read of at most maxBytes from the start of the file.
bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes);
enum class FileWriteResult { NotCreated, Incomplete, Written };
FileWriteResult WriteWholeFile(const std::u16string& path, const std::string& bytes);
bool MoveFileReplacing(const std::u16string& from, const std::u16string& to);
// Replaces `to` in one step, flushed to disk before it returns.
bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to);
void RemoveFile(const std::u16string& path);
bool PathIsFile(const std::u16string& path);
// The running executable's full path; empty when it can't be had whole.
std::u16string OwnExecutablePath();

// --- Processes -----------------------------------------------------------------
void CloseInstanceMutex(PlatformHandle mutex);
// Starts appPath with the whole command line (program name included).
bool StartProcess(const std::u16string& appPath, const std::u16string& commandLine);

// --- Hashing -------------------------------------------------------------------
// 64 lower-case hexadecimal digits, or empty when the hash provider fails.
std::string Sha256Hex(const std::string& bytes);

// --- Run-time libraries (Steam) ------------------------------------------------
const char16_t* SteamLibraryFileName();
void SetProcessEnvironment(const std::u16string& name, const std::u16string& value);
PlatformHandle LoadLibraryAt(const std::u16string& path);
void* FindLibraryExport(PlatformHandle library, const char* name);
void UnloadLibrary(PlatformHandle library);
