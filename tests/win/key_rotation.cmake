# A rotation of the update keys, each release a build of this tree (the
# program only): the running version trusts key A (overlay_signed_build);
# the next trusts A and B; the one after trusts B alone, and so does the one
# after that, which is signed by B alone. The keys are this build tree's
# (next_release.cmake), never a player's.
set(rotation_keys_a_b "${OVERLAY_TEST_PUBLIC_KEY} ${OVERLAY_TEST_OTHER_PUBLIC_KEY}")
set(OVERLAY_ROTATION_RELEASES "")
foreach(step 1 2 3)
  math(EXPR rotation_patch "${OVERLAY_VERSION_PATCH} + ${step}")
  set(rotation_version "${OVERLAY_VERSION_MAJOR}.${OVERLAY_VERSION_MINOR}.${rotation_patch}")
  if(step EQUAL 1)
    set(rotation_keys "${rotation_keys_a_b}")
  else()
    set(rotation_keys "${OVERLAY_TEST_OTHER_PUBLIC_KEY}")
  endif()
  set(rotation_dir ${CMAKE_CURRENT_BINARY_DIR}/rotation-${step})
  add_program_build(overlay_rotation_release_${step} ${rotation_dir} ${rotation_version} "${rotation_keys}")
  set(OVERLAY_ROTATION_RELEASE_${step} ${rotation_dir}/bin/harrowmark-voice-overlay.exe)
endforeach()
