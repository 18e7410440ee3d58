# A release to update to: this tree's program with the patch number one
# higher, built on its own (the program target only) with the same toolchain
# and deployment settings. The update tests serve it with its digest.
include(ExternalProject)
math(EXPR next_patch "${OVERLAY_VERSION_PATCH} + 1")
set(OVERLAY_NEXT_VERSION "${OVERLAY_VERSION_MAJOR}.${OVERLAY_VERSION_MINOR}.${next_patch}")
set(next_release_dir ${CMAKE_CURRENT_BINARY_DIR}/next-release)
ExternalProject_Add(overlay_next_release
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${next_release_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${next_release_dir}/bin
    -DOVERLAY_BUILD_TESTS=OFF
    -DOVERLAY_VERSION=${OVERLAY_NEXT_VERSION}
    -DOVERLAY_DIRECTORY_HOST=${OVERLAY_DIRECTORY_HOST}
    -DOVERLAY_COMMUNITY_SITE_HOST=${OVERLAY_COMMUNITY_SITE_HOST}
    -DOVERLAY_STEAM_COMMUNITY_ROOT_URL=${OVERLAY_STEAM_COMMUNITY_ROOT_URL}
    -DOVERLAY_WEBVIEW2_DOWNLOAD_URL=${OVERLAY_WEBVIEW2_DOWNLOAD_URL}
    -DOVERLAY_WEBVIEW2_SDK_DIR=${OVERLAY_WEBVIEW2_SDK_DIR}
    -DOVERLAY_UPDATE_PUBLIC_KEY=${OVERLAY_UPDATE_PUBLIC_KEY}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${next_release_dir} --target harrowmark-voice-overlay --parallel 4
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${next_release_dir}/bin/harrowmark-voice-overlay.exe)
set(OVERLAY_NEXT_RELEASE ${next_release_dir}/bin/harrowmark-voice-overlay.exe)
