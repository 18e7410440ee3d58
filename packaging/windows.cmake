# The Windows release's packages: the installer (makensis, from Debian's nsis)
# and the portable zip, both holding the same files.
#
# The web view loader and the Steam client library come from their vendors'
# SDKs and can't be built here: pass them as OVERLAY_WEBVIEW2_LOADER and
# OVERLAY_STEAM_API. A player's release needs both; only a test release
# (OVERLAY_TEST_RELEASE) ships our stand-ins for those it lacks, stripped and
# without build paths, under file names that say it is a test.
set(OVERLAY_WEBVIEW2_LOADER "" CACHE FILEPATH "WebView2Loader.dll (x64) from the WebView2 SDK package")
set(OVERLAY_STEAM_API "" CACHE FILEPATH "steam_api64.dll from the Steamworks SDK")

find_program(OVERLAY_MAKENSIS makensis REQUIRED)
find_program(OVERLAY_ZIP zip REQUIRED)

if(NOT OVERLAY_TEST_RELEASE)
  foreach(part OVERLAY_WEBVIEW2_LOADER OVERLAY_STEAM_API)
    if(NOT EXISTS "${${part}}")
      message(FATAL_ERROR "A player's release needs ${part} (see README, For developers), or configure a test release with OVERLAY_TEST_RELEASE=ON")
    endif()
  endforeach()
endif()

set(standin_dir ${PROJECT_SOURCE_DIR}/tests/win)
function(release_standin target name)
  add_library(${target} SHARED ${ARGN} ${standin_dir}/standin_mark.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX ""
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standins)
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                           -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  target_link_options(${target} PRIVATE -s)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${OVERLAY_SOURCE_DATE_EPOCH_FILE})
  target_link_libraries(${target} PRIVATE overlay_warnings)
endfunction()
set(loader ${OVERLAY_WEBVIEW2_LOADER})
if(NOT loader)
  release_standin(release_standin_webview2 WebView2Loader
    ${standin_dir}/standin_webview2/driver_link.cpp ${standin_dir}/standin_webview2/standin_runtime.cpp)
  target_link_libraries(release_standin_webview2 PRIVATE overlay_webview2_interface ws2_32)
  set(loader $<TARGET_FILE:release_standin_webview2>)
endif()
set(steam ${OVERLAY_STEAM_API})
if(NOT steam)
  release_standin(release_standin_steam steam_api64 ${standin_dir}/standin_steam/standin_steam.cpp)
  set(steam $<TARGET_FILE:release_standin_steam>)
endif()

set(stage ${CMAKE_BINARY_DIR}/stage)
if(OVERLAY_TEST_RELEASE)
  set(package_base Quarrystone-VoiceOverlay-${OVERLAY_VERSION}-test)
else()
  set(package_base Quarrystone-VoiceOverlay-${OVERLAY_VERSION})
endif()
set(OVERLAY_WINDOWS_INSTALLER ${OVERLAY_RELEASE_DIR}/${package_base}-setup.exe)
set(OVERLAY_WINDOWS_ZIP ${OVERLAY_RELEASE_DIR}/${package_base}-windows.zip)
add_custom_command(OUTPUT ${OVERLAY_WINDOWS_INSTALLER} ${OVERLAY_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${OVERLAY_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${OVERLAY_RELEASE_PROGRAM} ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${loader} ${stage}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${steam} ${stage}/steam_api64.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  # The installer keeps its files' times: the release's, as in the zip.
  COMMAND find ${stage} -exec touch -h -d @${OVERLAY_SOURCE_DATE_EPOCH} {} +
  COMMAND ${OVERLAY_MAKENSIS} -V2 -WX -DVERSION=${OVERLAY_VERSION} "-DBUILD_MARK=${OVERLAY_BUILD_MARK}" -DSTAGE=${stage}
          -DSIGN=${OVERLAY_SIGN_WINDOWS_BINARY} -DICON=${PROJECT_SOURCE_DIR}/res/overlay.ico -DRUNTIME_URL=${OVERLAY_WEBVIEW2_DOWNLOAD_URL}
          -DOUTFILE=${OVERLAY_WINDOWS_INSTALLER} ${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi
  # The zip's files lie in one folder, as the installer puts them.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${stage} "${CMAKE_BINARY_DIR}/zip/Harrowmark Voice Overlay"
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/make-zip ${OVERLAY_WINDOWS_ZIP} "${CMAKE_BINARY_DIR}/zip/Harrowmark Voice Overlay"
          ${OVERLAY_SOURCE_DATE_EPOCH}
  DEPENDS ${OVERLAY_RELEASE_PROGRAM} ${loader} ${steam} ${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi
          ${PROJECT_SOURCE_DIR}/res/overlay.ico ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/windows/make-zip
          ${OVERLAY_SOURCE_DATE_EPOCH_FILE}
  VERBATIM)
add_custom_target(overlay_windows_packages ALL DEPENDS ${OVERLAY_WINDOWS_INSTALLER} ${OVERLAY_WINDOWS_ZIP})
# After the player's copy is made (and signed) by its own target: otherwise
# both targets would make that copy, at the same time.
add_dependencies(overlay_windows_packages overlay_release_program)
