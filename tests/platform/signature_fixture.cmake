# Update-signing keys and signatures for the signature contract, made once
# per build tree: never a player's key.
function(overlay_signature_fixture target)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
  if(NOT EXISTS ${folder}/signature_fixture.h)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/common/update_signing.py fixture
                            ${folder}/signature_fixture.h COMMAND_ERROR_IS_FATAL ANY)
  endif()
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
