#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that tests serving on fixed addresses (127.0.0.2-4 port 443) never meet
# another run's servers. Its own mount namespace as well, so a test may
# mount over its own folders. Needs root (CI is root).
#
# X servers need care here: an abstract socket belongs to the network
# namespace, so every X server started inside takes display :0, and would
# replace the socket file and the lock file of whatever :0 runs outside. The
# socket folder is therefore a private one, and start_xvfb (xdisplay.py)
# leaves the shared lock files alone.
# Usage: own_network.sh COMMAND [ARGUMENT...]
set -euo pipefail
mkdir -p -m 1777 /tmp/.X11-unix
export OVERLAY_PRIVATE_DISPLAYS=1
exec unshare --net --mount -- sh -c \
  'ip link set lo up && mount -t tmpfs -o mode=1777 own-x11 /tmp/.X11-unix && exec "$@"' own_network "$@"
