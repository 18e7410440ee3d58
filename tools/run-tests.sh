#!/usr/bin/env bash
# The test presets name loopback addresses only (CMakePresets.json), so no
# test ever resolves a name or sends a packet off this machine; they build in
# folders of their own, apart from the development and release builds.
#
# Every test of the project: the unit suite natively, under ASan and UBSan and
# under Wine; the fuzzers; and the programs' own suites. Exits non-zero on
# any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

run_preset() {
  local preset=$1; shift
  echo "== $preset"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j"$jobs" >/dev/null
  ctest --preset "$preset" -j"$jobs"
}

# A fresh Wine prefix for this run.
export OVERLAY_WINE_HOME
OVERLAY_WINE_HOME=$(mktemp -d /tmp/overlay-wine.XXXXXX)
trap 'rm -rf "$OVERLAY_WINE_HOME"' EXIT

run_preset linux-test
run_preset linux-asan
run_preset fuzz
run_preset windows-test

# Every release artifact, built as `make release` builds it, then tested (the
# Debian package is installed and removed again). A test release: the
# vendors' libraries can't be had here, and a player's release needs them.
echo "== release"
# Signed with a throwaway certificate of a throwaway CA; the publisher's names
# differ from the defaults, to show they reach the package.
signing=$OVERLAY_WINE_HOME/signing
tests/common/make_signing_certificate.sh "$signing" "release test $$"
tests/common/make_openpgp_key.sh "$signing/apt-key.asc" "Release Test <release-test@example.org>"
TEST=1 OVERLAY_SIGNING_PFX=$signing/signer.p12 OVERLAY_SIGNING_PASSWORD="release test $$" \
  OVERLAY_APT_SIGNING_KEY=$signing/apt-key.asc \
  OVERLAY_APPSTREAM_ID=org.example.ReleaseTest.VoiceOverlay \
  OVERLAY_PACKAGE_MAINTAINER="Release Test <release-test@example.org>" tools/make-release.sh >/dev/null
cp -a dist "$OVERLAY_WINE_HOME/release"  # as made: the tests below add to its APT repository
TEST=1 OVERLAY_SIGNING_CA=$signing/ca.pem OVERLAY_APT_SIGNING_KEY=$signing/apt-key.asc tools/test-release.sh

# The same commit built again, minutes later, as somebody else would: from a
# copy of the tree under another folder name, with another host name, umask
# and time zone, the time taken from the commit, signed with the same
# certificate and key. Every file of the release must be the same.
echo "== release: rebuilt elsewhere, the same files"
rebuild=$OVERLAY_WINE_HOME/rebuilt-elsewhere
mkdir "$rebuild"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$rebuild"
# A test release's update key is the tree's own, made at its first release: an
# input of the build, like the signing certificate, so the rebuild takes it too.
mkdir -p "$rebuild/build" && cp -a build/test-release-keys "$rebuild/build/"
epoch=$(git log -1 --format=%ct)
(cd "$rebuild" && umask 0002 && TZ=Pacific/Auckland SOURCE_DATE_EPOCH=$epoch TEST=1 \
  OVERLAY_SIGNING_PFX=$signing/signer.p12 OVERLAY_SIGNING_PASSWORD="release test $$" \
  OVERLAY_APT_SIGNING_KEY=$signing/apt-key.asc \
  OVERLAY_APPSTREAM_ID=org.example.ReleaseTest.VoiceOverlay \
  OVERLAY_PACKAGE_MAINTAINER="Release Test <release-test@example.org>" \
  unshare -u sh -c 'hostname rebuild-host && exec tools/make-release.sh' >/dev/null)
# The README's command, as a player runs it with the release in ~/release.
(export HOME=$OVERLAY_WINE_HOME && cd "$rebuild" && tools/check-release-reproducible dist ~/release)
