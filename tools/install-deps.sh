#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build, the tests and the run
# command need and this machine lacks, and the npm packages of the page
# checks (not with --release). Idempotent and quiet.
set -euo pipefail
packages=(
  cmake make g++ pkg-config python3 nodejs
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 xvfb x11-utils x11-apps x11-xkb-utils xdotool imagemagick openssl
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev libqt6webenginecore6-bin
  libcurl4-openssl-dev libpulse-dev libx11-dev libxi-dev libxtst-dev libxkbcommon-dev
  xcompmgr trayer openbox pulseaudio pulseaudio-utils dbus python3-dbus python3-gi iproute2 util-linux
  nsis zip file dpkg-dev desktop-file-utils appstream man-db qt6-wayland weston
  osslsigncode
  apt-utils gnupg
  dunst haskell-gtk-sni-tray-utils haskell-status-notifier-item-utils xdg-desktop-portal xtrace xfce4-panel xfconf
  libssl-dev python3-cryptography nginx
  sway wtype
  faketime softhsm2 opensc libengine-pkcs11-openssl mmdebstrap openssh-client
  lintian devscripts binutils
  python3-tk xfwm4 i3-wm kwin-x11 kwin-wayland mutter sway grim foot xwayland x11-xserver-utils
  libkf5globalaccel-bin xdg-desktop-portal-kde kwin-wayland x11-xserver-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3 install -y -qq "${missing[@]}" >/dev/null
fi

# The page checks' own tools (TypeScript), from the npm registry at the
# versions of their lock file, into tests/page/node_modules; again only when
# the lock file has changed since the last install. A release (--release)
# needs none of them.
[ "${1:-}" != --release ] || exit 0
page=$(dirname "$0")/../tests/page
if ! cmp -s "$page/package-lock.json" "$page/node_modules/.installed-lock.json"; then
  if ! command -v npm >/dev/null; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3 install -y -qq npm >/dev/null
  fi
  echo "installing the page checks' npm packages (tests/page)"
  # The registry's name has been seen failing to resolve for a minute: a
  # fresh machine's set-up tries three times before it gives up.
  for try in 1 2 3; do
    (cd "$page" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) && break
    [ "$try" = 3 ] && exit 1
    echo "npm ci failed; trying again in 20 s"
    sleep 20
  done
  cp "$page/package-lock.json" "$page/node_modules/.installed-lock.json"
fi
