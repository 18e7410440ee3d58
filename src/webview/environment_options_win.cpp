// Our own environment options object: the runtime reads it while it creates
// the environment. A runtime that asks for a later version of the options
// gets E_NOINTERFACE and keeps its own defaults for what those add.
#include <cstring>
#include <string>

#include "webview/webview_com_win.h"

namespace {

constexpr char16_t DefaultTargetBrowserVersion[] = u"131.0.2903.40";

// A copy the caller owns and frees with CoTaskMemFree, as the interface asks.
HRESULT HandOut(const std::u16string& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*value == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

// The input lives only during the call: keep a copy.
std::u16string Copy(LPCWSTR value) {
    return value == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(value));
}

class EnvironmentOptions final
    : public OwnComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions() : OwnComObject(WebView2EnvironmentOptionsId) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return HandOut(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = Copy(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return HandOut(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = Copy(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return HandOut(targetVersion_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        targetVersion_ = Copy(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = singleSignOn_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        singleSignOn_ = allow;
        return S_OK;
    }

private:
    std::u16string arguments_;
    std::u16string language_;
    std::u16string targetVersion_ = DefaultTargetBrowserVersion;
    BOOL singleSignOn_ = FALSE;
};

}  // namespace

ICoreWebView2EnvironmentOptions* NewEnvironmentOptions() {
    return new (std::nothrow) EnvironmentOptions();
}
