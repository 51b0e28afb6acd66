#!/usr/bin/env bash
# A long run of the built program (Release, headless): a photo a second, a client polling "/image"
# and a few hostile clients, for DURATION seconds (default 600). Prints the resident size and descriptors
# at start and end, and the photos written and listed (bench/soak.py says what it does).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/program.sh
seconds=${DURATION:-600}

build_program
make_work soak
mkdir -p "$work/watched"
# A camera-sized photo: 2400 x 1800, converted in a fraction of the second between two photos.
python3 - "$work/photo.jpg" <<'PY'
import subprocess, sys
subprocess.run(["convert", "-size", "2400x1800", "-seed", "7", "plasma:fractal", "-quality", "90",
                sys.argv[1]], check=True)
PY

start_program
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
