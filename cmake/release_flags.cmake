# What players get is hardened as Debian hardens its own packages, and built
# so that anybody who rebuilds the same commit gets the same bytes: no build
# folder reaches a file (source paths in debug info and __FILE__ are relative
# to the source and build folders), and the only time in any file is
# SOURCE_DATE_EPOCH, which make release takes from the commit (ld writes it
# as the PE time stamp, rcc and cpack as file times, the Windows packages as
# their files' times).
option(OVERLAY_HARDENING "Compiler and linker protections (stack protector, fortified functions, ...); on in release builds" "${OVERLAY_RELEASE}")

if(OVERLAY_RELEASE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(OVERLAY_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE OVERLAY_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT OVERLAY_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "A release build needs SOURCE_DATE_EPOCH (seconds since 1970) or a git checkout to take it from")
  endif()
  # Linked again when the time changes: ld writes it into the Windows files.
  set(OVERLAY_SOURCE_DATE_EPOCH_FILE ${CMAKE_BINARY_DIR}/generated/source_date_epoch)
  file(CONFIGURE OUTPUT ${OVERLAY_SOURCE_DATE_EPOCH_FILE} CONTENT "${OVERLAY_SOURCE_DATE_EPOCH}\n")
  # The build folder lies in the source folder: its own map is the more
  # specific, and GCC takes the last that matches.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

if(OVERLAY_HARDENING)
  # dpkg-buildflags' hardening=+all of Debian 12, with the stack clash and
  # control-flow protections later Debian adds; PIE is GCC's default there.
  if(NOT WIN32)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                        -Wformat -Werror=format-security -Wdate-time)
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_link_options(-pie -Wl,-z,relro -Wl,-z,now)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    # mingw-w64 10 has no fortified functions: the stack protector (libssp,
    # linked statically) and the loader's ASLR with high entropy and DEP,
    # which ld sets by default but which must never go.
    add_compile_options(-fstack-protector-strong -Wdate-time)
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
    # Shadow-stack compatible, where the linker can say so (binutils 2.42 on).
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,--cetcompat" OVERLAY_LINKER_CETCOMPAT)
    if(OVERLAY_LINKER_CETCOMPAT)
      add_link_options(-Wl,--cetcompat)
    endif()
  endif()
endif()
