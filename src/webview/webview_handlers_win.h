// The web view's event handlers: the navigation, permission and failure
// policy and the page's messages, each a handler object of its own.
#pragma once

#include "webview/webview_com_win.h"

// The shell's one reference on the page's web view (null while absent).
ComRef<ICoreWebView2>& WebViewReference();

// Registered first, before anything else can fail in the new web view.
void AddProcessFailedHandler(ICoreWebView2* webView);

// PermissionRequested, NavigationStarting, NewWindowRequested,
// WebMessageReceived and NavigationCompleted, in that order.
void AddPageHandlers(ICoreWebView2* webView);
