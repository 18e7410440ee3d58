#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEEDS_DIR RUNS: fuzzes from a scratch copy of the seeds
# (libFuzzer writes new inputs into its corpus folder) with a fixed seed.
set -euo pipefail
binary=$1 seeds=$2 runs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
exec "$binary" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$work"
