# The Windows program: Win32, WebView2, WinHTTP, CNG, WASAPI.
#
# WebView2: by default the web view files compile against our own declaration
# of the runtime's binary interface (webview/webview2_abi.h). Configure with
# -DOVERLAY_WEBVIEW2_SDK_DIR=<unpacked WebView2 SDK package, or its
# build/native/include> to compile them against the SDK's WebView2.h instead;
# nothing else changes. In both cases CreateCoreWebView2EnvironmentWithOptions
# is taken at run time from WebView2Loader.dll beside the executable, so the
# program never links or imports the loader.

# The application shell and the web view glue.
add_library(overlay_win_app OBJECT
  app/main_win.cpp
  app/window_win.cpp
  webview/environment_options_win.cpp
  webview/webview_handlers_win.cpp
  webview/webview_win.cpp
)
target_link_libraries(overlay_win_app PRIVATE overlay_core overlay_webview2_interface overlay_warnings)
target_compile_options(overlay_win_app PRIVATE -municode)
