#include "webview/renderer_watch.h"

#include "app/platform.h"
#include "app/shell_state.h"

void OnPlayerInputToPage() {
    // The wait runs from the first input left unanswered: later input
    // while a round trip is out neither sends another nor restarts it.
    if (RendererProbeAwaited != 0) return;
    RendererProbeAwaited = ++RendererProbesSent;
    ProbeRenderer(RendererProbeAwaited);
    StartTimer(TIMER_RENDERER_ANSWER, RendererAnswerBoundMs);
}

void OnRendererAnswered(uint32_t probe) {
    // Any round trip sent since the input counts (one per document it met);
    // an answer from before it, or from a page since replaced, doesn't.
    if (RendererProbeAwaited == 0 || probe < RendererProbeAwaited) return;
    OnRendererGone();
}

void OnRendererAlive() {
    if (RendererProbeAwaited != 0) OnRendererGone();
}

void OnRendererGone() {
    RendererProbeAwaited = 0;
    StopTimer(TIMER_RENDERER_ANSWER);
}

void OnRendererDocumentChanged() {
    if (RendererProbeAwaited != 0) ProbeRenderer(++RendererProbesSent);
}

bool OnRendererWatchTimer(uint32_t id) {
    if (id != TIMER_RENDERER_ANSWER) return false;
    StopTimer(TIMER_RENDERER_ANSWER);
    if (RendererProbeAwaited == 0) return true;  // answered as the timer fired
    RendererProbeAwaited = 0;
    EndRenderer();
    return true;
}
