# The Windows program: Win32, WebView2, WinHTTP, CNG, WASAPI.
#
# WebView2: by default the web view files compile against our own declaration
# of the runtime's binary interface (webview/webview2_abi.h). Configure with
# -DOVERLAY_WEBVIEW2_SDK_DIR=<unpacked WebView2 SDK package, or its
# build/native/include> to compile them against the SDK's WebView2.h instead;
# nothing else changes. In both cases CreateCoreWebView2EnvironmentWithOptions
# is taken at run time from WebView2Loader.dll beside the executable, so the
# program never links or imports the loader.
include(${CMAKE_CURRENT_LIST_DIR}/windows_services.cmake)

add_executable(harrowmark-voice-overlay WIN32
  app/main_win.cpp
  app/window_win.cpp
  webview/environment_options_win.cpp
  webview/webview_handlers_win.cpp
  webview/webview_win.cpp
  ${OVERLAY_WIN_SERVICE_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/../res/overlay.rc
)
# The resource script names its files relative to res/, and the generated
# version header and manifest through the include path.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../res/overlay.rc APPEND PROPERTY
             OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../res/overlay.ico
                            ${CMAKE_BINARY_DIR}/generated/overlay.manifest
                            ${CMAKE_BINARY_DIR}/generated/version.h)
target_compile_options(harrowmark-voice-overlay PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-municode>)
target_link_options(harrowmark-voice-overlay PRIVATE -municode)
target_link_libraries(harrowmark-voice-overlay PRIVATE
  overlay_core overlay_webview2_interface overlay_warnings
  ${OVERLAY_WIN_SERVICE_LIBS} user32 gdi32 shell32 ole32 dwmapi)
