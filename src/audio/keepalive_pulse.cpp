// The audio keep-alive on PulseAudio (PipeWire's pulse server serves it
// too): a thread of its own keeps a playback stream of silence open under
// the program's name, and opens a new one 3 seconds after any failure. The
// stop event is an eventfd, the only thing the thread shares.
#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "app/shell_state.h"
#include "audio/keepalive.h"
#include "common/text.h"

namespace {

constexpr int ReopenPauseMs = 3000;
constexpr int StopWaitMs = 3000;
constexpr pa_usec_t BufferUsec = 200000;  // the stream's target length, 200 ms
constexpr pa_sample_spec Format = {PA_SAMPLE_S16LE, 48000, 2};

// Main thread only.
int AudioStopEvent = -1;
pthread_t AudioThread;
bool AudioThreadRunning = false;

// Quit values of one stream's main loop.
constexpr int LoopStopped = 0;
constexpr int LoopFailed = 1;

bool StopSet(int stopEvent, int timeoutMs) {
    pollfd stop{stopEvent, POLLIN, 0};
    int ready;
    do {
        ready = poll(&stop, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void Quit(pa_mainloop_api* api, int value) { api->quit(api, value); }

void OnStopEvent(pa_mainloop_api* api, pa_io_event*, int, pa_io_event_flags_t, void*) {
    Quit(api, LoopStopped);
}

void OnWritable(pa_stream* stream, size_t bytes, void* loop) {
    static const uint8_t Silence[4096] = {};
    while (bytes > 0) {
        const size_t piece = std::min(bytes, sizeof Silence);
        // libpulse copies the bytes, so one shared block of zeros serves.
        if (pa_stream_write(stream, Silence, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            Quit(static_cast<pa_mainloop_api*>(loop), LoopFailed);
            return;
        }
        bytes -= piece;
    }
}

void OnStreamState(pa_stream* stream, void* loop) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        Quit(static_cast<pa_mainloop_api*>(loop), LoopFailed);
    }
}

struct StreamRun {
    pa_mainloop_api* api = nullptr;
    pa_stream* stream = nullptr;
};

bool ConnectStream(pa_context* context, StreamRun& run) {
    run.stream = pa_stream_new(context, "Silence", &Format, nullptr);
    if (run.stream == nullptr) return false;
    pa_stream_set_state_callback(run.stream, OnStreamState, run.api);
    pa_stream_set_write_callback(run.stream, OnWritable, run.api);
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(BufferUsec, &Format));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    return pa_stream_connect_playback(run.stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                      nullptr) == 0;
}

void OnContextState(pa_context* context, void* userdata) {
    auto& run = *static_cast<StreamRun*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (!ConnectStream(context, run)) Quit(run.api, LoopFailed);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            Quit(run.api, LoopFailed);
            break;
        default:
            break;
    }
}

// One connection and stream, fed until the stop event or a failure. True
// when the stop event ended it.
bool RunOneStream(int stopEvent) {
    static const std::string name = WideToUtf8(AppName);
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return false;
    StreamRun run;
    run.api = pa_mainloop_get_api(loop);
    pa_io_event* stopWatch = run.api->io_new(run.api, stopEvent, PA_IO_EVENT_INPUT, OnStopEvent, nullptr);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name.c_str());
    pa_context* context = pa_context_new_with_proplist(run.api, name.c_str(), properties);
    pa_proplist_free(properties);

    int result = LoopFailed;
    if (context != nullptr) {
        pa_context_set_state_callback(context, OnContextState, &run);
        // No autospawn: like the Windows program, we use the sound server
        // that is there and never start one of our own every few seconds.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
            pa_mainloop_run(loop, &result) < 0) {
            result = LoopFailed;
        }
    }
    if (run.stream != nullptr) {
        pa_stream_set_state_callback(run.stream, nullptr, nullptr);
        pa_stream_set_write_callback(run.stream, nullptr, nullptr);
        pa_stream_disconnect(run.stream);
        pa_stream_unref(run.stream);
    }
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (stopWatch != nullptr) run.api->io_free(stopWatch);
    pa_mainloop_free(loop);
    return result == LoopStopped;
}

void* AudioKeepAliveThread(void* parameter) {
    RunAudioKeepAlive(parameter);
    return nullptr;
}

}  // namespace

void RunAudioKeepAlive(PlatformHandle stopEvent) {
    const int stop = static_cast<int>(reinterpret_cast<intptr_t>(stopEvent));
    while (!StopSet(stop, 0)) {
        if (RunOneStream(stop) || StopSet(stop, ReopenPauseMs)) break;
    }
}

void StartAudioKeepAlive() {
    AudioStopEvent = eventfd(0, EFD_CLOEXEC);
    if (AudioStopEvent < 0) return;
    AudioThreadRunning = pthread_create(&AudioThread, nullptr, AudioKeepAliveThread,
                                        reinterpret_cast<void*>(static_cast<intptr_t>(AudioStopEvent))) == 0;
}

void StopAudioKeepAlive() {
    if (AudioStopEvent < 0) return;
    // The counter stays non-zero, so every later poll of the thread sees it.
    eventfd_write(AudioStopEvent, 1);
    bool ended = !AudioThreadRunning;
    if (AudioThreadRunning) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += StopWaitMs / 1000;
        ended = pthread_timedjoin_np(AudioThread, nullptr, &deadline) == 0;
        // A thread stuck in a sound-server call ends with the process.
        if (!ended) pthread_detach(AudioThread);
        AudioThreadRunning = false;
    }
    // A thread left running still watches the event: closing it could hand
    // its number to another file under the thread's feet.
    if (ended) close(AudioStopEvent);
    AudioStopEvent = -1;
}
