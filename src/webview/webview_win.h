// The web view's rebuilding on Windows, after its browser process has gone.
// Its start (CreateWebView) and end (CloseWebView) are in app/platform.h.
#pragma once

#include <cstdint>

// Lets go of the web view and its controller (without Close) and creates both
// anew from PageUrl.
void RecreateWebView();

// After a lost renderer the page is reloaded at once the first time, then
// after the growing delay of RendererRecoveryDelayMs until a trusted page
// has shown for TopDocumentSettleMs since it loaded.
void OnRendererLost();
void OnPageLoaded(bool trusted);
// The two timers of the above; false for any other.
bool OnWebViewTimer(uint32_t id);
