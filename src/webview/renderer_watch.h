// Whether the page's renderer still answers the player. An engine that
// reports only a renderer that died would leave a hung one (a script that
// never returns, in the page or in a frame sharing its process) holding the
// overlay's page frozen until the next start. So the player's input to the
// page (a click, a key, a wheel turn) is followed by a round trip to the
// renderer; one still unanswered RendererAnswerBoundMs after the input ends
// that renderer, and the recovery of a lost renderer brings the page back.
// Nothing is sent or timed while the player leaves the page alone: a page
// that is merely busy then is never judged, and an idle overlay runs nothing.
#pragma once

#include <cstdint>

// The engine's own desktop hang timer (Chromium's kHungRendererDelay, 15 s),
// after which the WebView2 runtime reports "render process unresponsive" and
// the Windows program reloads: the same wait on both systems.
inline constexpr uint32_t RendererAnswerBoundMs = 15000;

// The player's input reached the page.
void OnPlayerInputToPage();
// The round trip sent as ProbeRenderer(probe) came back.
void OnRendererAnswered(uint32_t probe);
// The renderer showed it is alive in a way that holds its script up (it
// asked for a dialog of the page, which waits for the player): what is out
// counts as answered.
void OnRendererAlive();
// The page's renderer is gone or its page replaced: nothing is waited for.
void OnRendererGone();
// The top document changed while a round trip may be out: the engine may
// drop a round trip sent to the document it left, so one more goes to the
// new document, still timed from the input.
void OnRendererDocumentChanged();
// A timer of the main window fired; true when it was the watch's.
bool OnRendererWatchTimer(uint32_t id);

// What the watch calls, defined by the platform glue that feeds it (Linux;
// the WebView2 runtime watches its renderers itself and reports a hung one
// as a process failure):
// a round trip to the page's renderer whose answer, if it comes, reaches
// OnRendererAnswered(probe) ...
void ProbeRenderer(uint32_t probe);
// ... and the end of that renderer, whose loss the web view then recovers.
void EndRenderer();
