#!/usr/bin/env bash
# Builds every release artifact into dist/: Quarrystone-VoiceOverlay.exe (what
# the self-update downloads), the Windows installer and zip, the Debian
# package, the update channel's overlay_version.json for that executable, and
# apt/, the signed APT repository of the Debian package.
#
#   WEBVIEW2_LOADER=path/WebView2Loader.dll  the web view loader to ship (from the WebView2 SDK)
#   STEAM_API=path/steam_api64.dll           the Steam client library to ship (Steamworks SDK)
#   TEST=1                                   a test release: our stand-ins for the two above where
#                                            they are not given; every Windows file says "test"
#   PREVIOUS_VERSION=1.4.1                   the publisher refuses a version not newer than this
#   JOBS=N                                   parallel build jobs (default: the machine's cores)
#   OVERLAY_DIRECTORY_HOST=... etc.          the deployment's hosts (default: the .example ones)
#   OVERLAY_APPSTREAM_ID, OVERLAY_PACKAGE_MAINTAINER  the Debian package's publisher
#   OVERLAY_SIGNING_PFX, OVERLAY_SIGNING_PASSWORD    the code-signing certificate (PKCS#12) and its
#                                            password: the program, its uninstaller and installer
#                                            are signed (tools/sign-windows-binary); never printed
#   OVERLAY_SIGNING_PKCS11_MODULE, _PKCS11_KEY, _PKCS11_CERT or _CERTIFICATES, OVERLAY_SIGNING_PIN
#                                            or the key on a token (tools/sign-windows-binary)
#   OVERLAY_SIGNING_TIMESTAMP_URL            an RFC 3161 time-stamping service for the signatures
#   OVERLAY_APT_SIGNING_KEY                  the APT repository's secret key (armoured OpenPGP file;
#                                            OVERLAY_APT_SIGNING_PASSPHRASE if it has one)
#   OVERLAY_APT_URL                          where players fetch the repository (default
#                                            https://COMMUNITY_SITE_HOST/downloads/apt/)
#   OVERLAY_APT_NEXT_KEYS                    public key files the package's keyring carries beside
#                                            the signing key's (a rotation's next key)
#   OVERLAY_APT_VALID_DAYS                   how long the repository's Release is valid (default 30)
#   OVERLAY_UPDATE_PUBLIC_KEYS="04... 04..." the publishers' public keys the program checks updates with
#   OVERLAY_UPDATE_SIGNING_KEYS="a.pem b.pem" private keys to sign the update document with (never in
#                                            the tree): every key a build in players' hands trusts
#   OVERLAY_UPDATE_PUBLIC_KEY, OVERLAY_UPDATE_SIGNING_KEY  one more of each (the single key of earlier releases)
#   UNSIGNED_UPDATES=1                       a player's release without update keys: its players would
#                                            trust the community server alone, so only when asked
#
# Every deployment setting is given to each configure, or its cached value
# dropped, so nothing comes from an earlier run. A test release signs its
# update document with this tree's test key (build/test-release-keys) only.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

fail() { echo "make-release: $*" >&2; exit 1; }
# The files' modes are the same whatever the caller's umask.
umask 022
# The one time in every file of the release: the commit's, unless given.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH: give the release's time (seconds since 1970) outside a git checkout"

case "${TEST:-}" in
  "" | 0) test_release= ;;
  1) test_release=1 ;;
  *) fail "TEST=1 asks for a test release; TEST=${TEST} is not understood" ;;
esac

# The vendors' libraries: real x64 DLLs, never one of our stand-ins (they
# export OverlayTestStandIn). A player's release needs both.
problems=()
vendor_library() {  # VARIABLE FILE WHERE-A-MAINTAINER-GETS-IT
  local variable=$1 name=$2 where=$3 path=${!1:-} headers
  if [ -z "$path" ]; then
    [ -n "$test_release" ] || problems+=("$variable is not given: $name comes with $where.")
    return 0
  fi
  path=$(cd "$here" && realpath -e -- "$path" 2>/dev/null) || { problems+=("$variable=${!1}: no such file ($name comes with $where)."); return 0; }
  # objdump lists the DLL flag among the header's characteristics.
  if ! headers=$(x86_64-w64-mingw32-objdump -p "$path" 2>/dev/null) || ! grep -q 'file format pei-x86-64' <<<"$headers" ||
     ! grep -Eq '^[[:space:]]+DLL$' <<<"$headers"; then
    problems+=("$variable=${!1}: not a 64-bit Windows DLL ($name comes with $where).")
  elif grep -q 'OverlayTestStandIn' <<<"$headers"; then
    problems+=("$variable=${!1}: that is this project's test stand-in, not the vendor's $name ($where).")
  fi
  printf -v "$variable" '%s' "$path"
}
vendor_library WEBVIEW2_LOADER WebView2Loader.dll \
  "Microsoft's WebView2 SDK (the NuGet package Microsoft.Web.WebView2, file build/native/x64/WebView2Loader.dll)"
vendor_library STEAM_API steam_api64.dll \
  "Valve's Steamworks SDK (file redistributable_bin/win64/steam_api64.dll)"
update_keys=${OVERLAY_UPDATE_PUBLIC_KEY:-}${OVERLAY_UPDATE_PUBLIC_KEYS:-}${OVERLAY_UPDATE_SIGNING_KEY:-}${OVERLAY_UPDATE_SIGNING_KEYS:-}
case "${UNSIGNED_UPDATES:-}" in
  "" | 0) unsigned_updates= ;;
  1) unsigned_updates=1 ;;
  *) unsigned_updates=
     problems+=("UNSIGNED_UPDATES=1 asks for a release without update keys; UNSIGNED_UPDATES=${UNSIGNED_UPDATES} is not understood.") ;;
esac
if [ -n "$test_release" ] && [ -n "$update_keys" ]; then
  problems+=("a test release signs its update document with this tree's test key only: unset OVERLAY_UPDATE_PUBLIC_KEY(S) and OVERLAY_UPDATE_SIGNING_KEY(S).")
elif [ -z "$test_release" ] && [ -z "$update_keys" ] && [ -z "$unsigned_updates" ]; then
  problems+=("no update key is given (OVERLAY_UPDATE_PUBLIC_KEYS and OVERLAY_UPDATE_SIGNING_KEYS, README: Signed updates): its players would take any document the community server sends. UNSIGNED_UPDATES=1 makes such a release all the same.")
fi
if [ -z "$test_release" ] && [ -n "${OVERLAY_UPDATE_PUBLIC_KEYS:-}${OVERLAY_UPDATE_PUBLIC_KEY:-}" ] &&
   [ -z "${OVERLAY_UPDATE_SIGNING_KEYS:-}${OVERLAY_UPDATE_SIGNING_KEY:-}" ]; then
  problems+=("OVERLAY_UPDATE_PUBLIC_KEYS is set but OVERLAY_UPDATE_SIGNING_KEYS names no private key: players would refuse the update document.")
fi
if [ ${#problems[@]} -gt 0 ]; then
  {
    echo "make-release: a player's release ships the vendors' libraries and signed updates, and:"
    printf '  %s\n' "${problems[@]}"
    echo "Give each as VARIABLE=path (make release WEBVIEW2_LOADER=... STEAM_API=...), or build a test"
    echo "release, which carries our stand-ins and is not for players: make release TEST=1"
  } >&2
  exit 1
fi

if [ -n "${OVERLAY_SIGNING_PFX:-}" ]; then
  OVERLAY_SIGNING_PFX=$(cd "$here" && realpath -e -- "$OVERLAY_SIGNING_PFX" 2>/dev/null) ||
    fail "OVERLAY_SIGNING_PFX=${OVERLAY_SIGNING_PFX}: no such file"
  export OVERLAY_SIGNING_PFX
elif [ -z "${OVERLAY_SIGNING_PKCS11_MODULE:-}" ]; then
  echo "make-release: no OVERLAY_SIGNING_PFX or OVERLAY_SIGNING_PKCS11_MODULE: the Windows program and installer are not signed, and Windows warns players about them" >&2
fi
for name in OVERLAY_SIGNING_PKCS11_MODULE OVERLAY_SIGNING_CERTIFICATES; do
  if [ -n "${!name:-}" ]; then
    path=$(cd "$here" && realpath -e -- "${!name}" 2>/dev/null) || fail "$name=${!name}: no such file"
    export "$name=$path"
  fi
done

if [ -n "${OVERLAY_APT_SIGNING_KEY:-}" ]; then
  OVERLAY_APT_SIGNING_KEY=$(cd "$here" && realpath -e -- "$OVERLAY_APT_SIGNING_KEY" 2>/dev/null) ||
    fail "OVERLAY_APT_SIGNING_KEY=${OVERLAY_APT_SIGNING_KEY}: no such file"
  export OVERLAY_APT_SIGNING_KEY
  next_keys=()
  for next in ${OVERLAY_APT_NEXT_KEYS:-}; do
    path=$(cd "$here" && realpath -e -- "$next" 2>/dev/null) || fail "OVERLAY_APT_NEXT_KEYS: $next: no such file"
    next_keys+=("$path")
  done
  export OVERLAY_APT_NEXT_KEYS="${next_keys[*]}"
  export OVERLAY_APT_URL=${OVERLAY_APT_URL:-https://${OVERLAY_COMMUNITY_SITE_HOST:-harrowmark.example}/downloads/apt/}
fi

# The tree's own update key, made once: a test release never carries a player's key.
if [ -n "$test_release" ]; then
  OVERLAY_UPDATE_SIGNING_KEY=$PWD/build/test-release-keys/update-signing.pem
  mkdir -p "${OVERLAY_UPDATE_SIGNING_KEY%/*}"
  OVERLAY_UPDATE_PUBLIC_KEY=$(python3 tests/common/update_signing.py make-key "$OVERLAY_UPDATE_SIGNING_KEY")
  chmod 0600 "$OVERLAY_UPDATE_SIGNING_KEY"
  export OVERLAY_UPDATE_SIGNING_KEY OVERLAY_UPDATE_PUBLIC_KEY
fi

deployment=()
update_public_keys=$(echo ${OVERLAY_UPDATE_PUBLIC_KEYS:-} ${OVERLAY_UPDATE_PUBLIC_KEY:-})
for name in OVERLAY_DIRECTORY_HOST OVERLAY_COMMUNITY_SITE_HOST OVERLAY_STEAM_COMMUNITY_ROOT_URL OVERLAY_WEBVIEW2_DOWNLOAD_URL OVERLAY_UPDATE_PUBLIC_KEYS OVERLAY_UPDATE_PUBLIC_KEY; do
  [ -n "${!name:-}" ] && deployment+=("-D$name=${!name}")
done
# What this run does not give is dropped from the build folders' caches (the
# defaults apply), and the version is the project's: nothing comes from a run before.
deployment+=(-DOVERLAY_VERSION=)
[ -z "${OVERLAY_WEBVIEW2_SDK_DIR:-}" ] || deployment+=("-DOVERLAY_WEBVIEW2_SDK_DIR=$OVERLAY_WEBVIEW2_SDK_DIR")
for name in OVERLAY_DIRECTORY_HOST OVERLAY_COMMUNITY_SITE_HOST OVERLAY_STEAM_COMMUNITY_ROOT_URL OVERLAY_WEBVIEW2_DOWNLOAD_URL \
            OVERLAY_UPDATE_PUBLIC_KEY OVERLAY_UPDATE_PUBLIC_KEYS OVERLAY_WEBVIEW2_SDK_DIR; do
  [ -n "${!name:-}" ] || deployment+=("-U$name")
done
publisher=(-UOVERLAY_APPSTREAM_ID -UOVERLAY_PACKAGE_MAINTAINER)  # the defaults unless given now
for name in OVERLAY_APPSTREAM_ID OVERLAY_PACKAGE_MAINTAINER; do
  [ -n "${!name:-}" ] && publisher+=("-D$name=${!name}")
done
windows=("${deployment[@]}" "-DOVERLAY_WEBVIEW2_LOADER=${WEBVIEW2_LOADER:-}" "-DOVERLAY_STEAM_API=${STEAM_API:-}"
         "-DOVERLAY_TEST_RELEASE=${test_release:-0}")

echo "== Windows release${test_release:+ (test)}"
cmake --preset windows-release "${windows[@]}" >/dev/null
# The player's copies and packages are made afresh each time.
rm -rf build/windows-release/release/*
cmake --build --preset windows-release -j"$jobs" >/dev/null
echo "== Linux release"
# The package carries the repository's keyring and stanza (none without a repository).
apt_trust=(-DOVERLAY_APT_KEYRING= -DOVERLAY_APT_URL=)
if [ -n "${OVERLAY_APT_SIGNING_KEY:-}" ]; then
  mkdir -p build/linux-release
  tools/make-apt-repository --keyring build/linux-release/apt-keyring.gpg
  apt_trust=("-DOVERLAY_APT_KEYRING=$PWD/build/linux-release/apt-keyring.gpg" "-DOVERLAY_APT_URL=$OVERLAY_APT_URL")
fi
cmake --preset linux-release "${deployment[@]}" "${publisher[@]}" "${apt_trust[@]}" >/dev/null
cmake --build --preset linux-release -j"$jobs" >/dev/null
rm -rf build/linux-release/cpack
(cd build/linux-release && cpack -G DEB -B cpack >/dev/null)

# A test release's Windows files are named so: none of them can be taken for
# the update channel's files or a player's package.
mark=${test_release:+-test}
release=build/windows-release/release
rm -rf dist
mkdir dist
cp "$release"/Quarrystone-VoiceOverlay.exe dist/Quarrystone-VoiceOverlay"$mark".exe
cp "$release"/Quarrystone-VoiceOverlay-"$version$mark"-setup.exe \
   "$release"/Quarrystone-VoiceOverlay-"$version$mark"-windows.zip \
   build/linux-release/cpack/*.deb dist/
tools/publish-release "$release"/Quarrystone-VoiceOverlay.exe --version "$version" \
  --output dist/overlay_version"$mark".json ${PREVIOUS_VERSION:+--newer-than "$PREVIOUS_VERSION"} \
  ${update_public_keys:+--public-key "$update_public_keys"}
if [ -n "${OVERLAY_APT_SIGNING_KEY:-}" ]; then
  tools/make-apt-repository dist/apt dist/*.deb
else
  echo "make-release: no OVERLAY_APT_SIGNING_KEY: no APT repository, so Linux players can't update through apt" >&2
fi
# What the release ships, each file with its digest and the third-party code it holds.
tools/make-spdx dist build/windows-release/stage dist/harrowmark-voice-overlay-"$version$mark".spdx.json
[ -z "$test_release" ] || echo "make-release: a TEST release: its Windows files carry our stand-ins and are not for players" >&2
ls -l dist ${OVERLAY_APT_SIGNING_KEY:+dist/apt}
