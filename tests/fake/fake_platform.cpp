#include "fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/keepalive.h"
#include "common/text.h"
#include "net/update_platform.h"
#include "settings/settings_writer.h"
#include "webview/renderer_watch.h"

// Shared by both threads, with a different guard for each part: bothThreadsCalls belongs to
// OrderLock, writerCalls to WriterLock and the file maps to FilesLock, while calls is touched by
// the test thread alone and has no lock.
FakePlatform Fake;

namespace {

std::string U8(const std::u16string& text) { return WideToUtf8(text); }

// Static initialisation runs on the thread that runs the tests.
const std::thread::id TestThread = std::this_thread::get_id();

// Guards the two flags below and Fake.writerCalls. WriterGate uses it for both directions: the
// test waits for the writer to stop, and the writer waits to be let go.
std::mutex WriterLock;
std::condition_variable WriterGate;
bool WriterHeld = false;
// True while a thread other than the test's waits inside Record. One flag serves for that side, so
// it can describe just one such thread at a time.
bool WriterStopped = false;
// The file calls of both threads; a test reads `files` itself only when the
// writes are finished.
std::mutex FilesLock;

// Guards Fake.bothThreadsCalls, and Fake as a whole while ResetFake replaces it. It is not
// recursive, so nothing that ends in Record may run while it is held.
std::mutex OrderLock;

// Callers record before they touch the file maps, so a writer held here has announced its call but
// has not yet carried it out.
void Record(std::string call) {
    {
        // Released before the wait below; if it were kept, the test thread's next Record would
        // block on it and could never open the gate.
        std::lock_guard lock(OrderLock);
        Fake.bothThreadsCalls.push_back(call);
    }
    if (std::this_thread::get_id() == TestThread) {
        Fake.calls.push_back(std::move(call));
        return;
    }
    std::unique_lock lock(WriterLock);
    // With the gate open this stays false and the wait returns at once. With the gate shut it
    // becomes true, and the notification wakes a test in WaitUntilWriterHeld.
    WriterStopped = WriterHeld;
    WriterGate.notify_all();
    WriterGate.wait(lock, [] { return !WriterHeld; });
    WriterStopped = false;
    // Added after the gate has opened, so a held call is already in bothThreadsCalls but not yet
    // in writerCalls.
    Fake.writerCalls.push_back(std::move(call));
}

uintptr_t NextHandle = 0x1000;
// The first handle is 0x1010, the next 0x1020. ResetFake does not set the counter back, so tests
// should compare handles with each other rather than expect fixed numbers.
PlatformHandle NewHandle() { return reinterpret_cast<PlatformHandle>(NextHandle += 0x10); }

std::string HandleText(PlatformHandle handle) {
    if (!handle) return "null";
    char text[24];
    // The longest text is "0x", sixteen digits and the closing null, 19 characters, which fits the
    // 24 of the buffer.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

}  // namespace

// The order matters. A writer stopped at the gate could not finish its work, so the gate opens
// first, then the outstanding writes are completed, and only then is Fake replaced, with no writer
// left to log into it.
void ResetFake() {
    ReleaseWriterThread();
    FinishSettingsWrites();
    ObserveSettingsRetriesForTesting(nullptr);
    std::lock_guard lock(OrderLock);
    Fake = FakePlatform{};
    ResetShellState();
}

// Takes effect at the writer's next recorded call; a call that has already passed the gate runs
// on.
void HoldWriterThread() {
    std::lock_guard lock(WriterLock);
    WriterHeld = true;
}

// Needs HoldWriterThread first and a writer that will make another recorded call. Without either
// it waits forever, as there is no timeout.
void WaitUntilWriterHeld() {
    std::unique_lock lock(WriterLock);
    WriterGate.wait(lock, [] { return WriterStopped; });
}

void ReleaseWriterThread() {
    {
        std::lock_guard lock(WriterLock);
        WriterHeld = false;
    }
    WriterGate.notify_all();
}

// Gives the test thread's matches first and the writer's after them, so the result shows no order
// between the threads; bothThreadsCalls is the log for that. Call it from the test thread, since
// Fake.calls is read without a lock.
std::vector<std::string> FakeCallsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& call : Fake.calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    std::lock_guard lock(WriterLock);
    for (const auto& call : Fake.writerCalls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

std::vector<std::string> FakePostedMessages() {
    static const std::string prefix = "PostWebMessageJson(";
    std::vector<std::string> texts;
    // Cuts off the prefix and the closing bracket. For PostWebMessageJson({"a":1}) the call has 27
    // characters and the prefix 19, so 27 - 19 - 1 = 7 remain: {"a":1}.
    for (const auto& call : FakeCallsStartingWith(prefix))
        texts.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
    return texts;
}

bool HandOverToRunningInstance() {
    Record(std::string("HandOverToRunningInstance -> ") + (Fake.otherInstanceRuns ? "true" : "false"));
    return Fake.otherInstanceRuns;
}
void ReleaseSingleInstance() { Record("ReleaseSingleInstance"); }
bool TakeUpdate(const char16_t* commandLine) {
    Record("TakeUpdate(" + (commandLine ? U8(commandLine) : std::string("null")) + ") -> " +
           (Fake.updateTaken ? "true" : "false"));
    return Fake.updateTaken;
}
void PrepareWindowSystem() { Record("PrepareWindowSystem"); }
void EndWindowSystem() { Record("EndWindowSystem"); }
bool CreateMainWindow(int32_t x, int32_t y) {
    auto coordinate = [](int32_t value) { return value == NoSavedPosition ? std::string("default") : std::to_string(value); };
    Record("CreateMainWindow(" + coordinate(x) + ", " + coordinate(y) + ", topmost " +
           (ShellSettings.topmost ? "1" : "0") + ") -> " + (Fake.windowCreates ? "window" : "null"));
    // A refused creation leaves MainWindow as it was, and the call is logged either way.
    if (Fake.windowCreates) MainWindow = NewHandle();
    return Fake.windowCreates;
}
void AddTrayIcon() {
    Record("AddTrayIcon");
    TrayIconAdded = Fake.trayIconAdds;
}
void RunMessageLoop() { Record("RunMessageLoop"); }
void ReportSettingsNotSaved() { Record("ReportSettingsNotSaved"); }
void StartAudioKeepAlive() { Record("StartAudioKeepAlive"); }
void StopAudioKeepAlive() { Record("StopAudioKeepAlive"); }

bool GetMainWindowRect(WindowRect& rect) {
    Record("GetMainWindowRect");
    if (!Fake.windowRectOk) return false;
    rect = Fake.windowRect;
    return true;
}

void ApplyOpacity() { Record("ApplyOpacity(" + std::to_string(ShellSettings.opacity) + ")"); }
void ApplyTopmost() { Record(std::string("ApplyTopmost(") + (ShellSettings.topmost ? "1" : "0") + ")"); }
void ShowMainWindow() {
    Record("ShowMainWindow");
    Fake.windowVisible = true;
}
void HideMainWindow() {
    Record("HideMainWindow");
    Fake.windowVisible = false;
}
bool IsMainWindowVisible() {
    Record("IsMainWindowVisible");
    return Fake.windowVisible;
}
uint32_t MainWindowDpi() {
    Record("MainWindowDpi");
    return Fake.dpi;
}
void ResizeMainWindow(int32_t width, int32_t height) {
    Record("ResizeMainWindow(" + std::to_string(width) + ", " + std::to_string(height) + ")");
}
void BeginWindowDrag() { Record("BeginWindowDrag"); }
void DestroyMainWindow() { Record("DestroyMainWindow"); }
WindowRect PrimaryWorkArea() {
    Record("PrimaryWorkArea");
    return Fake.workArea;
}
void QuitMessageLoop() { Record("QuitMessageLoop"); }

void ShowTrayBalloon(const std::u16string& title, const std::u16string& text) {
    Record("ShowTrayBalloon(" + U8(title) + ", " + U8(text) + ")");
}

void RemoveTrayIcon() { Record("RemoveTrayIcon"); }
int ShowTrayMenu(bool& windowWasVisible) {
    // Read before the call is recorded because the logged text contains it.
    windowWasVisible = Fake.windowVisible;
    Record(std::string("ShowTrayMenu(") + (windowWasVisible ? "visible" : "hidden") + ") -> " +
           std::to_string(Fake.trayMenuChoice));
    return Fake.trayMenuChoice;
}

void StartTimer(uint32_t id, uint32_t milliseconds) {
    Record("StartTimer(" + std::to_string(id) + ", " + std::to_string(milliseconds) + ")");
}
void StopTimer(uint32_t id) { Record("StopTimer(" + std::to_string(id) + ")"); }

// This query and the next leave no line in the log, so code may ask as often as it likes without
// disturbing a test's expected calls.
bool KeyPollWhileReleased() { return Fake.keyPollWhileReleased; }
bool HooksNeedRenewal() { return Fake.hooksNeedRenewal; }
void StartDesktopShortcut() { Record("StartDesktopShortcut"); }
bool IsKeyDown(uint32_t virtualKey) {
    Record("IsKeyDown(" + std::to_string(virtualKey) + ")");
    return Fake.keysDown.count(virtualKey) != 0;
}
int KeyNameText(int32_t keyNameArgument, std::u16string& name) {
    Record("KeyNameText(" + std::to_string(keyNameArgument) + ")");
    const auto found = Fake.keyNames.find(keyNameArgument);
    if (found == Fake.keyNames.end()) {
        name.clear();
        return 0;
    }
    name = found->second;
    return static_cast<int>(name.size());
}
void BindingCaptureChanged(bool active) { Record(std::string("BindingCaptureChanged(") + (active ? "1" : "0") + ")"); }
PlatformHandle InstallKeyboardHook() {
    // The handle is made before the log line so that the line can name it; a test can then match
    // it with the later RemoveHook.
    PlatformHandle hook = Fake.hooksInstall ? NewHandle() : nullptr;
    Record("InstallKeyboardHook -> " + HandleText(hook));
    return hook;
}
PlatformHandle InstallMouseHook() {
    PlatformHandle hook = Fake.hooksInstall ? NewHandle() : nullptr;
    Record("InstallMouseHook -> " + HandleText(hook));
    return hook;
}
void RemoveHook(PlatformHandle hook) { Record("RemoveHook(" + HandleText(hook) + ")"); }

// Only logs the request: WebViewExists keeps answering from Fake.webViewExists, which the test
// sets itself.
void CreateWebView() { Record("CreateWebView(" + U8(PageUrl) + ")"); }
void CloseWebView() { Record("CloseWebView"); }
bool WebViewExists() { return Fake.webViewExists; }
void PostWebMessageJson(const std::u16string& json) { Record("PostWebMessageJson(" + U8(json) + ")"); }
void FitWebViewToWindow() { Record("FitWebViewToWindow"); }
void OpenInBrowser(const std::u16string& url) { Record("OpenInBrowser(" + U8(url) + ")"); }

void ProbeRenderer(uint32_t probe) { Record("ProbeRenderer(" + std::to_string(probe) + ")"); }
void EndRenderer() { Record("EndRenderer"); }

bool HttpsGet(const std::u16string& host, const std::u16string& path, std::string& body,
              uint32_t maxBytes) {
    Record("HttpsGet(" + U8(host) + ", " + U8(path) + ", " + std::to_string(maxBytes) + ")");
    body.clear();
    // An unknown address, a failed answer, an empty body and one longer than maxBytes all give
    // false with body left empty. A body of exactly maxBytes is accepted.
    const auto found = Fake.https.find({host, path});
    if (found == Fake.https.end() || !found->second.ok || found->second.body.empty() ||
        found->second.body.size() > maxBytes)
        return false;
    body = found->second.body;
    return true;
}

char16_t PathSeparator() { return u'\\'; }
bool RoamingAppDataFolder(std::u16string& folder) {
    Record("RoamingAppDataFolder");
    if (!Fake.roamingOk) return false;
    folder = Fake.roamingFolder;
    return true;
}
bool LocalAppDataFolder(std::u16string& folder) {
    Record("LocalAppDataFolder");
    if (!Fake.localOk) return false;
    folder = Fake.localFolder;
    return true;
}
void CreateFolder(const std::u16string& path) { Record("CreateFolder(" + U8(path) + ")"); }
bool ReadFilePrefix(const std::u16string& path, size_t maxBytes, std::string& bytes) {
    Record("ReadFilePrefix(" + U8(path) + ", " + std::to_string(maxBytes) + ")");
    bytes.clear();
    std::lock_guard lock(FilesLock);
    const auto found = Fake.files.find(path);
    if (found == Fake.files.end() || Fake.unreadable.count(path)) return false;
    bytes = found->second.substr(0, maxBytes);
    return true;
}
FileWriteResult WriteWholeFile(const std::u16string& path, const std::string& bytes) {
    Record("WriteWholeFile(" + U8(path) + ")");
    std::lock_guard lock(FilesLock);
    if (Fake.uncreatable.count(path)) return FileWriteResult::NotCreated;
    if (Fake.incompleteWrites.count(path)) {
        Fake.files[path] = bytes.substr(0, bytes.size() / 2);
        return FileWriteResult::Incomplete;
    }
    Fake.files[path] = bytes;
    return FileWriteResult::Written;
}
void FailFakeReplaces(int count) {
    std::lock_guard lock(FilesLock);
    Fake.replaceFailures = count;
}
namespace {
bool FakeMove(const std::u16string& from, const std::u16string& to) {
    std::lock_guard lock(FilesLock);
    const auto found = Fake.files.find(from);
    if (found == Fake.files.end() || Fake.moveFailsFrom.count(from)) return false;
    if (Fake.readOnly.count(to) && Fake.files.count(to)) return false;
    Fake.files[to] = found->second;
    Fake.files.erase(from);
    // The attribute goes with the file.
    if (Fake.readOnly.erase(from)) Fake.readOnly.insert(to);
    return true;
}
}  // namespace
bool MoveFileReplacing(const std::u16string& from, const std::u16string& to) {
    Record("MoveFileReplacing(" + U8(from) + ", " + U8(to) + ")");
    return FakeMove(from, to);
}
bool ReplaceFileDurably(const std::u16string& from, const std::u16string& to) {
    Record("ReplaceFileDurably(" + U8(from) + ", " + U8(to) + ")");
    bool failsAfterMove = false;
    {
        std::lock_guard lock(FilesLock);
        if (Fake.replaceFailures != 0) {
            if (Fake.replaceFailures > 0) --Fake.replaceFailures;
            if (!Fake.replaceFailsAfterMove) return false;
            failsAfterMove = true;
        }
    }
    return FakeMove(from, to) && !failsAfterMove;
}
void RemoveFile(const std::u16string& path) {
    Record("RemoveFile(" + U8(path) + ")");
    std::lock_guard lock(FilesLock);
    if (!Fake.removeFails.count(path) && !Fake.readOnly.count(path)) Fake.files.erase(path);
}
bool PathIsFile(const std::u16string& path) {
    Record("PathIsFile(" + U8(path) + ")");
    std::lock_guard lock(FilesLock);
    return Fake.files.count(path) != 0;
}
std::u16string OwnExecutablePath() {
    Record("OwnExecutablePath");
    return Fake.ownPath;
}

void CloseInstanceMutex(PlatformHandle mutex) { Record("CloseInstanceMutex(" + HandleText(mutex) + ")"); }
void ClearReadOnly(const std::u16string& path) {
    Record("ClearReadOnly(" + U8(path) + ")");
    std::lock_guard lock(FilesLock);
    Fake.readOnly.erase(path);
}
bool StartProcess(const std::u16string& appPath, const std::u16string& commandLine) {
    Record("StartProcess(" + U8(appPath) + ", " + U8(commandLine) + ")");
    return Fake.startProcessOk;
}

std::string Sha256Hex(const std::string& bytes) {
    Record("Sha256Hex(" + std::to_string(bytes.size()) + " bytes)");
    // The test's chosen text, whatever the bytes are; only their number reaches the log.
    return Fake.sha256;
}

bool VerifyP256Signature(const std::string& publicKey, const std::string& message, const std::string& signature) {
    // The line breaks are replaced in this copy alone, to keep the log entry on one line. The
    // lookup below uses the untouched message, so a signature counts only for the exact key,
    // message and signature registered.
    std::string shown = message;
    for (char& ch : shown)
        if (ch == '\n') ch = '|';
    Record("VerifyP256Signature(" + std::to_string(publicKey.size()) + " bytes, " + shown + ", " +
           std::to_string(signature.size()) + " bytes)");
    return Fake.validSignatures.count({publicKey, message, signature}) != 0;
}

const char16_t* SteamLibraryFileName() { return u"steam_api64.dll"; }
void SetProcessEnvironment(const std::u16string& name, const std::u16string& value) {
    Record("SetProcessEnvironment(" + U8(name) + ", " + U8(value) + ")");
    Fake.environment[name] = U8(value);
}
PlatformHandle LoadLibraryAt(const std::u16string& path) {
    // Asks loadableLibraries, not files: a library that exists as a file still fails to load
    // unless it is registered here too.
    PlatformHandle library = Fake.loadableLibraries.count(path) ? NewHandle() : nullptr;
    Record("LoadLibraryAt(" + U8(path) + ") -> " + (library ? "module" : "null"));
    return library;
}
// The module handle is ignored, so all loaded libraries share the one table of exports.
void* FindLibraryExport(PlatformHandle, const char* name) {
    const auto found = Fake.exports.find(name);
    void* address = found == Fake.exports.end() ? nullptr : found->second;
    Record(std::string("FindLibraryExport(") + name + ") -> " + (address ? "found" : "null"));
    return address;
}
void UnloadLibrary(PlatformHandle) { Record("UnloadLibrary"); }

namespace {
// Only its address is used, as the user pointer that the ticket call below recognises.
int FakeSteamUserObject;

bool FakeSteamInit() {
    Record(std::string("SteamAPI_Init -> ") + (Fake.steam.initResult ? "true" : "false"));
    return Fake.steam.initResult;
}
void* FakeSteamUser() {
    Record(std::string("SteamAPI_SteamUser_v021 -> ") + (Fake.steam.hasUser ? "user" : "null"));
    return Fake.steam.hasUser ? &FakeSteamUserObject : nullptr;
}
// The incoming ticketLength is read for the log before it is overwritten, so the caller must have
// initialised it.
uint32_t FakeSteamGetAuthSessionTicket(void* user, void* ticket, int32_t maxTicket, uint32_t* ticketLength) {
    Record(std::string("SteamAPI_ISteamUser_GetAuthSessionTicket(") +
           (user == &FakeSteamUserObject ? "user" : "other") + ", " + std::to_string(maxTicket) + ", length " +
           std::to_string(*ticketLength) + ") -> " + std::to_string(Fake.steam.handle));
    // Copies no more than the buffer holds, yet reports the full ticket size unless reportedLength
    // overrides it. A ticket of 2000 bytes with maxTicket 1024 copies 1024 and reports 2000, which
    // lets a test check how the caller treats a length beyond its buffer.
    const size_t copied = std::min(Fake.steam.ticket.size(), static_cast<size_t>(maxTicket));
    std::copy_n(Fake.steam.ticket.begin(), copied, static_cast<uint8_t*>(ticket));
    *ticketLength = Fake.steam.reportedLength.value_or(static_cast<uint32_t>(Fake.steam.ticket.size()));
    return Fake.steam.handle;
}
void FakeSteamShutdown() { Record("SteamAPI_Shutdown"); }

template <typename Function>
void* ExportAddress(Function* function) {
    return reinterpret_cast<void*>(function);
}
}  // namespace

// Call it after ResetFake, which would discard the entries, and after ownPath is set, since the
// folder is taken from it.
void InstallFakeSteamLibrary() {
    // For an ownPath of C:\App\a.exe this gives C:\App\steam_api64.dll. Without a backslash,
    // rfind's npos + 1 wraps to 0 and the bare file name remains.
    const std::u16string path = Fake.ownPath.substr(0, Fake.ownPath.rfind(u'\\') + 1) + u"steam_api64.dll";
    Fake.files[path] = "MZ";
    Fake.loadableLibraries.insert(path);
    Fake.exports["SteamAPI_Init"] = ExportAddress(&FakeSteamInit);
    Fake.exports["SteamAPI_SteamUser_v021"] = ExportAddress(&FakeSteamUser);
    Fake.exports["SteamAPI_ISteamUser_GetAuthSessionTicket"] = ExportAddress(&FakeSteamGetAuthSessionTicket);
    Fake.exports["SteamAPI_Shutdown"] = ExportAddress(&FakeSteamShutdown);
}
