#!/usr/bin/env bash
# Connection floods against the built program (Release, headless, no settings): COUNT (default
# 3,000) connections that each send every kept header at full length and stay silent, the resident
# size before, at the peak, with them open and after they closed; then the time until a client
# that never reads a large photo is closed (bench/connections.py says what it does).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${COUNT:-3000}

scripts/install-deps python3
cmake --preset bench >/dev/null
cmake --build --preset bench --target vistrel -j2 >/dev/null

work=$(mktemp -d /tmp/vistrel-connections.XXXXXX)
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/watched"
cp build/bench/app/vistrel "$work/program/"
# The clients' own descriptors: one per connection.
ulimit -n "$(ulimit -Hn)"

# A port of its own, so that a program or test on the default port does not get in the way.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
QT_QPA_PLATFORM=offscreen "$work/program/vistrel" --port "$port" 2>"$work/program.log" &
program_pid=$!
for _ in $(seq 100); do
  grep -q "Vistrel已启动" "$work/program.log" 2>/dev/null && break
  sleep 0.1
done
python3 bench/connections.py "$program_pid" "$port" "$work/watched" "$count"
