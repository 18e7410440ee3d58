// Windows: the audio keep-alive thread. It renders silence on the default
// output device through WASAPI in shared, event-driven mode, reopening the
// stream on whatever device is then the default whenever a call fails.
#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "app/shell_state.h"
#include "audio/keepalive.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr REFERENCE_TIME BufferDuration = 2000000;  // 200 ms in 100 ns units
constexpr DWORD FeedWaitMs = 2000;
constexpr DWORD ReopenPauseMs = 3000;
constexpr DWORD StopWaitMs = 3000;

// Main thread only; the audio thread gets the event as its parameter.
HANDLE AudioStopEvent = nullptr;
HANDLE AudioThread = nullptr;

// The stream's buffer event, closed when its stream closes.
struct EventHolder {
    HANDLE handle = nullptr;
    EventHolder() = default;
    EventHolder(const EventHolder&) = delete;
    EventHolder& operator=(const EventHolder&) = delete;
    ~EventHolder() {
        if (handle) CloseHandle(handle);
    }
};

bool StopRequested(HANDLE stopEvent, DWORD waitMs) {
    return WaitForSingleObject(stopEvent, waitMs) == WAIT_OBJECT_0;
}

// Hands the engine a silent block of frames; the flag alone makes them
// silent, nothing is written into the buffer.
bool ReleaseSilence(IAudioRenderClient* render, UINT32 frames) {
    BYTE* data = nullptr;
    if (FAILED(render->GetBuffer(frames, &data))) return false;
    render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
    return true;
}

// Opens one stream, feeds it until the stop event or a failing call, and
// closes it. The holders are declared so that they let go in the reverse
// order of the stream's parts: buffer event, session control, render
// client, audio client, device, enumerator.
void RunOneStream(HANDLE stopEvent) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    ComPtr<IAudioSessionControl> session;
    EventHolder bufferEvent;

    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(enumerator.GetAddressOf()))))
        return;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.GetAddressOf()))) return;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(client.GetAddressOf()))))
        return;
    WAVEFORMATEX* mixFormat = nullptr;
    if (FAILED(client->GetMixFormat(&mixFormat)) || !mixFormat) return;
    const HRESULT initialized = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                   BufferDuration, 0, mixFormat, nullptr);
    CoTaskMemFree(mixFormat);
    if (FAILED(initialized)) return;
    bufferEvent.handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!bufferEvent.handle || FAILED(client->SetEventHandle(bufferEvent.handle))) return;
    UINT32 bufferFrames = 0;
    if (FAILED(client->GetBufferSize(&bufferFrames))) return;
    if (FAILED(client->GetService(IID_PPV_ARGS(render.GetAddressOf())))) return;
    // The session name is a nicety: some systems don't implement it.
    if (SUCCEEDED(client->GetService(IID_PPV_ARGS(session.GetAddressOf()))))
        session->SetDisplayName(reinterpret_cast<const wchar_t*>(AppName), nullptr);
    ReleaseSilence(render.Get(), bufferFrames);
    if (FAILED(client->Start())) return;

    // The stop event comes first so that it wins when both are signalled.
    const HANDLE events[2] = {stopEvent, bufferEvent.handle};
    while (WaitForMultipleObjects(2, events, FALSE, FeedWaitMs) != WAIT_OBJECT_0) {
        UINT32 queued = 0;
        if (FAILED(client->GetCurrentPadding(&queued))) break;
        const UINT32 freeFrames = bufferFrames - queued;
        if (freeFrames != 0 && !ReleaseSilence(render.Get(), freeFrames)) break;
    }
    client->Stop();
}

DWORD WINAPI AudioKeepAliveThread(LPVOID parameter) {
    RunAudioKeepAlive(parameter);
    return 0;
}

}  // namespace

void RunAudioKeepAlive(PlatformHandle stopEvent) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!StopRequested(stopEvent, 0)) {
        for (;;) {
            RunOneStream(stopEvent);
            if (StopRequested(stopEvent, ReopenPauseMs) || StopRequested(stopEvent, 0)) break;
        }
    }
    CoUninitialize();
}

void StartAudioKeepAlive() {
    AudioStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (AudioStopEvent)
        AudioThread = CreateThread(nullptr, 0, AudioKeepAliveThread, AudioStopEvent, 0, nullptr);
}

void StopAudioKeepAlive() {
    if (AudioStopEvent) SetEvent(AudioStopEvent);
    if (AudioThread) {
        // A thread stuck inside an audio call must not hold the program open.
        WaitForSingleObject(AudioThread, StopWaitMs);
        CloseHandle(AudioThread);
        AudioThread = nullptr;
    }
    if (AudioStopEvent) {
        CloseHandle(AudioStopEvent);
        AudioStopEvent = nullptr;
    }
}
