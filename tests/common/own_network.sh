#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that tests serving on fixed addresses (127.0.0.2-4 port 443) never meet
# another run's servers. Its own mount namespace as well, so a test may
# mount over its own folders. Needs root (CI is root).
# Usage: own_network.sh COMMAND [ARGUMENT...]
set -euo pipefail
exec unshare --net --mount -- sh -c 'ip link set lo up && exec "$@"' own_network "$@"
