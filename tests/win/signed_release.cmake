# The release to update to, signed as a player's release is (Authenticode,
# with a throwaway certificate made here): the update rows serve this copy,
# so a signature appended to the executable must pass the program's checks.
find_program(OVERLAY_OSSLSIGNCODE osslsigncode REQUIRED)
set(signing_dir ${CMAKE_CURRENT_BINARY_DIR}/next-release-signing)
set(signed_next_release ${signing_dir}/harrowmark-voice-overlay.exe)
add_custom_command(OUTPUT ${signed_next_release}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${signing_dir}
  COMMAND ${PROJECT_SOURCE_DIR}/tests/common/make_signing_certificate.sh ${signing_dir} test-only
  COMMAND ${CMAKE_COMMAND} -E copy ${OVERLAY_NEXT_RELEASE} ${signed_next_release}
  COMMAND ${CMAKE_COMMAND} -E env OVERLAY_SIGNING_PFX=${signing_dir}/signer.p12 OVERLAY_SIGNING_PASSWORD=test-only
          ${PROJECT_SOURCE_DIR}/tools/sign-windows-binary ${signed_next_release}
  COMMAND ${OVERLAY_OSSLSIGNCODE} verify -CAfile ${signing_dir}/ca.pem -in ${signed_next_release}
  DEPENDS overlay_next_release ${OVERLAY_NEXT_RELEASE} ${PROJECT_SOURCE_DIR}/tools/sign-windows-binary
  VERBATIM)
add_custom_target(overlay_signed_next_release ALL DEPENDS ${signed_next_release})
set(OVERLAY_NEXT_RELEASE ${signed_next_release})
