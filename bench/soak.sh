#!/usr/bin/env bash
# A long run of the built program (Release, headless): a photo a second, a client polling "/image"
# and a few hostile clients, for DURATION seconds (default 600). Prints the resident size and descriptors
# at start and end, and the photos written and listed (bench/soak.py says what it does).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${DURATION:-600}

cmake --preset bench >/dev/null
cmake --build --preset bench --target vistrel -j2 >/dev/null

work=$(mktemp -d /tmp/vistrel-soak.XXXXXX)
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/watched"
cp build/bench/app/vistrel "$work/program/"
# A camera-sized photo: 2400 x 1800, converted in a fraction of the second between two photos.
python3 - "$work/photo.jpg" <<'PY'
import subprocess, sys
subprocess.run(["convert", "-size", "2400x1800", "-seed", "7", "plasma:fractal", "-quality", "90",
                sys.argv[1]], check=True)
PY

QT_QPA_PLATFORM=offscreen "$work/program/vistrel" 2>"$work/program.log" &
program_pid=$!
for _ in $(seq 100); do
  grep -q "Vistrel已启动" "$work/program.log" 2>/dev/null && break
  sleep 0.1
done
status=0
python3 bench/soak.py "$program_pid" "$work/watched" "$work/photo.jpg" "$seconds" || status=$?
printf 'program said: %d found, %d converted, %d dropped, %d waits for resources\n' \
  "$(grep -c '发现新图片' "$work/program.log")" "$(grep -c '图片已压缩' "$work/program.log")" \
  "$(grep -c 'Vistrel: dropped' "$work/program.log")" \
  "$(grep -c 'Vistrel: cannot convert' "$work/program.log")"
if ((status != 0)); then
  cp "$work/program.log" /tmp/vistrel-soak-program.log
  echo "the program's standard error is in /tmp/vistrel-soak-program.log"
fi
exit "$status"
