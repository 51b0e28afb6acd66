#!/usr/bin/env bash
# Builds the watcher benchmark in Release mode and prints its table: Start on a tree of 10,000
# folders, and the delay from a file's creation to its notification on the owner's thread.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
cmake --preset bench >/dev/null
cmake --build --preset bench --target watch_bench >/dev/null
exec build/bench/bench/watch/watch_bench "$@"
