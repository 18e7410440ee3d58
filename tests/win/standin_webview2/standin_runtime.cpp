// A stand-in for the web view runtime and its loader, for the program's tests
// under Wine: the real runtime can't be had here (Debian ships neither it nor
// its SDK). It implements the interfaces with the runtime's method tables,
// reports every call the program makes to the test driver, completes the
// asynchronous steps from the main thread's message loop, as the runtime
// does, and raises the events the driver asks for, answering with what the
// program's handlers did. STANDIN_WEBVIEW2_FAIL=loader|environment|controller
// makes the matching step fail.
//
// Lines to the driver:
//   {"call": method, ...its arguments...}   every call; "unexpected": true for
//                                            a method the program should never call
//   {"call": "SetTimer", "id": n, "ms": n}   each timer the program starts
//   {"completed": "environment"|"controller", "result": hresult, ...}
//                                            after the program's completion handler returned
//   {"raised": event, "by": who, "handlers": n, "calls": [...], ...}
//                                            after the program's event handlers returned;
//                                            who is "driver", "runtime" (a cancelled navigation
//                                            completing) or the call that started a navigation
// Lines from the driver: {"raise": event, ...the event's values...,
// "fail": "get_Uri,..." (getters that fail)}, raised on the newest web view
// (ProcessFailed also takes "times"). A new-window request counts as the
// user's ("userInitiated") unless the driver says false.
// {"fail-creation": "environment"|"controller"|""}, answered with
// {"set": "fail-creation"}, makes the later creations fail at that step.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver_link.h"
#include "webview/webview2.h"

namespace {

// The step that fails: STANDIN_WEBVIEW2_FAIL at the start, or what the
// driver set since ({"fail-creation": step}, "" for none), for the creations
// that follow.
std::optional<std::string> DriverFailMode;

// The driver's setting wins over the environment variable once it has been set, even when it is
// the empty string, so sending "" clears a failure asked for by STANDIN_WEBVIEW2_FAIL. An unset
// variable also reads as "", which matches none of the step names compared against it.
std::string FailMode() {
    if (DriverFailMode) return *DriverFailMode;
    const char* mode = std::getenv("STANDIN_WEBVIEW2_FAIL");
    return mode ? mode : "";
}

// The quotes are part of the result, because a report field takes its value as finished JSON.
// E_FAIL becomes "0x80004005" with its quotes: 12 characters and a terminator, which fit the
// 16-byte buffer.
std::string HexResult(HRESULT result) {
    char text[16];
    wsprintfA(text, "\"0x%08lx\"", static_cast<unsigned long>(result));
    return text;
}

// Gives a string to the program as COM getters do: a fresh CoTaskMemAlloc block that the caller
// frees with CoTaskMemFree. The out pointer is cleared first, so it is null after a failed
// allocation too.
HRESULT HandOut(const std::optional<std::wstring>& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A missing value is a success with a null text, which is different from an empty string: that
    // one gets a block holding just the terminator.
    if (!value) return S_OK;
    // One more character than the size, so that the copy from c_str() takes the terminating null
    // along.
    const size_t bytes = (value->size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    memcpy(*out, value->c_str(), bytes);
    return S_OK;
}

// Widens byte by byte, which is right only for ASCII; it is meant for method and event names, not
// for text from a page.
std::string JsonName(const char* name) { return JsonText(std::wstring(name, name + strlen(name))); }

std::string JsonOptional(const std::optional<std::wstring>& text) { return text ? JsonText(*text) : "null"; }

// Builds a JSON array of strings from ASCII items. Two calls, get_Uri and put_Cancel(true), give
// ["get_Uri","put_Cancel(true)"], and an empty list gives [].
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        // The opening bracket is already there, so a length above 1 means that an item has been
        // written before this one.
        if (out.size() > 1) out += ',';
        out += JsonText(std::wstring(item.begin(), item.end()));
    }
    return out + "]";
}

// Packs three bytes at a time into 24 bits and writes them as four 6-bit digits, padding a short
// last group with '='. "Hi" is 0x48 0x69, so the chunk is 0x486900, its digits are 18, 6 and 36,
// and the result is "SGk=".
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char matters for UTF-8 bytes from 0x80 up: a signed char would be
        // sign-extended and set bits outside its own place in the chunk.
        unsigned chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

// Converts in two passes, the first asking for the size and the second filling the string. The
// length is passed explicitly, so no terminator is counted or written and embedded nulls survive.
std::string Utf8(const std::wstring& text) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered before
    // the call.
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Reference counting and QueryInterface for the stand-in's objects, all of
// which live on the main thread.
template <typename Interface>
struct Counted : Interface {
    // A new object starts with one reference, owned by whoever called new. Code that creates one
    // must call Release when it is done, after handing it to the program's handlers.
    ULONG refs = 1;
    // Needed because Release deletes through this base: without a virtual destructor, the derived
    // object's own cleanup and its "destroyed" report would not run.
    virtual ~Counted() = default;
    // Override this to accept further interface ids. Left alone, an object answers QueryInterface
    // for IUnknown alone, even when asked for the very interface it implements.
    virtual bool Answers(REFIID) { return false; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || Answers(iid)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is not interlocked, so it holds only while every AddRef and Release comes from the
    // main thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied before the delete, because refs can't be read once the object is
        // gone.
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
};

// A method the program has no business calling: reported, and refused.
HRESULT Unexpected(const char* method) {
    Report({{"call", JsonName(method)}, {"unexpected", "true"}});
    return E_NOTIMPL;
}
// Fills a slot of the interface with a refusal that reports the method under its own name. Since
// it overrides, the place in the method table comes from the interface's declaration, and the
// order of these lines in a class does not matter. Out parameters are left untouched.
#define STANDIN_UNEXPECTED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return Unexpected(#name); }

// Event arguments: each records the program's calls on it, in order; the
// driver may name getters that fail.
template <typename Interface>
struct EventArgs : Counted<Interface> {
    // Filled by getters and setters alike, in the order the handlers call them. One object serves
    // all the handlers of an event, so the list joins their calls without telling them apart.
    std::vector<std::string> calls;
    std::wstring failing;  // comma-separated getter names
    // Records the getter even when it is going to fail, so the driver sees the attempt. Each
    // getter must call this exactly once, or the list of calls would be wrong.
    bool Fails(const char* getter) {
        calls.push_back(getter);
        const std::wstring name(getter, getter + strlen(getter));
        // Both sides are wrapped in commas so that only whole names match: with
        // "get_Uri,get_Cancel" the search for ",get_Uri," succeeds, while a part such as "get_Can"
        // finds nothing. Spaces are not trimmed, so the driver must send the list without them.
        return (L"," + failing + L",").find(L"," + name + L",") != std::wstring::npos;
    }
};

// RaiseNavigationStarting fills in the address, lets the handlers run, then reads cancel to decide
// whether the navigation goes on.
struct NavigationStartingArgs : EventArgs<ICoreWebView2NavigationStartingEventArgs> {
    std::optional<std::wstring> uri;
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return Fails("get_Uri") ? E_FAIL : HandOut(uri, out); }
    STANDIN_UNEXPECTED(get_IsUserInitiated, BOOL*)
    STANDIN_UNEXPECTED(get_IsRedirected, BOOL*)
    STANDIN_UNEXPECTED(get_RequestHeaders, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        if (Fails("get_Cancel")) return E_FAIL;
        *out = cancel;
        return S_OK;
    }
    // The recorded text includes the value, so a handler that sets true and then false shows both
    // steps, while the field keeps the last one. Setters can't be made to fail through the
    // driver's list.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        calls.push_back(value ? "put_Cancel(true)" : "put_Cancel(false)");
        cancel = value;
        return S_OK;
    }
    STANDIN_UNEXPECTED(get_NavigationId, UINT64*)
};

// Carries a new-window request to the handlers. Nothing is opened whatever they answer: the
// handled flag is just reported back to the driver.
struct NewWindowRequestedArgs : EventArgs<ICoreWebView2NewWindowRequestedEventArgs> {
    std::optional<std::wstring> uri;
    BOOL handled = FALSE;
    BOOL userInitiated = TRUE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return Fails("get_Uri") ? E_FAIL : HandOut(uri, out); }
    STANDIN_UNEXPECTED(put_NewWindow, ICoreWebView2*)
    STANDIN_UNEXPECTED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        calls.push_back(value ? "put_Handled(true)" : "put_Handled(false)");
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        if (Fails("get_Handled")) return E_FAIL;
        *out = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        if (Fails("get_IsUserInitiated")) return E_FAIL;
        *out = userInitiated;
        return S_OK;
    }
    STANDIN_UNEXPECTED(GetDeferral, IUnknown**)
    STANDIN_UNEXPECTED(get_WindowFeatures, IUnknown**)
};

// The state starts as DEFAULT, so a reply that still shows that value means either that no handler
// decided or that one set it explicitly; the recorded calls tell which.
struct PermissionRequestedArgs : EventArgs<ICoreWebView2PermissionRequestedEventArgs> {
    std::optional<std::wstring> uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return Fails("get_Uri") ? E_FAIL : HandOut(uri, out); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        if (Fails("get_PermissionKind")) return E_FAIL;
        *out = kind;
        return S_OK;
    }
    STANDIN_UNEXPECTED(get_IsUserInitiated, BOOL*)
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
        if (Fails("get_State")) return E_FAIL;
        *out = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        // Written as the number of the enumeration value, the same form in which the reply gives
        // the final state.
        calls.push_back("put_State(" + std::to_string(static_cast<int>(value)) + ")");
        state = value;
        return S_OK;
    }
    STANDIN_UNEXPECTED(GetDeferral, IUnknown**)
};

// Success and status are set separately and not checked against each other, so the driver can
// raise combinations that disagree.
struct NavigationCompletedArgs : EventArgs<ICoreWebView2NavigationCompletedEventArgs> {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        if (Fails("get_IsSuccess")) return E_FAIL;
        *out = success;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        if (Fails("get_WebErrorStatus")) return E_FAIL;
        *out = status;
        return S_OK;
    }
    STANDIN_UNEXPECTED(get_NavigationId, UINT64*)
};

struct ProcessFailedArgs : EventArgs<ICoreWebView2ProcessFailedEventArgs> {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        if (Fails("get_ProcessFailedKind")) return E_FAIL;
        *out = kind;
        return S_OK;
    }
};

// A missing source or json reaches the program as a null text with S_OK. Asking for the message as
// a plain string is reported as unexpected.
struct WebMessageReceivedArgs : EventArgs<ICoreWebView2WebMessageReceivedEventArgs> {
    std::optional<std::wstring> source;
    std::optional<std::wstring> json;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        return Fails("get_Source") ? E_FAIL : HandOut(source, out);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        return Fails("get_WebMessageAsJson") ? E_FAIL : HandOut(json, out);
    }
    STANDIN_UNEXPECTED(TryGetWebMessageAsString, LPWSTR*)
};

// Defines one setting as a field with its getter and setter. The field bears the property's name
// and starts as TRUE. Both methods report first, so a call with a null out pointer is still seen
// by the driver, and any nonzero value is reported as true but stored as given.
#define STANDIN_SETTING(name)                                                           \
    BOOL name = TRUE;                                                                   \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* out) override {                          \
        Report({{"call", "\"get_" #name "\""}});                                        \
        if (!out) return E_POINTER;                                                     \
        *out = name;                                                                    \
        return S_OK;                                                                    \
    }                                                                                   \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                         \
        Report({{"call", "\"put_" #name "\""}, {"value", JsonBool(value != FALSE)}});   \
        name = value;                                                                   \
        return S_OK;                                                                    \
    }

struct Settings : Counted<ICoreWebView2Settings> {
    STANDIN_SETTING(IsScriptEnabled)
    STANDIN_SETTING(IsWebMessageEnabled)
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
    STANDIN_SETTING(IsStatusBarEnabled)
    STANDIN_SETTING(AreDevToolsEnabled)
    STANDIN_SETTING(AreDefaultContextMenusEnabled)
    STANDIN_SETTING(AreHostObjectsAllowed)
    STANDIN_SETTING(IsZoomControlEnabled)
    STANDIN_SETTING(IsBuiltInErrorPageEnabled)
};

// The handlers registered for one event, in registration order.
template <typename Handler>
struct Registry {
    // Each entry holds one reference to its handler, taken in Add and given back in Remove or in
    // the destructor.
    std::vector<std::pair<INT64, Handler*>> handlers;
    // Counted up before use, so the first token is 1 and a zeroed token matches no handler. Tokens
    // are not reused after a removal, but each event counts for itself, so two events can hand out
    // the same number.
    INT64 lastToken = 0;
    // Adding the same handler twice makes two entries with tokens of their own; it is then invoked
    // twice for each event and must be removed twice.
    HRESULT Add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        handlers.emplace_back(++lastToken, handler);
        token->value = lastToken;
        return S_OK;
    }
    // An unknown token, or one already removed, is accepted as a success and changes nothing.
    HRESULT Remove(EventRegistrationToken token) {
        for (auto at = handlers.begin(); at != handlers.end(); ++at) {
            if (at->first != token.value) continue;
            // The reference is dropped before the entry is erased, and the loop is left at once
            // because erasing makes the iterator invalid.
            at->second->Release();
            handlers.erase(at);
            return S_OK;
        }
        return S_OK;
    }
    template <typename Args>
    size_t Raise(ICoreWebView2* sender, Args* args) {
        // The copy also fixes who is called: a handler added during the event waits for the next
        // one, and one removed by an earlier handler is still invoked this time.
        auto called = handlers;  // a handler may remove itself
        // All the references are taken before the first call, since any handler could remove a
        // later one and drop its last reference while it still has to run.
        for (auto& entry : called) entry.second->AddRef();
        for (auto& entry : called) entry.second->Invoke(sender, args);
        for (auto& entry : called) entry.second->Release();
        return called.size();
    }
    ~Registry() {
        for (auto& entry : handlers) entry.second->Release();
    }
};

struct WebView;
// A plain pointer that holds no reference. The WebView constructor sets it, and Close and the
// destructor clear it if it still points to their view. Clearing does not bring back an older
// view: the driver then has no target until another view is created.
WebView* CurrentWebView = nullptr;  // the newest live web view: target of the driver's events
int LastWebViewId = 0;
int LastControllerId = 0;

// Declared here because WebView's methods call it, while its body needs the complete WebView.
void StartNavigation(WebView* view, const std::wstring& uri, const char* by);

// Gives a class one event: its registry and the reported add and remove methods. It uses the id of
// the surrounding class, so it fits only where such a member exists. The registry bears the
// event's name, which is how the raising code reaches it, as in view->NavigationStarting.Raise.
#define STANDIN_EVENT(name, Handler)                                                                   \
    Registry<Handler> name;                                                                             \
    HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override {   \
        Report({{"call", "\"add_" #name "\""}, {"webview", JsonInt(id)}});                             \
        return name.Add(handler, token);                                                               \
    }                                                                                                   \
    HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                   \
        Report({{"call", "\"remove_" #name "\""}, {"webview", JsonInt(id)}});                          \
        return name.Remove(token);                                                                     \
    }

// Plays the page without loading anything: navigations become events, settings are remembered, and
// messages are reported. Its Controller holds the first reference, and the program and each queued
// navigation step hold more.
struct WebView : Counted<ICoreWebView2> {
    int id = ++LastWebViewId;
    // The view owns this first reference and gives it back in its destructor.
    Settings* settings = new Settings;
    // The address of the last navigation that was not cancelled, or about:blank until there is
    // one. get_Source returns it and Reload navigates to it.
    std::wstring source = L"about:blank";
    bool closed = false;

    WebView() { CurrentWebView = this; }
    ~WebView() override {
        // Reported from the destructor, so the driver can tell when the last reference went. The
        // registries are members and are destroyed after this body, so the handlers still
        // registered are released after this line is sent.
        Report({{"call", "\"destroyed\""}, {"webview", JsonInt(id)}});
        if (CurrentWebView == this) CurrentWebView = nullptr;
        settings->Release();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        Report({{"call", "\"get_Settings\""}, {"webview", JsonInt(id)}});
        if (!out) return E_POINTER;
        // The caller gets a reference of its own to the same object each time, so what it sets
        // through one pointer shows through the next.
        settings->AddRef();
        *out = settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        Report({{"call", "\"get_Source\""}, {"webview", JsonInt(id)}});
        return HandOut(source, out);
    }
    // Returns before any event is raised: NavigationStarting comes later, from the message loop,
    // and a cancellation by a handler does not show in this result.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        Report({{"call", "\"Navigate\""}, {"webview", JsonInt(id)}, {"uri", JsonText(uri)}});
        // Checked before StartNavigation, whose parameter is a std::wstring that can't be built
        // from a null pointer.
        if (!uri) return E_INVALIDARG;
        StartNavigation(this, uri, "Navigate");
        return S_OK;
    }
    // Navigates to a data address that carries the page, so that address is what the handlers see
    // and what becomes the source. The html "Hi" gives data:text/html;charset=utf-8;base64,SGk=.
    // All its characters are ASCII, so widening them one by one is enough.
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        Report({{"call", "\"NavigateToString\""}, {"webview", JsonInt(id)}, {"html", JsonText(html)}});
        if (!html) return E_INVALIDARG;
        const std::string data = "data:text/html;charset=utf-8;base64," + Base64(Utf8(html));
        StartNavigation(this, std::wstring(data.begin(), data.end()), "NavigateToString");
        return S_OK;
    }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_UNEXPECTED(add_ContentLoading, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_ContentLoading, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_SourceChanged, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_SourceChanged, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_HistoryChanged, EventRegistrationToken)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    STANDIN_UNEXPECTED(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*,
                       EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_FrameNavigationStarting, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                       EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_FrameNavigationCompleted, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_ScriptDialogOpening, EventRegistrationToken)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    STANDIN_UNEXPECTED(AddScriptToExecuteOnDocumentCreated, LPCWSTR, IUnknown*)
    STANDIN_UNEXPECTED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    STANDIN_UNEXPECTED(ExecuteScript, LPCWSTR, IUnknown*)
    STANDIN_UNEXPECTED(CapturePreview, int, IUnknown*, IUnknown*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        Report({{"call", "\"Reload\""}, {"webview", JsonInt(id)}});
        // Goes the same way as a new navigation, so the handlers are asked again and may cancel
        // it.
        StartNavigation(this, source, "Reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // Stamped on the clock the benchmarks' input sender uses.
        LARGE_INTEGER now;
        // The clock is read before the report is built, so the time spent on building and sending
        // it does not count in the stamp.
        QueryPerformanceCounter(&now);
        Report({{"call", "\"PostWebMessageAsJson\""}, {"webview", JsonInt(id)}, {"json", JsonText(json)},
                {"qpc", JsonInt(now.QuadPart)}});
        return json ? S_OK : E_INVALIDARG;
    }
    STANDIN_UNEXPECTED(PostWebMessageAsString, LPCWSTR)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    STANDIN_UNEXPECTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    STANDIN_UNEXPECTED(get_BrowserProcessId, UINT32*)
    STANDIN_UNEXPECTED(get_CanGoBack, BOOL*)
    STANDIN_UNEXPECTED(get_CanGoForward, BOOL*)
    STANDIN_UNEXPECTED(GoBack)
    STANDIN_UNEXPECTED(GoForward)
    STANDIN_UNEXPECTED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    STANDIN_UNEXPECTED(Stop)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
};

// Creates its view along with itself and owns one reference to it. The two have separate
// lifetimes: a program that keeps the view can outlast the controller, and the driver gets a
// "destroyed" line for each.
struct Controller : Counted<ICoreWebView2Controller2> {
    int id = ++LastControllerId;
    HWND parent;
    WebView* view = new WebView;
    RECT bounds = {};
    COREWEBVIEW2_COLOR background = {255, 255, 255, 255};

    explicit Controller(HWND parentWindow) : parent(parentWindow) {}
    ~Controller() override {
        Report({{"call", "\"destroyed\""}, {"controller", JsonInt(id)}});
        // The view goes too if this was its last reference, and its own "destroyed" line then
        // follows the controller's.
        view->Release();
    }
    // The creation handler is given the controller through its base interface, so the program must
    // ask for this one to reach the background colour methods.
    bool Answers(REFIID iid) override { return IsEqualIID(iid, WebView2Controller2Id); }

    STANDIN_UNEXPECTED(get_IsVisible, BOOL*)
    STANDIN_UNEXPECTED(put_IsVisible, BOOL)
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
        Report({{"call", "\"get_Bounds\""}, {"controller", JsonInt(id)}});
        if (!out) return E_POINTER;
        *out = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        Report({{"call", "\"put_Bounds\""}, {"controller", JsonInt(id)}, {"left", JsonInt(value.left)},
                {"top", JsonInt(value.top)}, {"right", JsonInt(value.right)}, {"bottom", JsonInt(value.bottom)}});
        bounds = value;
        return S_OK;
    }
    STANDIN_UNEXPECTED(get_ZoomFactor, double*)
    STANDIN_UNEXPECTED(put_ZoomFactor, double)
    STANDIN_UNEXPECTED(add_ZoomFactorChanged, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_ZoomFactorChanged, EventRegistrationToken)
    STANDIN_UNEXPECTED(SetBoundsAndZoomFactor, RECT, double)
    STANDIN_UNEXPECTED(MoveFocus, int)
    STANDIN_UNEXPECTED(add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_MoveFocusRequested, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_GotFocus, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_GotFocus, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_LostFocus, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_LostFocus, EventRegistrationToken)
    STANDIN_UNEXPECTED(add_AcceleratorKeyPressed, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    STANDIN_UNEXPECTED(get_ParentWindow, HWND*)
    STANDIN_UNEXPECTED(put_ParentWindow, HWND)
    STANDIN_UNEXPECTED(NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override {
        Report({{"call", "\"Close\""}, {"controller", JsonInt(id)}});
        view->closed = true;
        // From here on the driver's events are answered with "no web view", even while the program
        // still holds references to the view. A newer view that has taken the place is left alone.
        if (CurrentWebView == view) CurrentWebView = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        Report({{"call", "\"get_CoreWebView2\""}, {"controller", JsonInt(id)}});
        if (!out) return E_POINTER;
        view->AddRef();
        *out = view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
        Report({{"call", "\"get_DefaultBackgroundColor\""}, {"controller", JsonInt(id)}});
        if (!out) return E_POINTER;
        *out = background;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        Report({{"call", "\"put_DefaultBackgroundColor\""}, {"controller", JsonInt(id)}, {"a", JsonInt(value.A)},
                {"r", JsonInt(value.R)}, {"g", JsonInt(value.G)}, {"b", JsonInt(value.B)}});
        // Only fully transparent (0) and opaque (255) pass. An alpha of 128 is reported to the
        // driver, then refused, and the former colour stays.
        if (value.A != 0 && value.A != 255) return E_INVALIDARG;  // the runtime takes no partial alpha
        background = value;
        return S_OK;
    }
};

struct Environment : Counted<ICoreWebView2Environment> {
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // The window is checked at the time of the call, not when the controller is made, so the
        // report tells whether the program passed a live window.
        Report({{"call", "\"CreateCoreWebView2Controller\""},
                {"parent", JsonInt(static_cast<long long>(reinterpret_cast<INT_PTR>(parent)))},
                {"parentIsWindow", JsonBool(IsWindow(parent) != FALSE)}});
        if (!handler) return E_POINTER;
        // Held for the queued step, since the program may drop its own reference as soon as this
        // call returns.
        handler->AddRef();
        RunOnMainThread([handler, parent] {
            // Read when the step runs, so a "fail-creation" command handled after the call but
            // before this point still takes effect. A failure creates no objects and uses up no
            // ids.
            if (FailMode() == "controller") {
                handler->Invoke(E_FAIL, nullptr);
                Report({{"completed", "\"controller\""}, {"result", HexResult(E_FAIL)}});
            } else {
                Controller* controller = new Controller(parent);
                // The program must take its own reference inside the handler: the one from new is
                // dropped below, and a controller nobody kept is destroyed then, after the
                // completion line.
                handler->Invoke(S_OK, controller);
                Report({{"completed", "\"controller\""}, {"result", HexResult(S_OK)},
                        {"controller", JsonInt(controller->id)}, {"webview", JsonInt(controller->view->id)}});
                controller->Release();
            }
            handler->Release();
        });
        return S_OK;
    }
    STANDIN_UNEXPECTED(CreateWebResourceResponse, IUnknown*, int, LPCWSTR, LPCWSTR, IUnknown**)
    STANDIN_UNEXPECTED(get_BrowserVersionString, LPWSTR*)
    STANDIN_UNEXPECTED(add_NewBrowserVersionAvailable, IUnknown*, EventRegistrationToken*)
    STANDIN_UNEXPECTED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

// The answer to a raised event: what the program's handlers did with it.
void Reply(const char* event, const char* by, size_t handlers, const std::vector<std::string>& calls,
           std::initializer_list<Field> results) {
    // The common fields come first and the event's own follow, in the order given. The values must
    // already be JSON.
    std::vector<Field> fields = {{"raised", JsonName(event)},
                                 {"by", JsonName(by)},
                                 {"handlers", JsonInt(static_cast<long long>(handlers))},
                                 {"calls", JsonList(calls)}};
    fields.insert(fields.end(), results.begin(), results.end());
    Report(fields);
}

// Serves both the driver's NavigationCompleted and the end of a cancelled navigation; by tells
// them apart in the reply. The caller must hold a reference to the view, because a handler may
// release it.
void CompleteNavigation(WebView* view, bool success, int status, const char* by, const std::wstring& failing) {
    auto* args = new NavigationCompletedArgs;
    args->success = success;
    args->status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    args->failing = failing;
    const size_t handlers = view->NavigationCompleted.Raise(view, args);
    Reply("NavigationCompleted", by, handlers, args->calls,
          {{"isSuccess", JsonBool(success)}, {"status", JsonInt(status)}});
    // Released after the reply, which reads the recorded calls from the object.
    args->Release();
}

// As the runtime does: a cancelled navigation completes as failed with
// OPERATION_CANCELED, from the message loop.
void RaiseNavigationStarting(WebView* view, const std::optional<std::wstring>& uri, const char* by,
                             const std::wstring& failing) {
    auto* args = new NavigationStartingArgs;
    args->uri = uri;
    args->failing = failing;
    const size_t handlers = view->NavigationStarting.Raise(view, args);
    // Copied out because the arguments may be deleted by the Release below, before the decision is
    // used.
    const bool cancelled = args->cancel != FALSE;
    Reply("NavigationStarting", by, handlers, args->calls, {{"uri", JsonOptional(uri)}, {"cancel", JsonBool(cancelled)}});
    args->Release();
    // A navigation that is let through gets no completion from here: the driver raises
    // NavigationCompleted when the test wants it. Without an address the source stays as it was.
    if (!cancelled) {
        if (uri) view->source = *uri;
        return;
    }
    // The queued completion needs the view to outlive this function and perhaps the program's last
    // reference.
    view->AddRef();
    RunOnMainThread([view] {
        CompleteNavigation(view, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "runtime", L"");
        view->Release();
    });
}

// The program's own navigations start later, from the message loop.
void StartNavigation(WebView* view, const std::wstring& uri, const char* by) {
    view->AddRef();
    RunOnMainThread([view, uri, by] {
        RaiseNavigationStarting(view, uri, by, L"");
        view->Release();
    });
}

std::optional<std::wstring> OptionalString(const Command& command, const char* key) {
    if (command.strings.count(key)) return command.String(key);
    return std::nullopt;  // absent or null: the runtime hands out a null text
}

// The driver's commands: {"raise": event name, ...the event's values...}.
void OnDriverCommand(const Command& command) {
    // Handled before the search for a web view, because the setting must work when there is none,
    // for example between a Close and the next creation.
    if (command.strings.count("fail-creation")) {
        DriverFailMode = Utf8(command.String("fail-creation"));
        Report({{"set", "\"fail-creation\""}});
        return;
    }
    const std::wstring event = command.String("raise");
    WebView* view = CurrentWebView;
    // The driver gets an error line in place of a reply, so it isn't left waiting for one.
    if (!view) {
        Report({{"error", "\"no web view\""}, {"raise", JsonText(event)}});
        return;
    }
    const std::wstring failing = command.String("fail");
    // Keeps the view alive through the whole command: a handler may close the controller and drop
    // every other reference while its event is being raised. Each branch must reach the Release at
    // the end.
    view->AddRef();
    if (event == L"NavigationStarting") {
        RaiseNavigationStarting(view, OptionalString(command, "uri"), "driver", failing);
    } else if (event == L"NewWindowRequested") {
        auto* args = new NewWindowRequestedArgs;
        args->uri = OptionalString(command, "uri");
        // Any nonzero BOOL counts as true in Windows code, but the value handed out here is
        // exactly TRUE or FALSE.
        args->userInitiated = command.Bool("userInitiated", true) ? TRUE : FALSE;
        args->failing = failing;
        const size_t handlers = view->NewWindowRequested.Raise(view, args);
        Reply("NewWindowRequested", "driver", handlers, args->calls,
              {{"uri", JsonOptional(args->uri)}, {"userInitiated", JsonBool(args->userInitiated != FALSE)},
               {"handled", JsonBool(args->handled != FALSE)}});
        args->Release();
    } else if (event == L"PermissionRequested") {
        auto* args = new PermissionRequestedArgs;
        args->uri = OptionalString(command, "uri");
        args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(command.Int("kind", 0));
        args->failing = failing;
        const size_t handlers = view->PermissionRequested.Raise(view, args);
        // The reply reads the state after the handlers have run, so it gives their decision, and
        // the arguments must not be released before it.
        Reply("PermissionRequested", "driver", handlers, args->calls,
              {{"uri", JsonOptional(args->uri)}, {"kind", JsonInt(args->kind)}, {"state", JsonInt(args->state)}});
        args->Release();
    } else if (event == L"NavigationCompleted") {
        CompleteNavigation(view, command.Bool("isSuccess", true), static_cast<int>(command.Int("status", 0)),
                           "driver", failing);
    } else if (event == L"ProcessFailed") {
        auto* args = new ProcessFailedArgs;
        args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.Int("kind", 0));
        args->failing = failing;
        // "times": raised that often in a row, before the message loop runs again.
        size_t handlers = 0;
        // All the rounds share one arguments object and end in one reply: with "times" 3 and a
        // single handler, handlers is 3 and calls holds the getters of all three rounds. With 0
        // nothing is raised, and the reply says 0 handlers.
        for (long long time = command.Int("times", 1); time > 0; --time) handlers += view->ProcessFailed.Raise(view, args);
        Reply("ProcessFailed", "driver", handlers, args->calls, {{"kind", JsonInt(args->kind)}});
        args->Release();
    } else if (event == L"WebMessageReceived") {
        auto* args = new WebMessageReceivedArgs;
        args->source = OptionalString(command, "source");
        args->json = OptionalString(command, "json");
        args->failing = failing;
        const size_t handlers = view->WebMessageReceived.Raise(view, args);
        Reply("WebMessageReceived", "driver", handlers, args->calls,
              {{"source", JsonOptional(args->source)}, {"json", JsonOptional(args->json)}});
        args->Release();
    } else {
        Report({{"error", "\"unknown event\""}, {"raise", JsonText(event)}});
    }
    view->Release();
}

// Takes the getter as a member pointer so that the three text options share one way of reading and
// freeing. A failed getter and a null text both give no value, reported as null, while an empty
// string stays an empty string.
std::optional<std::wstring> ReadOption(HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*),
                                       ICoreWebView2EnvironmentOptions* options) {
    LPWSTR text = nullptr;
    if (FAILED((options->*getter)(&text)) || !text) return std::nullopt;
    std::wstring value = text;
    // The text belongs to the caller once the getter has returned it, so it is copied and then
    // freed.
    CoTaskMemFree(text);
    return value;
}

// The call fails on a thread where COM has not been initialized, which is reported as "none". A
// main STA counts as an STA like any other.
std::string Apartment() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return "\"none\"";
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "\"sta\"" : "\"other\"";
}

// Reads what the program put on its options object, and checks that it
// refuses a later version of the options interface, as the runtime asks.
void ReportOptions(PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options) {
    std::optional<std::wstring> arguments, language, target;
    BOOL singleSignOn = FALSE;
    std::string laterVersion = "null";
    // Without an options object the texts and the query result are reported as null and single
    // sign-on as false; the "options" field tells this apart from an object that sets nothing.
    if (options) {
        arguments = ReadOption(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, options);
        language = ReadOption(&ICoreWebView2EnvironmentOptions::get_Language, options);
        target = ReadOption(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, options);
        // The result is not looked at: on a failure the value normally stays FALSE, as set above.
        options->get_AllowSingleSignOnUsingOSPrimaryAccount(&singleSignOn);
        static const GUID laterOptions = {0x1d5c5a06, 0x61a5, 0x4b5c, {0x8e, 0x2d, 0x4a, 0x41, 0x12, 0x3c, 0x9d, 0x07}};
        // Starts as some address that is not null and is never followed, so it shows whether the
        // program's QueryInterface clears the pointer when it refuses, as COM requires. A proper
        // refusal is reported as "0x80004002", E_NOINTERFACE.
        void* answer = &laterVersion;
        laterVersion = HexResult(options->QueryInterface(laterOptions, &answer));
        // A pointer that is still set replaces the result code, whatever that code was.
        if (answer) laterVersion = "\"answered with an object\"";
    }
    Report({{"call", "\"CreateCoreWebView2EnvironmentWithOptions\""},
            {"browserFolder", JsonText(browserFolder)},
            {"userDataFolder", JsonText(userDataFolder)},
            {"options", JsonBool(options != nullptr)},
            {"arguments", JsonOptional(arguments)},
            {"language", JsonOptional(language)},
            {"targetVersion", JsonOptional(target)},
            {"singleSignOn", JsonBool(singleSignOn != FALSE)},
            {"laterOptionsQuery", laterVersion},
            {"apartment", Apartment()},
            // Which process asks, and how it was started (an update's
            // release must get the arguments of the run it replaces).
            {"processId", JsonInt(GetCurrentProcessId())},
            {"commandLine", JsonText(GetCommandLineW())}});
}

// The program's timers on its window with the delay it asked for, reported
// as {"call": "SetTimer", "id": n, "ms": n}: its import of SetTimer is bound
// to a recorder that passes the call on. Only the program's own import
// table changes; the stand-in lives in the same process.
decltype(&SetTimer) SystemSetTimer = nullptr;

// Must keep the exact signature and calling convention of SetTimer, because the program calls it
// through its import slot. The id and delay reported are those asked for; the program gets the
// system's own return value.
UINT_PTR WINAPI RecordedSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    Report({{"call", "\"SetTimer\""}, {"id", JsonInt(static_cast<long long>(id))}, {"ms", JsonInt(elapse)}});
    return SystemSetTimer(window, id, elapse, proc);
}

// Walks the import table of the running executable to the user32.dll entry, finds SetTimer by name
// and swaps the address in its slot. If the program doesn't import it that way, nothing changes
// and its timers go unreported.
void RecordProgramTimers() {
    // A second pass would find the recorder in the slot and save it as the system's function, and
    // RecordedSetTimer would then call itself without end.
    if (SystemSetTimer) return;
    // A null name gives the executable, not this library. The handle is its load address, and the
    // offsets in its headers and tables count from there.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    // The table has no count; it ends with an entry whose fields are zero.
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
        // The comparison ignores case because linkers differ in how they write the library's name.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), "user32.dll") != 0) continue;
        // Two parallel arrays: this one still holds the names, while the one at FirstThunk was
        // overwritten with the functions' addresses when the program was loaded. They must advance
        // together, so that a name's position leads to its address.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++bound) {
            // An entry imported by number has no name to compare, and its value must not be
            // followed as an offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(name->Name), "SetTimer") != 0) continue;
            DWORD old = 0;
            // The slot may lie in a read-only page, where a write would crash the program. If the
            // protection can't be changed, the timers are left as they are.
            if (!VirtualProtect(&bound->u1.Function, sizeof(bound->u1.Function), PAGE_READWRITE, &old)) return;
            // Saved before the slot is changed, so the recorder has the real function to pass
            // calls to from its first call on.
            SystemSetTimer = reinterpret_cast<decltype(&SetTimer)>(bound->u1.Function);
            bound->u1.Function = reinterpret_cast<ULONG_PTR>(&RecordedSetTimer);
            // Puts the former protection back. The last argument can't be null, so the old
            // variable is reused to receive a value nobody needs.
            VirtualProtect(&bound->u1.Function, sizeof(bound->u1.Function), old, &old);
            return;
        }
    }
}

}  // namespace

// The entry point the program calls as the loader's. It sets up the link and the timer recorder,
// reports the arguments, then fails at once or queues the completion, which goes on to hand out
// the Environment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Stay loaded for the process: the reader thread and the queue window live here.
    HMODULE module = nullptr;
    // The address of this function tells Windows which module is meant, so the library needs no
    // knowledge of its own file name.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&CreateCoreWebView2EnvironmentWithOptions), &module);
    StartDriverLink(module, OnDriverCommand);
    RecordProgramTimers();
    // Comes before the failure checks, so the driver sees the program's arguments even when the
    // creation is going to fail.
    ReportOptions(browserExecutableFolder, userDataFolder, options);

    // Read once, so a "fail-creation" command that arrives while the completion is queued does not
    // change this creation. The mode "controller" passes through here as a success and takes
    // effect in CreateCoreWebView2Controller.
    const std::string fail = FailMode();
    if (fail == "loader") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);  // no runtime: the handler never runs
    if (!handler) return E_POINTER;
    // The queued step keeps the handler alive until it has been invoked and the completion
    // reported.
    handler->AddRef();
    RunOnMainThread([handler, fail] {
        if (fail == "environment") {
            handler->Invoke(E_FAIL, nullptr);
            Report({{"completed", "\"environment\""}, {"result", HexResult(E_FAIL)}});
        } else {
            Environment* environment = new Environment;
            // As with the controller, the program must take a reference in its handler to keep the
            // environment. The completion line is sent after the handler returns, so the calls
            // made inside it are reported before it.
            handler->Invoke(S_OK, environment);
            Report({{"completed", "\"environment\""}, {"result", HexResult(S_OK)}});
            environment->Release();
        }
        handler->Release();
    });
    return S_OK;
}
