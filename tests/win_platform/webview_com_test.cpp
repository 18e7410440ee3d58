// The COM pieces of the web view glue: the options object the runtime reads,
// the reference holder's release order, the handler objects and the reading
// of the runtime's strings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/webview_com_win.h"

namespace {

std::u16string TakeString(LPWSTR text) {
    std::u16string value = text == nullptr ? u"<null>" : reinterpret_cast<const char16_t*>(text);
    CoTaskMemFree(text);
    return value;
}

TEST(EnvironmentOptions, StartsWithTheRuntimeDefaultsAndKeepsCopies) {
    ICoreWebView2EnvironmentOptions* options = NewEnvironmentOptions();
    ASSERT_NE(options, nullptr);
    LPWSTR text = nullptr;
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(TakeString(text), u"131.0.2903.40");
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(TakeString(text), u"");
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(TakeString(text), u"");
    BOOL singleSignOn = TRUE;
    ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&singleSignOn), S_OK);
    EXPECT_EQ(singleSignOn, FALSE);

    // The argument lives only during the call: what the getter hands out
    // later must be the object's own copy.
    std::wstring arguments = L"--autoplay-policy=no-user-gesture-required";
    options->put_AdditionalBrowserArguments(arguments.c_str());
    arguments.assign(arguments.size(), L'x');
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(TakeString(text), u"--autoplay-policy=no-user-gesture-required");
    options->put_Language(nullptr);
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(TakeString(text), u"");
    EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
    options->Release();
}

TEST(EnvironmentOptions, AnswersOnlyForItsOwnInterface) {
    ICoreWebView2EnvironmentOptions* options = NewEnvironmentOptions();
    ASSERT_NE(options, nullptr);
    static const struct {
        const GUID* id;
        HRESULT expected;
    } cases[] = {
        {&IID_IUnknown, S_OK},
        {&WebView2EnvironmentOptionsId, S_OK},
        {&WebView2Controller2Id, E_NOINTERFACE},  // any later options version alike
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(options->QueryInterface(*c.id, &object), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(object, options);
            options->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    EXPECT_EQ(options->Release(), 0u);
}

// A counted object that notes what its holder shows at the moment it is
// released, so the order of "holder changes" and "old object released" shows.
struct Probe : IUnknown {
    ULONG references = 1;
    ComRef<Probe>* holder = nullptr;
    std::vector<Probe*>* seenAtRelease = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (seenAtRelease != nullptr) seenAtRelease->push_back(holder->Get());
        return --references;
    }
};

TEST(ComRef, ChangesTheHolderBeforeTheOldObjectIsReleased) {
    ComRef<Probe> holder;
    std::vector<Probe*> seen;
    Probe first;
    Probe second;
    for (Probe* probe : {&first, &second}) {
        probe->holder = &holder;
        probe->seenAtRelease = &seen;
    }

    holder.Store(&first);
    EXPECT_EQ(first.references, 2u);
    holder.Store(&first);  // the same object: nothing changes
    EXPECT_EQ(first.references, 2u);
    EXPECT_TRUE(seen.empty());

    holder.Store(&second);  // the new one is held when the old one goes
    EXPECT_EQ(second.references, 2u);
    EXPECT_EQ(first.references, 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &second);

    holder.Clear();  // null first, then the release
    EXPECT_EQ(second.references, 1u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], nullptr);
    holder.Clear();
    EXPECT_EQ(seen.size(), 2u);
}

struct Invocation {
    int calls = 0;
    ICoreWebView2* sender = nullptr;
    ICoreWebView2ProcessFailedEventArgs* args = nullptr;
};
Invocation LastInvocation;

void RecordInvocation(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
    ++LastInvocation.calls;
    LastInvocation.sender = sender;
    LastInvocation.args = args;
}

TEST(Handler, RunsItsBodyAndAnswersOnlyForItsInterface) {
    LastInvocation = {};
    ICoreWebView2ProcessFailedEventHandler* handler =
        NewHandler<ICoreWebView2ProcessFailedEventHandler>(WebView2ProcessFailedHandlerId,
                                                           &RecordInvocation);
    ASSERT_NE(handler, nullptr);

    auto* sender = reinterpret_cast<ICoreWebView2*>(0x1000);
    auto* args = reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(0x2000);
    EXPECT_EQ(handler->Invoke(sender, args), S_OK);
    EXPECT_EQ(LastInvocation.calls, 1);
    EXPECT_EQ(LastInvocation.sender, sender);
    EXPECT_EQ(LastInvocation.args, args);

    void* object = nullptr;
    EXPECT_EQ(handler->QueryInterface(WebView2ProcessFailedHandlerId, &object), S_OK);
    EXPECT_EQ(object, handler);
    handler->Release();
    EXPECT_EQ(handler->QueryInterface(WebView2NavigationStartingHandlerId, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handler->Release(), 0u);
}

// Stands for an event's arguments: one string getter with a set answer.
struct StringSource {
    HRESULT result = S_OK;
    const wchar_t* text = nullptr;

    HRESULT STDMETHODCALLTYPE Get(LPWSTR* value) {
        *value = nullptr;
        if (text != nullptr) {
            const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
            *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
            memcpy(*value, text, bytes);
        }
        return result;
    }
};

TEST(ReadWebViewString, TellsFailedAndNullReadsApart) {
    static const struct {
        HRESULT result;
        const wchar_t* text;
        bool nullIsEmpty;
        std::optional<std::u16string> expected;
    } cases[] = {
        {S_OK, L"https://127.0.0.3/overlay/", false, u"https://127.0.0.3/overlay/"},
        {S_OK, L"", true, u""},
        {S_OK, nullptr, true, u""},          // a null address counts as empty
        {S_OK, nullptr, false, std::nullopt},  // a null message is no message
        {E_FAIL, nullptr, true, std::nullopt},
        {E_FAIL, L"left behind", true, std::nullopt},  // a failed read is never used
    };
    for (const auto& c : cases) {
        StringSource source{c.result, c.text};
        EXPECT_EQ(ReadWebViewString(&source, &StringSource::Get, c.nullIsEmpty), c.expected)
            << (c.text ? "text" : "null") << " " << c.nullIsEmpty;
    }
}

}  // namespace
