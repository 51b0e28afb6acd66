#!/usr/bin/env bash
# The whole road of a photo through the built program (Release, headless), in one run:
#  1. delay from a 4000 x 3000 JPEG's close to its availability through "/image", one photo a
#     second (PHOTOS, default 100): median and 95th percentile, split into the wait for the pass
#     (close to the pass opening the photo) and the program's conversion (the pass opening it to
#     its converted copy in place), seen with inotify; next to the converter alone
#     (convert-bench) on the same photo, and the 95th percentile over the converter's median;
#  2. a burst of BURST (default 200) such photos copied in at once while a client asks "/image"
#     for the next index every 5 ms: photos per second until the last one is served, next to
#     convert-bench converting the same files one after another, the latency of those requests
#     (p50, p99) and the program's peak resident size;
#  with VISTREL_BASELINE naming another build of the program (an earlier commit's), 1. and 2. run
#  for it too, in the same run, and the table shows it as "today" beside this build's "now";
#  3. bench/http.sh against the program: "/image" answered with the 1 x 1 marker and with a
#     converted photo of about 300 KB, 50 concurrent clients, next to nginx, also with 1,000 idle
#     connections held open.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/program.sh
photos=${PHOTOS:-100}
burst=${BURST:-200}
cache=${VISTREL_BENCH_CACHE:-${TMPDIR:-/tmp}/vistrel-bench}

# The build's packages, ImageMagick for the photos, bc, and what bench/http.sh drives and compares
# against for the "/image" table; quick when all are there.
scripts/install-deps imagemagick bc python3 nginx wrk libjpeg-turbo-progs

build_program convert-bench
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

make_work pipeline
chmod 755 "$work"
mkdir -p "$work/staged" "$work/out"
cp "$work/program/vistrel" "$work/vistrel"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
export QT_QPA_PLATFORM=offscreen

percentiles() {  # column -> "median p95", whole numbers unless a printf format is given
  sort -g | awk -v f="${1:-%.0f}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    i = int(0.95 * NR + 0.999); if (i < 1) i = 1
    printf f " " f "\n", m, v[i] }'
}

# 1. and 2. for one build of the program: its results go to $work/$tag.*.
road() {
  local binary=$1 tag=$2
  rm -rf "$work/program" "$work/watched" "$work/burst"
  mkdir -p "$work/program" "$work/watched" "$work/burst"
  cp "$binary" "$work/program/vistrel"
  start_program
  # 1. Delay, one photo a second.
  python3 bench/pipeline.py delay "$work/watched" "$work/program/temp" "$photo" "$photos" \
    >"$work/$tag.delay"
  # 2. Burst, with a client asking for the next photo every 5 ms.
  python3 bench/pipeline.py burst "$work/burst" "$work/staged" >"$work/$tag.burst"
  # The program's peak resident size over its life, the burst included.
  awk '/^VmHWM:/ { print $2 }' "/proc/$program_pid/status" >"$work/$tag.peak"
  stop_program
}

for i in $(seq -w 1 "$burst"); do ln "$photo" "$work/staged/photo-$i.jpg"; done
road "$work/vistrel" now
# Today's figures beside them, from a build of the program before this one, when one is given.
if [[ -n ${VISTREL_BASELINE:-} ]]; then
  road "$VISTREL_BASELINE" today
  cp "$work/vistrel" "$work/program/vistrel"
fi

for _ in $(seq 9); do "$converter" "$photo" "$work/out"; done | awk -F'\t' '{ print $4 }' >"$work/alone"
rm -f "$work/out"/*
read -r c_med c_p95 < <(percentiles <"$work/alone")
# The same at the program's pace: one photo after a second of idleness (cold caches).
for _ in $(seq 9); do sleep 1; "$converter" "$photo" "$work/out"; done | awk -F'\t' '{ print $4 }' >"$work/paced"
rm -f "$work/out"/*
read -r p_med p_p95 < <(percentiles <"$work/paced")
a_began=$(date +%s.%N)
"$converter" "$work/staged"/*.jpg "$work/out" | grep -c converted >"$work/alone.count"
a_seconds=$(echo "$(date +%s.%N) - $a_began" | bc)
rm -f "$work/out"/*
# What the machine gives several conversions at once right now (other work on a shared machine,
# and the scheduler's share per session, may leave less than one core each): the same files split
# over one convert-bench per core, all at once.
cores=$(nproc)
mapfile -t staged < <(ls "$work/staged"/*.jpg)
m_began=$(date +%s.%N)
pids=()
for ((core = 0; core < cores; core++)); do
  share=()
  for ((i = core; i < ${#staged[@]}; i += cores)); do share+=("${staged[$i]}"); done
  mkdir -p "$work/out/$core"
  "$converter" "${share[@]}" "$work/out/$core" >/dev/null &
  pids+=($!)
done
wait "${pids[@]}"
m_seconds=$(echo "$(date +%s.%N) - $m_began" | bc)
rm -rf "$work/out" "$work/staged"

# One column of the tables for a build: "now", and "today" when a baseline was measured.
tags=(now)
[[ -s $work/today.burst ]] && tags=(today now)
column() {  # tag -> the figures of the tables below, one a line
  local tag=$1 d_med d_p95 w_med w_p95 v_med v_p95 r_med r_p95 b_count b_seconds l_p50 l_p99 l_n
  read -r d_med d_p95 < <(awk '{ print $1 }' "$work/$tag.delay" | percentiles)
  read -r w_med w_p95 < <(awk '{ print $2 }' "$work/$tag.delay" | percentiles)
  read -r v_med v_p95 < <(awk '{ print $3 }' "$work/$tag.delay" | percentiles)
  # Each photo's road over its own conversion: what the program adds, whatever the machine's pace.
  read -r r_med r_p95 < <(awk '$3 > 0 { print $1 / $3 }' "$work/$tag.delay" | percentiles %.2f)
  read -r b_count b_seconds l_p50 l_p99 l_n <"$work/$tag.burst"
  awk -v d_med="$d_med" -v d_p95="$d_p95" -v w_med="$w_med" -v w_p95="$w_p95" -v v_med="$v_med" \
    -v v_p95="$v_p95" -v r_med="$r_med" -v r_p95="$r_p95" -v c="$c_med" -v p="$p_med" \
    -v n="$b_count" -v s="$b_seconds" -v a="$(cat "$work/alone.count")" -v as="$a_seconds" \
    -v l50="$l_p50" -v l99="$l_p99" -v ln="$l_n" -v peak="$(cat "$work/$tag.peak")" 'BEGIN {
    print d_med; print d_p95; print w_med; print w_p95; print v_med; print v_p95
    printf "%.2f\n%.2f\n%.2f\n", d_p95 / c, d_p95 / p, d_p95 / v_med
    print r_med; print r_p95
    printf "%.2f\n%.1f\n%.2f\n", n / s, s, (n / s) / (a / as)
    print l50; print l99; print ln; printf "%.0f\n", peak / 1024 }'
}
for tag in "${tags[@]}"; do column "$tag" >"$work/$tag.column"; done
labels=(
  "close -> served by /image, median"
  "close -> served by /image, p95"
  "  of it: close -> pass opens it, median"
  "  of it: close -> pass opens it, p95"
  "  of it: conversion (opened -> in place), median"
  "  of it: conversion (opened -> in place), p95"
  "ratio close -> served p95 / convert-bench"
  "ratio close -> served p95 / the same, paced"
  "ratio close -> served p95 / its conversion"
  "per photo: close -> served / its conversion, median"
  "per photo: close -> served / its conversion, p95"
  "burst: photos/s, copy starts -> last one served"
  "burst: seconds"
  "burst: ratio to convert-bench one after another"
  "burst: /image latency p50 (ms)"
  "burst: /image latency p99 (ms)"
  "burst: /image requests"
  "program's peak resident size (MB)"
)
goals=("" "" "" "" "" "" "<= 1.30" "" "" "" "<= 1.30" "" "" ">= 1.80" "" "<= 10" "" "")

printf '\nWhole road, %d photos of 4000 x 3000 (JPEG q92), one a second (ms), and a burst of %d\n' \
  "$photos" "$burst"
printf 'copied in at once while a client asks "/image" for the next index every 5 ms; load average\n'
printf 'before: %s\n' "$load_before"
header=$(printf '%-52s' "")
for tag in "${tags[@]}"; do header+=$(printf ' %9s' "$tag"); done
printf '%s %s\n' "$header" "goal"
for i in "${!labels[@]}"; do
  line=$(printf '%-52s' "${labels[$i]}")
  for tag in "${tags[@]}"; do line+=$(printf ' %9s' "$(sed -n "$((i + 1))p" "$work/$tag.column")"); done
  printf '%s %s\n' "$line" "${goals[$i]}"
done
printf '%-52s %9s %9s\n' "convert-bench alone, same photo (9 runs), ms" "$c_med" "p95 $c_p95"
printf '%-52s %9s %9s\n' "convert-bench alone, one a second (9 runs), ms" "$p_med" "p95 $p_p95"
awk -v a="$(cat "$work/alone.count")" -v as="$a_seconds" -v ms="$m_seconds" -v c="$cores" 'BEGIN {
  printf "%-52s %9.2f photos/s (%d in %.1f s)\n", "convert-bench alone, one after another", a / as, a, as
  printf "%-52s %9.2f photos/s (%d in %.1f s)\n", "convert-bench, one process per core at once", a / ms, a, ms
  printf "%-52s %9.2f   (%d cores; the ceiling of the burst ratio now)\n",
    "ratio of the two", as / ms, c }'
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# 3. "/image" over HTTP, through bench/http.sh's nginx and wrk plumbing; today's build first.
if [[ -n ${VISTREL_BASELINE:-} ]]; then
  printf '\n"/image" with 50 concurrent clients, next to nginx (keep-alive off): today\n'
  cp "$VISTREL_BASELINE" "$work/program/vistrel"
  rm -rf "$work/watched" && mkdir -p "$work/watched"
  VISTREL_BIN=$work/program/vistrel \
    VISTREL_PREPARE="python3 $root/bench/pipeline.py prepare $work/watched $grainy" \
    bench/http.sh
  cp "$work/vistrel" "$work/program/vistrel"
  # A photo copied over one of the same name is not announced as new.
  rm -rf "$work/watched" && mkdir -p "$work/watched"
fi
printf '\n"/image" with 50 concurrent clients, next to nginx (keep-alive off)\n'
VISTREL_BIN=$work/program/vistrel \
  VISTREL_PREPARE="python3 $root/bench/pipeline.py prepare $work/watched $grainy" \
  bench/http.sh
