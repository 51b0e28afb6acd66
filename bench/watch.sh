#!/usr/bin/env bash
# Builds the watcher benchmark in Release mode and prints its table: Start on a tree of 10,000
# folders, and the delay from a file's creation to its notification on the owner's thread.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_BENCH=ON \
  -DVISTREL_TESTS=OFF -DVISTREL_FUZZ=OFF -DVISTREL_SANITIZE=OFF -DVISTREL_TSAN=OFF \
  -DVISTREL_BUILD_APP=OFF >/dev/null
cmake --build build/bench --target watch_bench >/dev/null
exec build/bench/bench/watch/watch_bench "$@"
