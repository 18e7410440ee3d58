// The platform boundary: every call that the portable core makes into the
// operating system. The Windows files, the Linux files and the unit tests'
// fake each define all of these; CMake picks one set at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/platform_handle.h"

struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// --- Start-up and the end of the run ------------------------------------------
// Single instance. True when another instance runs and has been asked to show
// its window: this start must end. Otherwise this process is the one that
// later starts find (or, when that can't be set up, runs unprotected).
bool HandOverToRunningInstance();
void ReleaseSingleInstance();  // at the very end of the run
// The self-update where this platform has one. True when the new release has
// taken over: this start must end before anything else is made.
bool TakeUpdate(const char16_t* commandLine);
// What the window system needs before the first window (the main thread's
// apartment, the window class), and gives back after the web view is closed.
void PrepareWindowSystem();
void EndWindowSystem();
// MainWindow at x, y (NoSavedPosition: the primary screen's origin), the
// initial size, topmost from ShellSettings, still hidden. False when the
// system refuses.
bool CreateMainWindow(int32_t x, int32_t y);
void AddTrayIcon();  // sets TrayIconAdded when the icon is there
// Returns once QuitMessageLoop has been called and its message handled.
void RunMessageLoop();
// The run ends with its newest settings unwritten (the disk refused them to
// the last; the file keeps the ones before): said once, where the platform
// has a place to say it.
void ReportSettingsNotSaved();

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
// Opens the icon's menu at the cursor (TrayToggleLabel for the state the
// window is in when the menu opens, a separator, "Quit"), waits for the
// choice and returns its id (IDM_TOGGLE_OVERLAY, IDM_QUIT) or 0 when dismissed.
int ShowTrayMenu(bool& windowWasVisible);

// --- Timers of MainWindow --------------------------------------------------
void StartTimer(uint32_t id, uint32_t milliseconds);  // restarts a running one
void StopTimer(uint32_t id);

// --- Keys, key names and hooks ---------------------------------------------
bool IsKeyDown(uint32_t virtualKey);  // 1..255 only; 4, 5, 6: middle and side buttons
// Whether the key poll must also run while the binding is released: true
// where a hook can be dropped unnoticed, so a press may be missed; false where
// the input source sees every press and the poll only guards the release.
bool KeyPollWhileReleased();
// The layout's name for a key-name argument (GetKeyNameTextW's lParam: the
// scan code the hook reported in bits 16..23), up to its first zero, empty
// for no key; the result is the system's own count, 0 when it has none.
int KeyNameText(int32_t keyNameArgument, std::u16string& name);
// Whether installed hooks can be dropped by the system, so that renewing them
// (TIMER_HOOK_REFRESH) gets them back; false where nothing drops them.
bool HooksNeedRenewal();
// Where the desktop watches global shortcuts for the program (the portal's
// in a Wayland session), asks it for one with the binding, once a run, after
// the hooks: they stay in charge until the desktop has bound it. Nothing
// where the hooks see every key.
void StartDesktopShortcut();
// The page started or ended a binding capture. Where the hooks see the next
// key this does nothing; where the desktop chooses keys in a dialog of its
// own, the dialog opens here.
void BindingCaptureChanged(bool active);
// Each key press and release, and each middle or side button's, reaches
// OnKeyboardHookEvent / OnMouseHookEvent (ptt/ptt.h) once, until the hook
// is removed. Null when it can't be installed.
PlatformHandle InstallKeyboardHook();
PlatformHandle InstallMouseHook();
void RemoveHook(PlatformHandle hook);

// --- Web view ----------------------------------------------------------------
// Starts the web view inside MainWindow on PageUrl; it may appear later,
// through the message loop. Failures are reported to the user from there.
void CreateWebView();
void CloseWebView();  // the end of the run, before the window system goes
bool WebViewExists();
void PostWebMessageJson(const std::u16string& json);
void FitWebViewToWindow();
void OpenInBrowser(const std::u16string& url);

// --- Network -------------------------------------------------------------------
// Blocking HTTPS GET on port 443, with WindowClassName as the user agent.
// True only for status 200 with a complete, non-empty body of at most
// maxBytes, from a server the system trusts; redirects are followed on https
// only. Body is empty whenever false. Whatever pace the server keeps, a call
// for a small answer ends within HttpsAnswerTimeLimitMs, and one for a larger
// resource once it falls below HttpsPaceWindowBytes in a window of
// HttpsPaceWindowMs (net/https_limits.h).
bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes);

// --- Files and folders ---------------------------------------------------------
char16_t PathSeparator();
// Where the settings live, and where the web view keeps its data: folders
// that exist (made, with their parents, if missing). False when there is
// none to be had.
bool RoamingAppDataFolder(std::u16string& folder);
bool LocalAppDataFolder(std::u16string& folder);
// Makes the one folder the path names, in a folder that exists; missing
// parents are not made. An existing folder is left as it is. Callers ignore
// the result.
void CreateFolder(const std::u16string& path);
// One read of at most maxBytes from the start of the file; false, and bytes
// empty, when it can't be opened.
bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes);
enum class FileWriteResult { NotCreated, Incomplete, Written };
FileWriteResult WriteWholeFile(const std::u16string& path, const std::string& bytes);
// Both moves: false, and `to` unchanged, when `from` can't be moved.
bool MoveFileReplacing(const std::u16string& from, const std::u16string& to);
// Replaces `to` in one step, flushed to disk before it returns.
bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to);
void RemoveFile(const std::u16string& path);  // a file only, never a folder
bool PathIsFile(const std::u16string& path);  // an existing file; a folder is not one
// The running executable's full path; empty when it can't be had whole.
std::u16string OwnExecutablePath();

// --- Run-time libraries (Steam) ------------------------------------------------
const char16_t* SteamLibraryFileName();  // a file name, no folder
void SetProcessEnvironment(const std::u16string& name, const std::u16string& value);
// The library at exactly this path (nothing is searched); null when there is
// none, it is no library, or the path is empty.
PlatformHandle LoadLibraryAt(const std::u16string& path);
void* FindLibraryExport(PlatformHandle library, const char* name);
void UnloadLibrary(PlatformHandle library);
