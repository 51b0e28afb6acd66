#!/usr/bin/env bash
# The whole road of a photo through the built program (Release, headless), in one run:
#  1. delay from a 4000 x 3000 JPEG's close to its availability through "/image", one photo a
#     second (PHOTOS, default 100): median and 95th percentile, split into the wait for the pass
#     (close to the pass opening the photo) and the program's conversion (the pass opening it to
#     its converted copy in place), seen with inotify; next to the converter alone
#     (convert-bench) on the same photo, and the 95th percentile over the converter's median;
#  2. a burst of BURST (default 200) such photos copied in at once: photos per second until the
#     last one is served, next to convert-bench converting the same files one after another;
#  3. bench/http.sh against the program: "/image" answered with the 1 x 1 marker and with a
#     converted photo of about 300 KB, 50 concurrent clients, next to nginx, also with 1,000 idle
#     connections held open.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
photos=${PHOTOS:-100}
burst=${BURST:-200}
cache=${VISTREL_BENCH_CACHE:-${TMPDIR:-/tmp}/vistrel-bench}

# The build's packages, ImageMagick for the photos, bc, and what bench/http.sh drives and compares
# against for the "/image" table; quick when all are there.
scripts/install-deps imagemagick bc python3 nginx wrk libjpeg-turbo-progs

cmake --preset bench >/dev/null
cmake --build --preset bench --target vistrel convert-bench -j2 >/dev/null
converter=$root/build/bench/bench/convert/convert-bench

# A photo-like 4000 x 3000 JPEG (the one bench/convert.sh makes, when it is cached).
photo=$cache/jpeg-q92-4000x3000.jpg
if [[ ! -s $photo ]]; then
  mkdir -p "$cache"
  /usr/bin/convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1.5 -attenuate 0.25 \
    +noise Gaussian -quality 92 "$photo.part.jpg" && mv "$photo.part.jpg" "$photo"
fi

# For "/image": a grainier 1440 x 1080 photo, which converts to about 300 KB.
grainy=$cache/grainy-1440x1080.jpg
if [[ ! -s $grainy ]]; then
  mkdir -p "$cache"
  /usr/bin/convert -size 1440x1080 -seed 7 plasma:fractal -attenuate 0.4 +noise Gaussian \
    -quality 95 "$grainy.part.jpg" && mv "$grainy.part.jpg" "$grainy"
fi

work=$(mktemp -d /tmp/vistrel-pipeline.XXXXXX)
chmod 755 "$work"
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/watched" "$work/burst" "$work/staged" "$work/out"
cp build/bench/app/vistrel "$work/program/"
export QT_QPA_PLATFORM=offscreen

start_program() {
  "$work/program/vistrel" 2>>"$work/program.log" &
  program_pid=$!
  for _ in $(seq 100); do
    grep -q "Vistrel已启动" "$work/program.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the program did not start" >&2
  exit 1
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

percentiles() {  # column -> "median p95", whole numbers unless a printf format is given
  sort -g | awk -v f="${1:-%.0f}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    i = int(0.95 * NR + 0.999); if (i < 1) i = 1
    printf f " " f "\n", m, v[i] }'
}

# 1. Delay, one photo a second.
start_program
python3 bench/pipeline.py delay "$work/watched" "$work/program/temp" "$photo" "$photos" >"$work/delay"
read -r d_med d_p95 < <(awk '{ print $1 }' "$work/delay" | percentiles)
read -r w_med w_p95 < <(awk '{ print $2 }' "$work/delay" | percentiles)
read -r v_med v_p95 < <(awk '{ print $3 }' "$work/delay" | percentiles)
# Each photo's road over its own conversion: what the program adds, whatever the machine's pace.
read -r r_med r_p95 < <(awk '$3 > 0 { print $1 / $3 }' "$work/delay" | percentiles %.2f)
for _ in $(seq 9); do "$converter" "$photo" "$work/out"; done | awk -F'\t' '{ print $4 }' >"$work/alone"
rm -f "$work/out"/*
read -r c_med c_p95 < <(percentiles <"$work/alone")
# The same at the program's pace: one photo after a second of idleness (cold caches).
for _ in $(seq 9); do sleep 1; "$converter" "$photo" "$work/out"; done | awk -F'\t' '{ print $4 }' >"$work/paced"
rm -f "$work/out"/*
read -r p_med p_p95 < <(percentiles <"$work/paced")

# 2. Burst.
for i in $(seq -w 1 "$burst"); do ln "$photo" "$work/staged/photo-$i.jpg"; done
python3 bench/pipeline.py burst "$work/burst" "$work/staged" >"$work/burst.result"
read -r b_count b_seconds <"$work/burst.result"
stop_program
rm -rf "$work/burst"
a_began=$(date +%s.%N)
"$converter" "$work/staged"/*.jpg "$work/out" | grep -c converted >"$work/alone.count"
a_seconds=$(echo "$(date +%s.%N) - $a_began" | bc)
rm -rf "$work/out" "$work/staged"

printf '\nWhole road, %d photos of 4000 x 3000 (JPEG q92), one a second (ms)\n' "$photos"
printf '%-44s %8s %8s\n' "" median p95
printf '%-44s %8s %8s\n' "close -> served by /image" "$d_med" "$d_p95"
printf '%-44s %8s %8s\n' "  of it: close -> pass opens it" "$w_med" "$w_p95"
printf '%-44s %8s %8s\n' "  of it: conversion (opened -> in place)" "$v_med" "$v_p95"
printf '%-44s %8s %8s\n' "convert-bench alone, same photo (9 runs)" "$c_med" "$c_p95"
printf '%-44s %8s %8s\n' "convert-bench alone, one a second (9 runs)" "$p_med" "$p_p95"
# The goal's yardstick is the converter's median on the same photo in this run; the program's own
# conversion, one photo a second, shows how much of the rest is the machine rather than the road.
awk -v d="$d_p95" -v c="$c_med" -v v="$v_med" -v p="$p_med" 'BEGIN {
  printf "%-44s %8.2f   (goal <= 1.30)\n", "ratio close -> served p95 / convert-bench", d / c
  printf "%-44s %8.2f\n", "ratio close -> served p95 / the same, paced", d / p
  printf "%-44s %8.2f\n", "ratio close -> served p95 / its conversion", d / v }'
printf '%-44s %8s %8s   (goal p95 <= 1.30)\n' "per photo: close -> served / its conversion" \
  "$r_med" "$r_p95"
printf '\nBurst of %d photos copied in at once\n' "$burst"
awk -v n="$b_count" -v s="$b_seconds" -v a="$(cat "$work/alone.count")" -v as="$a_seconds" 'BEGIN {
  printf "%-44s %8.2f photos/s (%d in %.1f s)\n", "program: copy starts -> last one served", n / s, n, s
  printf "%-44s %8.2f photos/s (%d in %.1f s)\n", "convert-bench alone, one after another", a / as, a, as
  printf "%-44s %8.2f   (goal >= 0.85)\n", "ratio", (n / s) / (a / as) }'

# 3. "/image" over HTTP, through bench/http.sh's nginx and wrk plumbing.
printf '\n"/image" with 50 concurrent clients, next to nginx (keep-alive off)\n'
VISTREL_BIN=$work/program/vistrel \
  VISTREL_PREPARE="python3 $root/bench/pipeline.py prepare $work/watched $grainy" \
  bench/http.sh
