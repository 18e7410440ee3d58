// The web view's life on Windows: started once at start-up, rebuilt after its
// browser process has gone, closed at the end of the run.
#pragma once

// Starts the asynchronous creation; the page appears when both completion
// handlers have run. Reports a runtime that can't start like a failed one.
void CreateWebView();

// Lets go of the web view and its controller (without Close) and creates both
// anew from PageUrl.
void RecreateWebView();

// Program end: Close on the controller, if there is one.
void CloseWebViewController();
