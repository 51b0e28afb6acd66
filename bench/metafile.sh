#!/usr/bin/env bash
# Metafile conversions before and after banded drawing, in one run: convert-bench of this tree and
# of a base commit (BASE, by default where this branch left main), built in a temporary worktree,
# convert one file a process, as a user trying them would. For each input: the best time of
# $RUNS runs and the largest peak resident memory, then the goals: no metafile conversion above
# 64 MB, and the real metafiles of tests/data converted in no more than 1.2 times the base's time
# (those lower than 320 pixels are skipped before drawing; their time is shown, not judged).
# The inputs: EMF and WMF files of a few hundred bytes whose headers claim frames of 50, 130 and
# 250 million pixels with a few shapes across them, and the metafiles in tests/data.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
base=${BASE:-$(git merge-base HEAD main)}

scripts/install-deps time python3 >/dev/null

work=$(mktemp -d)
cleanup() {
  git -C "$root" worktree remove --force "$work/base" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build() {  # SOURCE-TREE -> path of its convert-bench
  (cd "$1" && cmake --preset bench-static >/dev/null &&
    cmake --build --preset bench-static --target convert-bench -j "${JOBS:-$(nproc)}" >/dev/null)
  echo "$1/build/bench-static/bench/convert/convert-bench"
}
git worktree add --detach "$work/base" "$base" >/dev/null 2>&1
old=$(build "$work/base")
new=$(build "$root")

# Hand-made files: a side of round(sqrt(pixels)) at one pixel per millimetre (EMF) or per unit at
# 96 units per inch (WMF); a brush, an ellipse, a rectangle and a line.
mkdir "$work/in"
python3 - "$work/in" <<'EOF'
import math, struct, sys

def emf(side):
    records = [
        struct.pack("<IIIIII", 39, 24, 1, 0, 0x2828C8, 0),           # CreateBrushIndirect
        struct.pack("<III", 37, 12, 1),                              # SelectObject
        struct.pack("<II4i", 42, 24, side // 20, side // 10, side - side // 20, side - side // 10),
        struct.pack("<II4i", 43, 24, side // 4, side // 3, side // 2, side // 2),
        struct.pack("<II2i", 27, 16, 0, 0),                          # MoveToEx
        struct.pack("<II2i", 54, 16, side, side),                    # LineTo
        struct.pack("<IIIII", 14, 20, 0, 16, 20),                    # EOF
    ]
    body = b"".join(records)
    size = 88 + len(body)
    header = struct.pack("<II4i4iIIIIHHIII4i", 1, 88, 0, 0, side, side, 0, 0, side * 100,
                         side * 100, 0x464D4520, 0x10000, size, len(records) + 1, 2, 0, 0, 0, 0,
                         100, 100, 100, 100)
    return header + body

def wmf(side):
    def record(function, *words):
        return struct.pack("<IH", 3 + len(words), function) + struct.pack(f"<{len(words)}h", *words)
    records = [
        record(0x02FC, 0, 0x28C8, 0x0028, 0),                        # CreateBrushIndirect
        record(0x012D, 0),                                           # SelectObject
        record(0x0418, side - side // 10, side - side // 20, side // 10, side // 20),  # Ellipse
        record(0x041B, side // 2, side // 2, side // 3, side // 4),  # Rectangle
        record(0x0214, 0, 0),                                        # MoveTo
        record(0x0213, side, side),                                  # LineTo
        record(0x0000),                                              # EOF
    ]
    body = b"".join(records)
    words = (18 + len(body)) // 2
    placeable = struct.pack("<IH4hHIH", 0x9AC6CDD7, 0, 0, 0, side, side, 96, 0, 0)
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 1, 0, 0)
    return placeable + header + body

for millions in (50, 130, 250):
    side = round(math.sqrt(millions * 1e6))
    for kind, make in (("emf", emf), ("wmf", wmf)):
        with open(f"{sys.argv[1]}/claims-{millions}M.{kind}", "wb") as out:
            out.write(make(side))
EOF
inputs=("$work"/in/claims-* tests/data/emf/*/*.emf tests/data/wmf/*/*.wmf)

# measure INPUT: converts INPUT $runs times with each build, the base and the new one taking turns
# so that both meet the same load, and prints for each: the best wall milliseconds of the process,
# the best milliseconds of the conversion as convert-bench times it (without the process's start
# and end), the largest peak RSS in MB and the outcome (converted, or skipped when lower than 320
# pixels), or "failed".
measure() {
  local -A wall conv peak outcome
  local tool start end ms taken rss
  for ((i = 0; i < runs; i++)); do
    for tool in old new; do
      [[ ${outcome[$tool]:-} == failed ]] && continue
      rm -rf "$work/out" && mkdir "$work/out"
      start=$EPOCHREALTIME
      /usr/bin/time -f %M -o "$work/rss" "${!tool}" "$1" "$work/out" >"$work/stdout" 2>&1 || true
      end=$EPOCHREALTIME
      outcome[$tool]=$(cut -f3 "$work/stdout" | head -n 1)
      if [[ ${outcome[$tool]} != converted && ${outcome[$tool]} != skipped ]]; then
        outcome[$tool]=failed
        continue
      fi
      ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (e - s) * 1000 }')
      taken=$(cut -f4 "$work/stdout" | head -n 1)
      rss=$(tail -n 1 "$work/rss")
      ((${wall[$tool]:-999999999} > ms)) && wall[$tool]=$ms
      awk -v a="$taken" -v b="${conv[$tool]:-1e12}" 'BEGIN { exit !(a < b) }' && conv[$tool]=$taken
      ((${peak[$tool]:-0} < rss)) && peak[$tool]=$rss
    done
  done
  for tool in old new; do
    if [[ ${outcome[$tool]} == failed ]]; then
      echo "failed - - failed"
    else
      awk -v w="${wall[$tool]}" -v c="${conv[$tool]}" -v m="${peak[$tool]}" -v o="${outcome[$tool]}" \
        'BEGIN { printf "%d %.1f %.1f %s\n", w, c, m / 1024, o }'
    fi
  done
}

printf '%-22s %6s | %7s %7s %7s | %7s %7s %7s %-9s | %7s | %s\n' input bytes "base ms" "conv" \
  "MB" "new ms" "conv" "MB" outcome "conv n/b" goals
for input in "${inputs[@]}"; do
  {
    read -r old_ms old_conv old_mb _
    read -r new_ms new_conv new_mb new_outcome
  } < <(measure "$input")
  ratio=-
  [[ $old_conv =~ ^[0-9.]+$ && $new_conv =~ ^[0-9.]+$ ]] &&
    ratio=$(awk -v a="$new_conv" -v b="$old_conv" 'BEGIN { printf "%.2fx", a / (b > 0 ? b : 0.1) }')
  goals=()
  if [[ $new_outcome == failed ]]; then
    goals+=("new failed")
  else
    awk -v m="$new_mb" 'BEGIN { exit !(m > 64) }' && goals+=("over 64 MB")
    if [[ $input == tests/data/* && $new_outcome == converted && $ratio != - ]]; then
      awk -v a="$new_conv" -v b="$old_conv" 'BEGIN { exit !(a > 1.2 * b) }' && goals+=("over 1.2x time")
    fi
  fi
  ((${#goals[@]})) || goals=(met)
  printf '%-22s %6s | %7s %7s %7s | %7s %7s %7s %-9s | %7s | %s\n' "$(basename "$input")" \
    "$(stat -c %s "$input")" "$old_ms" "$old_conv" "$old_mb" "$new_ms" "$new_conv" "$new_mb" \
    "$new_outcome" "$ratio" "$(IFS=,; echo "${goals[*]}")"
done
echo "base: $(git log -1 --format='%h %s' "$base" | cut -c1-70)"
echo "ms: best wall time of $runs runs, a process a file, base and new taking turns; conv: best" \
  "milliseconds of the conversion alone as convert-bench times it (the time goal); MB: peak" \
  "resident memory; skipped: lower than 320 pixels, not drawn"
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
