#!/usr/bin/env bash
# Tests what tools/make-release.sh put in dist/: its refusal without the
# vendors' libraries, the deployment constants and version resource of the
# release programs, the update channel's document, the Windows signatures,
# the Windows program's imports and resources, the Debian package and the APT
# repository installed on this machine and removed again, the README's player
# steps in a minimal Debian 12 root, and the Windows installer and zip under
# Wine.
#
# The Windows tests run in a network namespace of their own: the release
# names the deployment's hosts, and no test may look them up; the Wine
# prefix's helpers (the probe, and the stand-ins the harness puts beside its
# own copy of the program) come from the windows-test build.
#
#   TEST=1              dist/ holds a test release (make release TEST=1): its file
#                       names, and our stand-ins in its Windows packages
#   OVERLAY_SIGNING_CA  the CA (PEM) of the certificate the release was signed with:
#                       every Windows program in it must verify against it
#   OVERLAY_APT_SIGNING_KEY  the key dist/apt was signed with: the test adds the next
#                       release (built here, one patch higher) to the repository with it
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export OVERLAY_DIST=$root/dist PYTHONDONTWRITEBYTECODE=1
case "${TEST:-}" in
  "" | 0) export OVERLAY_TEST_RELEASE=0 mark= ;;
  1) export OVERLAY_TEST_RELEASE=1 mark=-test ;;
  *) echo "test-release: TEST=1 tests a test release; TEST=$TEST is not understood" >&2; exit 1 ;;
esac
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

echo "== release: refused without the vendors' libraries"
cmake --preset windows-test >/dev/null
cmake --build --preset windows-test --target overlay_probe standin_webview2 standin_steam >/dev/null
(cd tests/packaging && OVERLAY_STANDIN_DLL=$root/build/windows-test/tests/win/WebView2Loader.dll \
  python3 -B -m unittest -v test_make_release)

echo "== release: deployment constants"
(cd tests/packaging && python3 -B -m unittest -v test_release_constants)

echo "== release: the update channel's document"
cmake --preset linux-test >/dev/null
cmake --build --preset linux-test --target update_acceptance >/dev/null
export OVERLAY_UPDATE_ACCEPTANCE=$root/build/linux-test/tests/packaging/update_acceptance
(cd tests/packaging && python3 -B -m unittest -v test_release_document)

echo "== release: signatures"
[ -n "${OVERLAY_SIGNING_CA:-}" ] || { echo "test-release: OVERLAY_SIGNING_CA is not set" >&2; exit 1; }
export OVERLAY_SIGNING_CA
(cd tests/packaging && python3 -B -m unittest -v test_release_signatures)

echo "== release: the Windows program's imports and resources"
tools/check-windows-program.sh x86_64-w64-mingw32-objdump dist/Quarrystone-VoiceOverlay"$mark".exe

echo "== release: hardened programs, and a package clean by Debian's tools"
tools/check-release-hardening dist build/linux-release/release/harrowmark-voice-overlay.debug

echo "== release: its SPDX document"
tools/check-spdx dist dist/*.spdx.json

echo "== release: Debian package"
(cd tests/packaging && python3 -B -m unittest -v test_debian_package)

echo "== release: the APT repository, from install to upgrade"
[ -n "${OVERLAY_APT_SIGNING_KEY:-}" ] || { echo "test-release: OVERLAY_APT_SIGNING_KEY is not set" >&2; exit 1; }
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
next=${version%.*}.$((${version##*.} + 1))
# The next release's package carries a rotation's next key beside the signing one.
new_key=$root/build/linux-release-next-new-key.asc
rm -f "$new_key"
tests/common/make_openpgp_key.sh "$new_key" "Release Test Next <release-test-next@example.org>"
mkdir -p build/linux-release-next
OVERLAY_APT_NEXT_KEYS=$new_key tools/make-apt-repository --keyring build/linux-release-next/apt-keyring.gpg
apt_url=$(sed -n 's/^OVERLAY_APT_URL:[A-Z]*=//p' build/linux-release/CMakeCache.txt)
cmake --preset linux-release -B build/linux-release-next -DOVERLAY_VERSION="$next" \
  -DOVERLAY_APT_KEYRING="$root/build/linux-release-next/apt-keyring.gpg" -DOVERLAY_APT_URL="$apt_url" >/dev/null
cmake --build build/linux-release-next -j"${JOBS:-$(nproc)}" >/dev/null
rm -rf build/linux-release-next/cpack
(cd build/linux-release-next && cpack -G DEB -B cpack >/dev/null)
(cd tests/packaging && OVERLAY_APT_SIGNING_KEY=$(realpath "$OVERLAY_APT_SIGNING_KEY") OVERLAY_APT_NEW_KEY=$new_key \
  OVERLAY_NEXT_DEB=$root/build/linux-release-next/cpack/harrowmark-voice-overlay_"$next"_amd64.deb \
  python3 -B -m unittest -v test_apt_repository)

echo "== release: the README's player steps, on a minimal Debian 12"
(cd tests/packaging && python3 -B -m unittest -v test_readme_player_steps)

echo "== release: Windows installer and zip"
scratch=$(mktemp -d /tmp/overlay-release-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export OVERLAY_WINE_HOME=$scratch
export OVERLAY_SMOKE_TEMPLATE=$scratch/template
export OVERLAY_SMOKE_PROGRAM=$root/dist/Quarrystone-VoiceOverlay"$mark".exe
export OVERLAY_SMOKE_RUNTIME=$root/build/windows-test/tests/win/WebView2Loader.dll
export OVERLAY_SMOKE_STEAM=$root/build/windows-test/tests/win/steam_api64.dll
export OVERLAY_SMOKE_PROBE=$root/build/windows-test/tests/win/overlay_probe.exe
unshare -n bash -c '
  set -e
  ip link set lo up
  python3 tests/win/harness.py make-template "$OVERLAY_SMOKE_TEMPLATE"
  cd tests/packaging && python3 -B -m unittest -v test_windows_installer'
