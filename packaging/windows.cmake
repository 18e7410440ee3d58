# The Windows release's packages: the installer (makensis, from Debian's nsis)
# and the portable zip, both holding the same files.
#
# The web view loader and the Steam client library come from their vendors'
# SDKs and can't be built here: pass them as OVERLAY_WEBVIEW2_LOADER and
# OVERLAY_STEAM_API. Without a loader the packages carry our stand-in runtime
# in its place (what the tests install), which is no use to a player.
set(OVERLAY_WEBVIEW2_LOADER "" CACHE FILEPATH "WebView2Loader.dll (x64) from the WebView2 SDK package; empty: the stand-in")
set(OVERLAY_STEAM_API "" CACHE FILEPATH "steam_api64.dll from the Steamworks SDK; empty: the stand-in when the loader is, else none")

find_program(OVERLAY_MAKENSIS makensis REQUIRED)
find_program(OVERLAY_ZIP zip REQUIRED)

set(standin_dir ${PROJECT_SOURCE_DIR}/tests/win)
if(OVERLAY_WEBVIEW2_LOADER)
  set(loader ${OVERLAY_WEBVIEW2_LOADER})
  set(steam ${OVERLAY_STEAM_API})
else()
  message(WARNING "No OVERLAY_WEBVIEW2_LOADER: the Windows packages carry the stand-in runtime, not for players")
  add_library(release_standin_webview2 SHARED
    ${standin_dir}/standin_webview2/driver_link.cpp ${standin_dir}/standin_webview2/standin_runtime.cpp)
  set_target_properties(release_standin_webview2 PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
  target_link_libraries(release_standin_webview2 PRIVATE overlay_webview2_interface ws2_32 overlay_warnings)
  set(loader $<TARGET_FILE:release_standin_webview2>)
  set(steam ${OVERLAY_STEAM_API})
  if(NOT steam)
    add_library(release_standin_steam SHARED ${standin_dir}/standin_steam/standin_steam.cpp)
    set_target_properties(release_standin_steam PROPERTIES OUTPUT_NAME steam_api64 PREFIX ""
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
    target_link_libraries(release_standin_steam PRIVATE overlay_warnings)
    set(steam $<TARGET_FILE:release_standin_steam>)
  endif()
endif()

set(stage ${CMAKE_BINARY_DIR}/stage)
set(package_base Quarrystone-VoiceOverlay-${PROJECT_VERSION})
set(OVERLAY_WINDOWS_INSTALLER ${OVERLAY_RELEASE_DIR}/${package_base}-setup.exe)
set(OVERLAY_WINDOWS_ZIP ${OVERLAY_RELEASE_DIR}/${package_base}-windows.zip)
set(copy_steam)
if(steam)
  set(copy_steam COMMAND ${CMAKE_COMMAND} -E copy ${steam} ${stage}/steam_api64.dll)
endif()
add_custom_command(OUTPUT ${OVERLAY_WINDOWS_INSTALLER} ${OVERLAY_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${OVERLAY_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${OVERLAY_RELEASE_PROGRAM} ${loader} ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  ${copy_steam}
  COMMAND ${OVERLAY_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage}
          -DICON=${PROJECT_SOURCE_DIR}/res/overlay.ico -DRUNTIME_URL=${OVERLAY_WEBVIEW2_DOWNLOAD_URL}
          -DOUTFILE=${OVERLAY_WINDOWS_INSTALLER} ${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi
  # The zip's files lie in one folder, as the installer puts them.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${stage} "${CMAKE_BINARY_DIR}/zip/Harrowmark Voice Overlay"
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip ${OVERLAY_ZIP} -qrX ${OVERLAY_WINDOWS_ZIP} "Harrowmark Voice Overlay"
  DEPENDS ${OVERLAY_RELEASE_PROGRAM} ${loader} ${steam} ${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi
          ${PROJECT_SOURCE_DIR}/res/overlay.ico ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(overlay_windows_packages ALL DEPENDS ${OVERLAY_WINDOWS_INSTALLER} ${OVERLAY_WINDOWS_ZIP})
