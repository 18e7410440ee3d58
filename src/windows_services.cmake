# The Windows program's services: keys and hooks, HTTPS, files and processes,
# SHA-256, the Steam library's loading and the audio keep-alive. The program
# target (windows.cmake) takes the sources and libraries; the platform tests
# link the library target. Guarded: windows.cmake includes it as well.
include_guard(GLOBAL)

set(OVERLAY_WIN_SERVICE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ptt/hooks_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/https_get_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/sha256_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/files_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/process_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steam/library_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio/keepalive_win.cpp
)
set(OVERLAY_WIN_SERVICE_LIBS winhttp bcrypt ole32 shell32 uuid)

add_library(overlay_win_services STATIC ${OVERLAY_WIN_SERVICE_SOURCES})
target_link_libraries(overlay_win_services PUBLIC overlay_core ${OVERLAY_WIN_SERVICE_LIBS}
                      PRIVATE overlay_warnings)
