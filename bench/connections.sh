#!/usr/bin/env bash
# Connection floods against the built program (Release, headless, no settings): COUNT (default
# 3,000) connections that each send every kept header at full length and stay silent, the resident
# size before, at the peak, with them open and after they closed; then the time until a client
# that never reads a large photo is closed (bench/connections.py says what it does).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/program.sh
count=${COUNT:-3000}

scripts/install-deps python3
build_program
make_work connections
mkdir -p "$work/watched"
# The clients' own descriptors: one per connection.
ulimit -n "$(ulimit -Hn)"

# A port of its own, so that a program or test on the default port does not get in the way.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_program --port "$port"
python3 bench/connections.py "$program_pid" "$port" "$work/watched" "$count"
