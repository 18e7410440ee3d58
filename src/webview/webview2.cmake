# The web view runtime's interface for the Windows files: link
# overlay_webview2_interface and include "webview/webview2.h". With
# OVERLAY_WEBVIEW2_SDK_DIR set, the SDK's header is used in place of our own
# declaration (the variable may name the package or its build/native/include).
# overlay_webview2_declaration is always our own declaration: for code that
# implements the runtime's side (the tests' stand-in runtime), which compiles
# only against it, since it leaves the types of methods we never call open.
add_library(overlay_webview2_declaration INTERFACE)
target_include_directories(overlay_webview2_declaration INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(overlay_webview2_declaration INTERFACE ole32)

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
  # The SDK's header includes "EventToken.h"; mingw-w64 ships eventtoken.h,
  # and case matters where the build runs. The shim forwards to the next
  # header of that name in the search path, so it can't include itself where
  # case doesn't matter.
  set(overlay_webview2_shim ${CMAKE_BINARY_DIR}/webview2-sdk-shim)
  file(WRITE ${overlay_webview2_shim}/EventToken.h "#pragma once\n#include_next <eventtoken.h>\n")
  target_include_directories(overlay_webview2_interface SYSTEM INTERFACE ${overlay_webview2_include}
                             ${overlay_webview2_shim})
  target_compile_definitions(overlay_webview2_interface INTERFACE OVERLAY_WEBVIEW2_SDK)
endif()
