#!/usr/bin/env bash
# Converts generated photo-like pictures with convert-bench and with the tools a user would
# otherwise script for it, and prints one table: time per photo (the best of $RUNS runs, which on a
# shared machine is the least disturbed one), peak memory, and how many times slower each tool is
# than ours. Inputs are cached in ${VISTREL_BENCH_CACHE:-/tmp/vistrel-bench}.
# VISTREL_BASELINE=REV puts convert-bench as built from that commit beside ours (built the same way
# in a temporary worktree), so that a change is measured against what it changes in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}
cache=${VISTREL_BENCH_CACHE:-${TMPDIR:-/tmp}/vistrel-bench}

packages=(imagemagick graphicsmagick libvips-tools libjpeg-turbo-progs time)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  as_root=()
  if [ "$(id -u)" != 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
magick=/usr/bin/convert  # Debian's ImageMagick, not whatever else is on PATH

# Linked statically unless STATIC=0: a tool that loads some thirty shared libraries spends about
# 15 ms of every photo starting (its own build folder, since the libraries found differ).
if [ "${STATIC:-1}" = 1 ]; then preset=bench-static; else preset=bench; fi
build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target convert-bench >/dev/null
ours=$root/$build/bench/convert/convert-bench
base=
if [[ -n ${VISTREL_BASELINE:-} ]]; then
  base_tree=$(mktemp -d /tmp/vistrel-base.XXXXXX)
  git worktree add -q --detach "$base_tree/src" "$VISTREL_BASELINE"
  (cd "$base_tree/src" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --target convert-bench >/dev/null)
  base=$base_tree/src/$build/bench/convert/convert-bench
fi

# Photo-like: smooth random colour clouds, slightly blurred, with a little sensor grain.
mkdir -p "$cache"
master() {  # WIDTH HEIGHT -> path of an 8-bit PPM
  local file=$cache/master-$1x$2.ppm
  if [ ! -s "$file" ]; then
    "$magick" -size "$1x$2" -seed 7 plasma:fractal -blur 0x1.5 -attenuate 0.25 +noise Gaussian \
      -depth 8 "ppm:$file.part" && mv "$file.part" "$file"
  fi
  echo "$file"
}
make_input() {  # NAME WIDTH HEIGHT CONVERT-OPTIONS...
  local name=$1 width=$2 height=$3
  shift 3
  if [ ! -s "$cache/$name" ]; then
    "$magick" "$(master "$width" "$height")" "$@" "${name##*.}:$cache/$name.part" &&
      mv "$cache/$name.part" "$cache/$name"
  fi
}
make_input jpeg-q92-4000x3000.jpg 4000 3000 -quality 92
make_input jpeg-q92-6000x4000.jpg 6000 4000 -quality 92
make_input png-4000x3000.png 4000 3000 -define png:format=png24
make_input tiff-4000x3000.tif 4000 3000 -compress none -define tiff:rows-per-strip=16
make_input tiff-lzw-4000x3000.tif 4000 3000 -compress lzw
make_input bmp-4000x3000.bmp 4000 3000 -type TrueColor
for size in 1440x1080 1620x1080; do
  [ -s "$cache/floor-$size.ppm" ] || "$magick" "$(master 4000 3000)" -sample "$size!" -depth 8 "$cache/floor-$size.ppm"
done
for name in jpeg-q92-4000x3000.jpg jpeg-q92-6000x4000.jpg; do
  [[ $(head -c 2 "$cache/$name" | od -An -tx1) == " ff d8" ]] || { echo "bad input $name" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [[ -n $base ]]; then
    git worktree remove --force "$base_tree/src" && rm -rf "$base_tree"
  fi
}
trap cleanup EXIT

# measure COMMAND...: the best wall milliseconds and the largest peak RSS in MB over $runs runs.
measure() {
  local times=() peak=0 start end rss
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$EPOCHREALTIME
    if ! /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/stdout" 2>"$work/stderr"; then
      echo "failed failed"
      return
    fi
    end=$EPOCHREALTIME
    if grep -q $'\terror: ' "$work/stdout"; then
      echo "error error"
      return
    fi
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')")
    rss=$(tail -n 1 "$work/rss")
    ((rss > peak)) && peak=$rss
  done
  local best
  best=$(printf '%s\n' "${times[@]}" | sort -g | head -n 1)
  awk -v t="$best" -v m="$peak" 'BEGIN { printf "%.0f %.1f\n", t, m / 1024 }'
}
ratio() {
  if [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ && $2 -gt 0 ]]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / b }'
  else
    printf -- '-'
  fi
}
# at_least A FACTOR B: A >= FACTOR × B, both numbers.
at_least() {
  [[ $1 =~ ^[0-9.]+$ && $3 =~ ^[0-9.]+$ ]] && awk -v a="$1" -v f="$2" -v b="$3" 'BEGIN { exit !(a >= f * b) }'
}

printf '%-22s %6s | %7s %6s | %7s %6s %6s | %7s %6s %6s | %7s %6s %6s | %7s %6s %6s | %s\n' \
  input "MB" "ours ms" "MB" "IM ms" "MB" "IM/us" "GM ms" "MB" "GM/us" "vips ms" "MB" \
  "vips/us" "floor" "MB" "fl/us" "goals${base:+ | base ms, MB, base/us}"
for name in jpeg-q92-4000x3000.jpg jpeg-q92-6000x4000.jpg png-4000x3000.png tiff-4000x3000.tif \
  tiff-lzw-4000x3000.tif bmp-4000x3000.bmp; do
  input=$cache/$name
  height=${name##*x}
  height=${height%%.*}
  width=${name%x*}
  width=${width##*-}
  scale=$(awk -v h="$height" 'BEGIN { printf "%.6f", 1080 / h }')
  file_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r us_ms us_mb < <(measure "$ours" "$input" "$work/out")
  based=
  if [[ -n $base ]]; then
    read -r ba_ms ba_mb < <(measure "$base" "$input" "$work/out")
    based=" | $ba_ms, $ba_mb, $(ratio "$ba_ms" "$us_ms")"
  fi
  read -r im_ms im_mb < <(measure "$magick" "$input" -sample x1080 -quality 80 "$work/out/im.jpg")
  read -r gm_ms gm_mb < <(measure gm convert "$input" -sample x1080 -quality 80 "$work/out/gm.jpg")
  read -r vi_ms vi_mb < <(measure vips resize "$input" "$work/out/vips.jpg[Q=80]" "$scale" --kernel nearest)
  fl_ms=- fl_mb=-
  if [[ $name == *.jpg ]]; then
    # The floor: djpeg of the input plus cjpeg of a picture of the output's size.
    read -r dj_ms dj_mb < <(measure djpeg -outfile /dev/null "$input")
    read -r cj_ms cj_mb < <(measure cjpeg -quality 80 -outfile "$work/out/floor.jpg" \
      "$cache/floor-$((width * 1080 / height))x1080.ppm")
    fl_ms=$((dj_ms + cj_ms))
    fl_mb=$(awk -v a="$dj_mb" -v b="$cj_mb" 'BEGIN { print (a > b) ? a : b }')
  fi

  goals=()
  at_least "$(awk -v f="$file_mb" 'BEGIN { print f + 16 }')" 1 "$us_mb" || goals+=("missed memory")
  case $name in
    jpeg*)
      at_least "$im_ms" 5 "$us_ms" || goals+=("missed 5x IM")
      at_least "$vi_ms" 2.5 "$us_ms" || goals+=("missed 2.5x vips")
      at_least "$fl_ms" 1 "$us_ms" || goals+=("missed floor")
      ;;
    tiff-4000* | bmp*) at_least "$im_ms" 10 "$us_ms" || goals+=("missed 10x IM") ;;
    *) at_least "$im_ms" 3 "$us_ms" || goals+=("missed 3x IM") ;;
  esac
  ((${#goals[@]})) || goals=(met)

  printf '%-22s %6s | %7s %6s | %7s %6s %6s | %7s %6s %6s | %7s %6s %6s | %7s %6s %6s | %s\n' \
    "$name" "$file_mb" "$us_ms" "$us_mb" "$im_ms" "$im_mb" "$(ratio "$im_ms" "$us_ms")" \
    "$gm_ms" "$gm_mb" "$(ratio "$gm_ms" "$us_ms")" "$vi_ms" "$vi_mb" "$(ratio "$vi_ms" "$us_ms")" \
    "$fl_ms" "$fl_mb" "$(ratio "$fl_ms" "$us_ms")" "$(IFS=,; echo "${goals[*]}")$based"
done
echo "ms: best of $runs runs; MB: peak resident memory; X/us: how many times slower than ours;" \
  "floor: djpeg of the input plus cjpeg of a picture of the output's size"
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
