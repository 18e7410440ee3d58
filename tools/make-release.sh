#!/usr/bin/env bash
# Builds every release artifact into dist/: Quarrystone-VoiceOverlay.exe (what
# the self-update downloads), the Windows installer and zip, the Debian
# package and the update channel's overlay_version.json for that executable.
#
#   WEBVIEW2_LOADER=path/WebView2Loader.dll  the web view loader to ship (from the WebView2 SDK);
#                                            without it the Windows packages carry the stand-in
#   STEAM_API=path/steam_api64.dll           the Steam client library to ship (Steamworks SDK)
#   PREVIOUS_VERSION=1.4.1                   the publisher refuses a version not newer than this
#   JOBS=N                                   parallel build jobs (default: the machine's cores)
#   OVERLAY_DIRECTORY_HOST=... etc.          the deployment's hosts (default: the .example ones)
#   OVERLAY_UPDATE_PUBLIC_KEY=04...          the publisher's public key the program checks updates with
#   OVERLAY_UPDATE_SIGNING_KEY=path/key.pem  its private half, to sign the update document (never in the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

deployment=()
if [ -n "${OVERLAY_UPDATE_PUBLIC_KEY:-}" ] && [ -z "${OVERLAY_UPDATE_SIGNING_KEY:-}" ]; then
  echo "make-release: OVERLAY_UPDATE_PUBLIC_KEY is set but OVERLAY_UPDATE_SIGNING_KEY names no private key: players would refuse the update document" >&2
  exit 1
fi
for name in OVERLAY_DIRECTORY_HOST OVERLAY_COMMUNITY_SITE_HOST OVERLAY_STEAM_COMMUNITY_ROOT_URL OVERLAY_WEBVIEW2_DOWNLOAD_URL OVERLAY_UPDATE_PUBLIC_KEY; do
  [ -n "${!name:-}" ] && deployment+=("-D$name=${!name}")
done
windows=("${deployment[@]}" "-DOVERLAY_WEBVIEW2_LOADER=${WEBVIEW2_LOADER:-}" "-DOVERLAY_STEAM_API=${STEAM_API:-}")

echo "== Windows release"
cmake --preset windows-release "${windows[@]}" >/dev/null
cmake --build --preset windows-release -j"$jobs" >/dev/null
echo "== Linux release"
cmake --preset linux-release "${deployment[@]}" >/dev/null
cmake --build --preset linux-release -j"$jobs" >/dev/null
(cd build/linux-release && cpack -G DEB -B cpack >/dev/null)

rm -rf dist
mkdir dist
cp build/windows-release/release/Quarrystone-VoiceOverlay.exe \
   build/windows-release/release/Quarrystone-VoiceOverlay-"$version"-setup.exe \
   build/windows-release/release/Quarrystone-VoiceOverlay-"$version"-windows.zip \
   build/linux-release/cpack/*.deb dist/
tools/publish-release dist/Quarrystone-VoiceOverlay.exe --version "$version" --output dist/overlay_version.json \
  ${PREVIOUS_VERSION:+--newer-than "$PREVIOUS_VERSION"} ${OVERLAY_UPDATE_PUBLIC_KEY:+--public-key "$OVERLAY_UPDATE_PUBLIC_KEY"}
[ -n "${WEBVIEW2_LOADER:-}" ] || echo "make-release: no WEBVIEW2_LOADER given: the Windows packages carry the test stand-in, not for players" >&2
ls -l dist
