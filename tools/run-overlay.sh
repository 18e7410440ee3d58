#!/usr/bin/env bash
# Builds the Linux program and runs it on the development page.
#
# Installs what is missing, builds the `linux` preset, serves dev/ on a free
# loopback port and starts the overlay with --url= pointing at it. Without a
# display it runs under a virtual one (Xvfb, with a compositor for the
# translucent window and a tray host for the icon) and writes a screenshot.
# Everything started here is stopped, by its PID, when the overlay ends.
#
# The overlay runs in a development profile of its own (settings, web data
# and single-instance socket under build/linux/dev-profile), never in the
# player's own settings, and beside an overlay the player may have running.
#
# JOBS=N builds with N jobs (default: the machine's cores).
# OVERLAY_RUN_SECONDS=N ends the overlay after N seconds (for unattended runs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh
echo "configuring the Linux program (build/linux)"
cmake --preset linux >/dev/null
# A first build takes minutes: its progress shows, its compiler lines don't.
echo "building with $jobs jobs"
cmake --build --preset linux -j"$jobs" --target harrowmark-voice-overlay |
  { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking|Automatic|Built target harrowmark)' || true; }
program=build/linux/src/harrowmark-voice-overlay
[ -x "$program" ] || { echo "run-overlay: the build made no $program" >&2; exit 1; }

profile=$root/build/linux/dev-profile
mkdir -p "$profile/config" "$profile/data" "$profile/cache" "$profile/runtime"
chmod 700 "$profile/runtime"
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache
export XDG_RUNTIME_DIR=$profile/runtime
echo "development profile: $profile (settings: config/Quarrystone/overlay_settings.txt)"

scratch=$(mktemp -d /tmp/overlay-run.XXXXXX)
pids=()
# Asked to end, then, if it is still there after 10 s, made to.
stop() {
  local _
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# Ctrl+C is how a developer ends the run: a normal end. The overlay gets the
# same signal from the terminal and ends the orderly way.
interrupted=
trap 'interrupted=1; [ -z "${overlay:-}" ] || kill -TERM "$overlay" 2>/dev/null || true' INT
trap 'exit 143' TERM

# The helpers run in sessions of their own: Ctrl+C reaches the terminal's
# foreground group, and a display that went first would end the overlay
# before it could save (Xvfb ends on SIGINT whatever its parent ignores).
setsid python3 dev/server.py >"$scratch/server.out" 2>"$scratch/server.log" &
pids+=($!)
for _ in $(seq 100); do
  url=$(head -n 1 "$scratch/server.out" 2>/dev/null || true)
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "${url:-}" ] || { echo "run-overlay: the page server did not start" >&2; cat "$scratch/server.log" >&2; exit 1; }
echo "development page: $url"

headless=
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  exec {fd}<> <(:)
  setsid Xvfb -displayfd "$fd" -screen 0 1280x800x24 -dpi 96 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 10 -u "$fd" number || { echo "run-overlay: Xvfb did not start" >&2; exit 1; }
  exec {fd}>&-
  export DISPLAY=":$number"
  unset XAUTHORITY
  # A translucent window shows black without a compositor; the tray icon
  # needs a host to dock in.
  setsid xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  setsid trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
  pids+=($!)
  # A virtual display has no GPU.
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
  echo "no display: running under Xvfb on $DISPLAY"
fi

# Chromium refuses to start its sandbox as root; only then run without it.
# A normal user keeps the sandbox.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# A second start only shows the running overlay's window and ends.
if python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' \
     "$XDG_RUNTIME_DIR/QuarrystoneVoiceOverlay_SingleInstance" 2>/dev/null; then
  echo "the overlay is already running in the development profile: its window is shown; quit it first to start a new build"
  "$program" --url="$url" || true
  exit 0
fi

"$program" --url="$url" &
overlay=$!
pids+=("$overlay")

if [ -n "$headless" ]; then
  screenshot="$root/build/linux/overlay-screenshot.png"
  # Give the page time to load and ask for its height.
  timeout 20 xdotool search --sync --onlyvisible --name "Harrowmark Voice Overlay" >/dev/null 2>&1 || true
  sleep 4
  if import -window root "$screenshot" 2>/dev/null; then
    echo "screenshot: $screenshot"
  fi
fi

if [ -n "${OVERLAY_RUN_SECONDS:-}" ]; then
  ( sleep "$OVERLAY_RUN_SECONDS"; touch "$scratch/time-up"; kill "$overlay" 2>/dev/null ) &
  pids+=($!)
fi
echo "overlay running (PID $overlay); quit it from its page or its tray menu, or press Ctrl+C"
status=0
# A trapped Ctrl+C interrupts the wait; the overlay is then ending.
while :; do
  wait "$overlay" && status=0 || status=$?
  kill -0 "$overlay" 2>/dev/null || break
  if [ -n "$interrupted" ]; then stop "$overlay"; break; fi
done
# Ended by Ctrl+C or OVERLAY_RUN_SECONDS: the expected end of the run.
if [ -n "$interrupted" ] || [ -e "$scratch/time-up" ]; then status=0; fi
echo "overlay ended with $status"
exit "$status"
