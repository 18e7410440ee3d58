# The web view runtime's interface for the Windows files: link
# overlay_webview2_interface and include "webview/webview2.h". With
# OVERLAY_WEBVIEW2_SDK_DIR set, the SDK's header is used in place of our own
# declaration (the variable may name the package or its build/native/include).
add_library(overlay_webview2_interface INTERFACE)
target_include_directories(overlay_webview2_interface INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(overlay_webview2_interface INTERFACE ole32)
if(OVERLAY_WEBVIEW2_SDK_DIR)
  if(EXISTS "${OVERLAY_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h")
    set(overlay_webview2_include "${OVERLAY_WEBVIEW2_SDK_DIR}/build/native/include")
  elseif(EXISTS "${OVERLAY_WEBVIEW2_SDK_DIR}/WebView2.h")
    set(overlay_webview2_include "${OVERLAY_WEBVIEW2_SDK_DIR}")
  else()
    message(FATAL_ERROR "OVERLAY_WEBVIEW2_SDK_DIR has no WebView2.h: ${OVERLAY_WEBVIEW2_SDK_DIR}")
  endif()
  target_include_directories(overlay_webview2_interface SYSTEM INTERFACE ${overlay_webview2_include})
  target_compile_definitions(overlay_webview2_interface INTERFACE OVERLAY_WEBVIEW2_SDK)
endif()
