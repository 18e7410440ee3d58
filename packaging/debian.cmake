# The Debian package of the Linux release (CPack's DEB generator): the program
# in /usr/bin, its desktop file, hicolor icons, AppStream metainfo and man
# page; its dependencies are read off the linked libraries by dpkg-shlibdeps.
# Build it with `cpack -G DEB` in the release build folder (make release does).
include(GNUInstallDirs)
set(linux_res ${PROJECT_SOURCE_DIR}/res/linux)

# Deployment: who publishes the package. The AppStream id is reverse DNS of a
# domain the deployment holds; the defaults are reserved .example names.
set(OVERLAY_APPSTREAM_ID "example.harrowmark.VoiceOverlay" CACHE STRING "AppStream component id, reverse DNS")
set(OVERLAY_PACKAGE_MAINTAINER "Quarrystone <overlay@harrowmark.example>" CACHE STRING "Debian package Maintainer: Name <address>")
if(NOT OVERLAY_APPSTREAM_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)+$")
  message(FATAL_ERROR "OVERLAY_APPSTREAM_ID must be reverse DNS (org.example.VoiceOverlay), not '${OVERLAY_APPSTREAM_ID}'")
endif()
# The release list and the man page's date follow the version being built and
# CHANGELOG.md's dated headings ("## 1.4.2 (2027-01-04)"): that version is the
# newest, dated by its heading, or by the build's day while it has none
# (SOURCE_DATE_EPOCH when set).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_headings REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ \\(")
string(TIMESTAMP release_date "%Y-%m-%d" UTC)
set(earlier_releases "")
foreach(heading IN LISTS release_headings)
  if(heading MATCHES "^## ([0-9.]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)")
    if(CMAKE_MATCH_1 VERSION_EQUAL OVERLAY_VERSION)
      set(release_date ${CMAKE_MATCH_2})
    elseif(CMAKE_MATCH_1 VERSION_LESS OVERLAY_VERSION)
      string(APPEND earlier_releases "\n    <release version=\"${CMAKE_MATCH_1}\" date=\"${CMAKE_MATCH_2}\"/>")
    endif()
  endif()
endforeach()
set(OVERLAY_APPSTREAM_RELEASES "<release version=\"${OVERLAY_VERSION}\" date=\"${release_date}\"/>${earlier_releases}")
string(SUBSTRING ${release_date} 0 4 release_year)
string(SUBSTRING ${release_date} 5 2 release_month)
math(EXPR release_month "${release_month} - 1")
set(month_names January February March April May June July August September October November December)
list(GET month_names ${release_month} month_name)
set(OVERLAY_MAN_DATE "${month_name} ${release_year}")
set(metainfo ${CMAKE_BINARY_DIR}/${OVERLAY_APPSTREAM_ID}.metainfo.xml)
configure_file(${linux_res}/metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian keeps man pages compressed.
find_program(OVERLAY_GZIP gzip REQUIRED)
configure_file(${linux_res}/harrowmark-voice-overlay.1 ${CMAKE_BINARY_DIR}/harrowmark-voice-overlay.1 @ONLY)
set(man_page ${CMAKE_BINARY_DIR}/harrowmark-voice-overlay.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${OVERLAY_GZIP} -9n -c ${CMAKE_BINARY_DIR}/harrowmark-voice-overlay.1 > ${man_page}
  DEPENDS ${CMAKE_BINARY_DIR}/harrowmark-voice-overlay.1)
add_custom_target(overlay_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The copyright file in Debian's machine-readable format, made of LICENSE:
# its copyright line, then its text as the Expat licence's.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/harrowmark-voice-overlay)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line: write packaging/debian.cmake's copyright anew")
endif()
set(license_holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: harrowmark-voice-overlay\n\n"
  "Files: *\nCopyright: ${license_holders}\nLicense: Expat\n ${license_body}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir})
# A native package's changelog, in Debian's format, made of CHANGELOG.md.
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md harrowmark-voice-overlay
          ${OVERLAY_VERSION} "${OVERLAY_PACKAGE_MAINTAINER}" ${OVERLAY_SOURCE_DATE_EPOCH} ${CMAKE_BINARY_DIR}/changelog
  COMMAND ${OVERLAY_GZIP} -9nf ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${OVERLAY_SOURCE_DATE_EPOCH_FILE}
  VERBATIM)
add_custom_target(overlay_debian_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc_dir})
# GCC's version strings (.comment) are of no use in the installed program
# (installed above, in src/, before this runs).
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/harrowmark-voice-overlay\" COMMAND_ERROR_IS_FATAL ANY)")

# The APT repository's trust, carried by the package (make release gives both
# when it signs a repository): its keyring, one or more keys, and the stanza
# that names it, so that one downloaded package sets a player up for updates
# and a new key arrives with an upgrade before the repository is signed with
# it. The stanza is a conffile (kept on remove, gone on purge); the keyring
# is the package's own file.
set(OVERLAY_APT_KEYRING "" CACHE FILEPATH "The repository's public keyring (binary OpenPGP); empty: no repository")
set(OVERLAY_APT_URL "" CACHE STRING "Where players fetch the repository from, ending in /")
set(apt_sources /etc/apt/sources.list.d/harrowmark-voice-overlay.sources)
if(OVERLAY_APT_KEYRING)
  if(NOT OVERLAY_APT_URL MATCHES "^https?://[^ ]+/$")
    message(FATAL_ERROR "OVERLAY_APT_KEYRING needs OVERLAY_APT_URL, an http(s) address ending in /, not '${OVERLAY_APT_URL}'")
  endif()
  install(FILES ${OVERLAY_APT_KEYRING} DESTINATION ${CMAKE_INSTALL_DATADIR}/keyrings
          RENAME harrowmark-voice-overlay-archive-keyring.gpg)
  file(WRITE ${CMAKE_BINARY_DIR}/apt/harrowmark-voice-overlay.sources
       "Types: deb\nURIs: ${OVERLAY_APT_URL}\nSuites: ./\nSigned-By: /usr/share/keyrings/harrowmark-voice-overlay-archive-keyring.gpg\n")
  install(FILES ${CMAKE_BINARY_DIR}/apt/harrowmark-voice-overlay.sources DESTINATION /etc/apt/sources.list.d)
  file(WRITE ${CMAKE_BINARY_DIR}/apt/conffiles "${apt_sources}\n")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/apt/conffiles)
  # Debian's own packages take their sources from the system; a package from
  # its publisher's repository carrying that repository's stanza is the point.
  file(WRITE ${CMAKE_BINARY_DIR}/apt/lintian-overrides
       "harrowmark-voice-overlay: package-installs-apt-sources [etc/apt/sources.list.d/harrowmark-voice-overlay.sources]\n")
  install(FILES ${CMAKE_BINARY_DIR}/apt/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME harrowmark-voice-overlay)
  # Takes over the stanza and key a player added by hand before.
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/preinst)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harrowmark-voice-overlay)
set(CPACK_PACKAGE_VERSION ${OVERLAY_VERSION})
set(CPACK_PACKAGE_VENDOR Quarrystone)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice chat overlay with push-to-talk, beside your game")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A small window that stays above a full-screen game and shows the Harrowmark\n"
  "community's voice-chat page, with push-to-talk on one key or mouse button\n"
  "(also while the game has the focus), a tray icon, and the player's choices\n"
  "kept between runs. Push-to-talk works in X11 sessions; in Wayland sessions\n"
  "through the desktop portal's global shortcuts where the desktop has them,\n"
  "else through XWayland while an X11 window has the focus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped like the player's copy in release/, whose .debug file (same build
# id) reads its crash reports.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OVERLAY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no linked library names it: the Wayland
# platform, for a Wayland session without XWayland.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
include(CPack)
