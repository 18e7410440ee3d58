# The Linux program's services: push-to-talk input on X11, HTTPS on libcurl,
# files, the Steam library by dlopen and the PulseAudio keep-alive.
# Sets OVERLAY_LINUX_SERVICE_SOURCES (absolute paths) and
# OVERLAY_LINUX_SERVICE_LIBS for the program, and the library
# overlay_linux_services_for_tests for the native platform tests.
include_guard(GLOBAL)

set(OVERLAY_LINUX_SERVICE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app/files_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steam/library_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/https_get_curl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio/keepalive_pulse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ptt/keymap_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ptt/input_x11.cpp
)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)
find_package(X11 REQUIRED COMPONENTS Xi xkbcommon)
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(PkgConfig REQUIRED)
pkg_check_modules(OVERLAY_PULSE REQUIRED IMPORTED_TARGET libpulse)

set(OVERLAY_LINUX_SERVICE_LIBS
  CURL::libcurl
  PkgConfig::OVERLAY_PULSE
  Threads::Threads
  X11::X11
  X11::Xi
  X11::xkbcommon
  Qt6::Core
  ${CMAKE_DL_LIBS}
)

add_library(overlay_linux_services_for_tests STATIC ${OVERLAY_LINUX_SERVICE_SOURCES})
target_link_libraries(overlay_linux_services_for_tests PUBLIC overlay_core ${OVERLAY_LINUX_SERVICE_LIBS}
                      PRIVATE overlay_warnings)
# Lets the tests name their own certificate authority (net/https_get_testing.h).
target_compile_definitions(overlay_linux_services_for_tests PUBLIC OVERLAY_HTTPS_TEST_HOOKS)
