#!/usr/bin/env bash
# The conversion cross-built for Windows and run under Wine, beside the Linux build, on the same
# photos, in one run: convert-bench's own time per photo (the conversion alone,
# without the process start, which under Wine costs far more than on Windows), the best of $RUNS
# runs, and the Wine build's ratio to the Linux one. Wine is not Windows: a sanity figure that
# shows the Windows build converts at the same pace, not a goal. Inputs are cached in
# ${VISTREL_BENCH_CACHE:-/tmp/vistrel-bench}, as for the other benches.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
cache=${VISTREL_BENCH_CACHE:-${TMPDIR:-/tmp}/vistrel-bench}

# The inputs: a photo-like 4000 x 3000 JPEG (as bench/convert.sh and bench/pipeline.sh make it),
# the same picture as PNG, TIFF and BMP, and a grainy 1440 x 1080 one, which is only re-encoded.
scripts/install-deps imagemagick
magick=/usr/bin/convert  # Debian's ImageMagick, not whatever else is on PATH
mkdir -p "$cache"
photo=$cache/jpeg-q92-4000x3000.jpg
if [[ ! -s $photo ]]; then
  "$magick" -size 4000x3000 -seed 7 plasma:fractal -blur 0x1.5 -attenuate 0.25 +noise Gaussian \
    -quality 92 "$photo.part.jpg" && mv "$photo.part.jpg" "$photo"
fi
grainy=$cache/grainy-1440x1080.jpg
if [[ ! -s $grainy ]]; then
  "$magick" -size 1440x1080 -seed 7 plasma:fractal -attenuate 0.4 +noise Gaussian -quality 95 \
    "$grainy.part.jpg" && mv "$grainy.part.jpg" "$grainy"
fi
for format in png tif bmp; do
  made=$cache/from-jpeg-4000x3000.$format
  [[ -s $made ]] || { "$magick" "$photo" "$made.part.$format" && mv "$made.part.$format" "$made"; }
done
inputs=(jpeg-q92-4000x3000.jpg from-jpeg-4000x3000.png from-jpeg-4000x3000.tif
  from-jpeg-4000x3000.bmp grainy-1440x1080.jpg)

cmake --preset bench-static >/dev/null
cmake --build --preset bench-static --target convert-bench >/dev/null
linux=$root/build/bench-static/bench/convert/convert-bench
scripts/build-windows >/dev/null
windows=$root/build/windows/bench/convert/convert-bench.exe
export WINEPREFIX=${VISTREL_WINDOWS_CACHE:-/var/cache/vistrel/windows}/wine WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best OUTDIR TOOL... INPUT: the least milliseconds convert-bench reports for INPUT over $runs
# runs, writing into OUTDIR (the work folder's out/, named as the tool sees it).
best() {
  local outdir=$1 times=()
  shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    "$@" "$outdir" >"$work/line"
    if ! grep -q $'\tconverted\t' "$work/line"; then
      echo "failed: $(cat "$work/line")" >&2
      echo "-"
      return
    fi
    times+=("$(cut -f 4 "$work/line")")
  done
  printf '%s\n' "${times[@]}" | sort -g | head -n 1
}

printf '\nconvert-bench, ms per photo (best of %d), Linux build and Windows build under Wine\n' "$runs"
printf '%-24s %8s %8s %8s\n' photo Linux Wine "Wine x"
for name in "${inputs[@]}"; do
  l=$(best "$work/out" "$linux" "$cache/$name")
  w=$(best "$(winepath -w "$work/out")" wine "$windows" "$(winepath -w "$cache/$name")")
  awk -v n="$name" -v l="$l" -v w="$w" 'BEGIN {
    r = (l + 0 > 0 && w + 0 > 0) ? sprintf("%.2f", w / l) : "-"
    printf "%-24s %8s %8s %8s\n", n, l, w, r }'
done
printf 'wine %s, %s; load average %s on %d cores\n' "$(wine --version)" \
  "$(x86_64-w64-mingw32-g++-posix --version | head -n 1)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
