#!/usr/bin/env bash
# The benchmarks (bench/README.md): builds the Linux and the Windows programs
# as the tests do, then prints one table, each figure beside its floor. Extra
# arguments go to bench/run.py (--quick: few samples).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# The test presets: loopback addresses only, so nothing leaves the machine.
for preset in linux-test windows-test; do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs" >/dev/null
done

export OVERLAY_WINE_HOME
OVERLAY_WINE_HOME=$(mktemp -d /tmp/overlay-bench-wine.XXXXXX)
trap 'rm -rf "$OVERLAY_WINE_HOME"' EXIT
echo "== benchmarks (several minutes; the table is also written to build/bench/)"
python3 -B bench/run.py --out build/bench "$@"
