// The keep-alive thread on a machine where no output device can be opened:
// a device enumerator of the test's own, registered for this process in
// place of the system's, finds no device and notes when each attempt came.
#include <windows.h>

#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "audio/keepalive.h"

namespace {

constexpr ULONGLONG PauseMs = 3000;  // the thread's pause between attempts

std::mutex AttemptsLock;
std::vector<ULONGLONG> Attempts;  // GetTickCount64 of each GetDefaultAudioEndpoint

std::vector<ULONGLONG> AttemptsSoFar() {
    std::lock_guard<std::mutex> hold(AttemptsLock);
    return Attempts;
}

// Called on the keep-alive thread, one object per attempt.
struct NoDeviceEnumerator final : IMMDeviceEnumerator {
    LONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMDeviceEnumerator))) {
            *out = static_cast<IMMDeviceEnumerator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice** device) override {
        {
            std::lock_guard<std::mutex> hold(AttemptsLock);
            Attempts.push_back(GetTickCount64());
        }
        if (device) *device = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // what the system answers without a device
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice** device) override {
        if (device) *device = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
};

struct NoDeviceFactory final : IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* enumerator = new NoDeviceEnumerator;
        const HRESULT result = enumerator->QueryInterface(iid, out);
        enumerator->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

NoDeviceFactory Factory;

// The keep-alive thread joins the process's multithreaded apartment, where
// this registration answers its CoCreateInstance.
class AudioWithoutDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), &Factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        std::lock_guard<std::mutex> hold(AttemptsLock);
        Attempts.clear();
    }
    void TearDown() override {
        StopAudioKeepAlive();
        CoRevokeClassObject(cookie);
        CoUninitialize();
    }
    // Starts the thread and waits for its first attempt; its time, or 0.
    ULONGLONG StartAndWaitForFirstAttempt() {
        StartAudioKeepAlive();
        for (int round = 0; round < 1000; ++round) {
            const std::vector<ULONGLONG> seen = AttemptsSoFar();
            if (!seen.empty()) return seen.front();
            Sleep(10);
        }
        return 0;
    }
    DWORD cookie = 0;
};

TEST_F(AudioWithoutDevice, PausesBetweenAttempts) {
    const ULONGLONG first = StartAndWaitForFirstAttempt();
    ASSERT_NE(first, 0u) << "the thread never asked for a device";
    // Over two and a half pauses: the first attempt and one after each whole
    // pause. One fewer is allowed for a machine slow to wake the thread;
    // attempts without the pause (or a busy loop) give many more.
    const ULONGLONG window = PauseMs * 5 / 2;
    Sleep(static_cast<DWORD>(window));
    size_t inWindow = 0;
    for (ULONGLONG at : AttemptsSoFar())
        if (at - first <= window) ++inWindow;
    EXPECT_GE(inWindow, 2u);
    EXPECT_LE(inWindow, 3u);
}

TEST_F(AudioWithoutDevice, AStopDuringThePauseEndsTheThreadThere) {
    const ULONGLONG first = StartAndWaitForFirstAttempt();
    ASSERT_NE(first, 0u) << "the thread never asked for a device";
    Sleep(300);  // well inside the pause
    StopAudioKeepAlive();
    // Ended, with no further attempt, before the pause would have run out.
    EXPECT_LT(GetTickCount64() - first, PauseMs);
    EXPECT_EQ(AttemptsSoFar().size(), 1u);
}

// Every stream begins with the device: no attempt, no stream. The thread's
// body on a thread of the test's own, so that the stop is certainly set
// before its first look.
TEST_F(AudioWithoutDevice, AStopSetBeforeTheFirstLookOpensNothing) {
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(stop, nullptr);
    std::thread(RunAudioKeepAlive, stop).join();
    EXPECT_TRUE(AttemptsSoFar().empty());

    // The same body with the stop still clear does attempt, once.
    ResetEvent(stop);
    std::thread unstopped(RunAudioKeepAlive, stop);
    for (int round = 0; round < 1000 && AttemptsSoFar().empty(); ++round) Sleep(10);
    SetEvent(stop);
    unstopped.join();
    EXPECT_EQ(AttemptsSoFar().size(), 1u);
    CloseHandle(stop);
}

}  // namespace
