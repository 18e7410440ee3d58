// The COM pieces of the web view glue: a counted reference that clears itself
// before it lets go of the old object, the handler objects the runtime calls
// back, and the reading of the strings it hands out.
#pragma once

#include <new>
#include <optional>
#include <string>

#include "common/wide_win.h"
#include "webview/webview2.h"

// Holds one reference. Clearing sets the holder to null before the old object
// is released, so code that the release runs never sees a dangling pointer;
// storing takes the new object first and releases the old one after.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Clear(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void Store(T* object) {
        if (object == object_) return;
        if (object != nullptr) object->AddRef();
        T* old = object_;
        object_ = object;
        if (old != nullptr) old->Release();
    }

    void Clear() {
        T* old = object_;
        object_ = nullptr;
        if (old != nullptr) old->Release();
    }

    // Takes over a reference that the caller already holds.
    void Adopt(T* object) {
        Clear();
        object_ = object;
    }

    // For an out parameter that hands over a reference of its own.
    T** Receive() {
        Clear();
        return &object_;
    }

private:
    T* object_ = nullptr;
};

// The IUnknown of an object of ours that the runtime calls back: it answers
// for IUnknown and its one interface only (E_NOINTERFACE for anything else,
// such as a later version the runtime may ask for), and its first reference
// belongs to its creator.
template <typename Derived, typename Interface>
class OwnComObject : public Interface {
public:
    explicit OwnComObject(const GUID& id) : id_(id) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, id_)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The runtime may take and drop references on threads of its own.
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

private:
    const GUID& id_;
    LONG references_ = 1;
};

// A handler object: exactly one handler interface, whose Invoke runs a free
// function and always answers S_OK. It carries no state of the shell.
template <typename Interface, typename First, typename Second>
class Handler final : public OwnComObject<Handler<Interface, First, Second>, Interface> {
public:
    using Body = void (*)(First, Second);
    Handler(const GUID& id, Body body) : OwnComObject<Handler, Interface>(id), body_(body) {}

    HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
        body_(first, second);
        return S_OK;
    }

private:
    Body body_;
};

// A new handler with its first reference, or null when memory ran out.
template <typename Interface, typename First, typename Second>
Interface* NewHandler(const GUID& id, void (*body)(First, Second)) {
    return new (std::nothrow) Handler<Interface, First, Second>(id, body);
}

// Reads a string property and frees the runtime's buffer at once. A failed
// read gives nullopt; a null text gives nullopt too unless nullIsEmpty.
template <typename Object>
std::optional<std::u16string> ReadWebViewString(Object* object,
                                                HRESULT (STDMETHODCALLTYPE Object::*getter)(LPWSTR*),
                                                bool nullIsEmpty) {
    LPWSTR text = nullptr;
    const HRESULT result = (object->*getter)(&text);
    std::optional<std::u16string> value;
    if (SUCCEEDED(result) && text != nullptr) {
        value = std::u16string(reinterpret_cast<const char16_t*>(text));
    } else if (SUCCEEDED(result) && nullIsEmpty) {
        value = std::u16string();
    }
    CoTaskMemFree(text);
    return value;
}

// The environment options with the defaults of the runtime's SDK (target
// browser version "131.0.2903.40", no language, no single sign-on), with its
// first reference; null when memory ran out.
ICoreWebView2EnvironmentOptions* NewEnvironmentOptions();
