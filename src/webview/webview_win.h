// The web view's rebuilding on Windows, after its browser process has gone.
// Its start (CreateWebView) and end (CloseWebView) are in app/platform.h.
#pragma once

// Lets go of the web view and its controller (without Close) and creates both
// anew from PageUrl.
void RecreateWebView();
