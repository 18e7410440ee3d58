# A release build: what a player gets. The player's copy of the program is
# stripped and its debug info kept in a file beside it (named by a debug
# link), so a crash report from a player's copy can still be read here.
option(OVERLAY_RELEASE "Build what players get: release names, stripped program, packages" OFF)
if(NOT OVERLAY_RELEASE OR NOT TARGET harrowmark-voice-overlay)
  return()
endif()
if(OVERLAY_BUILD_TESTS)
  message(FATAL_ERROR "A release build carries no tests: configure it with OVERLAY_BUILD_TESTS=OFF")
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "A release build needs objcopy to keep its debug info apart")
endif()

# The self-update downloads the release under this name and replaces the
# running executable with it; the installer and the zip ship the same file.
if(WIN32)
  set_target_properties(harrowmark-voice-overlay PROPERTIES OUTPUT_NAME Quarrystone-VoiceOverlay)
endif()

set_property(TARGET harrowmark-voice-overlay APPEND PROPERTY LINK_DEPENDS ${OVERLAY_SOURCE_DATE_EPOCH_FILE})

# The player's copy, in release/.
if(WIN32)
  set(OVERLAY_RELEASE_NAME Quarrystone-VoiceOverlay.exe)
else()
  set(OVERLAY_RELEASE_NAME harrowmark-voice-overlay)
endif()
set(OVERLAY_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(OVERLAY_RELEASE_PROGRAM ${OVERLAY_RELEASE_DIR}/${OVERLAY_RELEASE_NAME})
file(MAKE_DIRECTORY ${OVERLAY_RELEASE_DIR})
# The Windows program is signed (when the environment gives a certificate:
# tools/sign-windows-binary) before the packages and the update document are
# made of it.
set(OVERLAY_SIGN_WINDOWS_BINARY ${PROJECT_SOURCE_DIR}/tools/sign-windows-binary)
set(sign_program)
if(WIN32)
  # Padded and checksummed first as signing does, so that the signature taken
  # off (osslsigncode remove-signature) gives back this file's bytes.
  set(sign_program COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/pe-checksum ${OVERLAY_RELEASE_PROGRAM}
                   COMMAND ${OVERLAY_SIGN_WINDOWS_BINARY} ${OVERLAY_RELEASE_PROGRAM})
endif()
add_custom_command(OUTPUT ${OVERLAY_RELEASE_PROGRAM} ${OVERLAY_RELEASE_PROGRAM}.debug
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:harrowmark-voice-overlay> ${OVERLAY_RELEASE_PROGRAM}.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${OVERLAY_RELEASE_PROGRAM}.debug
          $<TARGET_FILE:harrowmark-voice-overlay> ${OVERLAY_RELEASE_PROGRAM}
  ${sign_program}
  DEPENDS harrowmark-voice-overlay
  VERBATIM)
add_custom_target(overlay_release_program ALL DEPENDS ${OVERLAY_RELEASE_PROGRAM})

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
endif()
if(UNIX AND NOT CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()
