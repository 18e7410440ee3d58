# Other builds of this tree's program, each on its own (the program target
# only) with the same toolchain and deployment settings:
# - a release to update to: the patch number one higher, which the update
#   tests serve with its digest;
# - the running version built with a publisher's key made for this build
#   tree (never a player's), for the signed-update rows.
include(ExternalProject)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(add_program_build target binary_dir version public_key)
  ExternalProject_Add(${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${binary_dir}/bin
      -DOVERLAY_BUILD_TESTS=OFF
      -DOVERLAY_VERSION=${version}
      -DOVERLAY_DIRECTORY_HOST=${OVERLAY_DIRECTORY_HOST}
      -DOVERLAY_COMMUNITY_SITE_HOST=${OVERLAY_COMMUNITY_SITE_HOST}
      -DOVERLAY_STEAM_COMMUNITY_ROOT_URL=${OVERLAY_STEAM_COMMUNITY_ROOT_URL}
      -DOVERLAY_WEBVIEW2_DOWNLOAD_URL=${OVERLAY_WEBVIEW2_DOWNLOAD_URL}
      -DOVERLAY_WEBVIEW2_SDK_DIR=${OVERLAY_WEBVIEW2_SDK_DIR}
      -DOVERLAY_UPDATE_PUBLIC_KEY=${public_key}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target harrowmark-voice-overlay --parallel 4
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${binary_dir}/bin/harrowmark-voice-overlay.exe)
endfunction()

math(EXPR next_patch "${OVERLAY_VERSION_PATCH} + 1")
set(OVERLAY_NEXT_VERSION "${OVERLAY_VERSION_MAJOR}.${OVERLAY_VERSION_MINOR}.${next_patch}")
set(next_release_dir ${CMAKE_CURRENT_BINARY_DIR}/next-release)
add_program_build(overlay_next_release ${next_release_dir} ${OVERLAY_NEXT_VERSION} "${OVERLAY_UPDATE_KEY_LIST}")
set(OVERLAY_NEXT_RELEASE ${next_release_dir}/bin/harrowmark-voice-overlay.exe)

# The publisher's key and another one, made once per build tree.
set(update_keys ${CMAKE_CURRENT_BINARY_DIR}/update-keys)
file(MAKE_DIRECTORY ${update_keys})
foreach(name publisher other)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/common/update_signing.py make-key
                          ${update_keys}/${name}.pem
                  OUTPUT_VARIABLE ${name}_public_key OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(OVERLAY_TEST_SIGNING_KEY ${update_keys}/publisher.pem)
set(OVERLAY_TEST_OTHER_SIGNING_KEY ${update_keys}/other.pem)
set(OVERLAY_TEST_PUBLIC_KEY ${publisher_public_key})
set(OVERLAY_TEST_OTHER_PUBLIC_KEY ${other_public_key})
set(signed_build_dir ${CMAKE_CURRENT_BINARY_DIR}/signed-build)
add_program_build(overlay_signed_build ${signed_build_dir} ${OVERLAY_VERSION} ${OVERLAY_TEST_PUBLIC_KEY})
set(OVERLAY_SIGNED_PROGRAM ${signed_build_dir}/bin/harrowmark-voice-overlay.exe)
