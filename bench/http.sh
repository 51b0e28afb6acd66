#!/usr/bin/env bash
# Requests per second and latency of the HTTP layer answering like "/image" (one file per request,
# a new connection each), next to nginx serving the same file with keep-alive off, with wrk and
# 50 concurrent connections; then the same while 1,000 idle connections are held open to the server
# measured (opened just before its run).
# Files: the 1 x 1 white JPEG and a JPEG of about 300 KB. Both sides of a row serve the same bytes,
# or the row is left out.
#   bench/http.sh            measures the layer alone (bench/http/http-bench-server)
#   VISTREL_BIN=... bench/http.sh   measures that program instead, on port 56789 ("/image?index=0");
#                                    nginx then serves the program's own 1 x 1 marker, and the
#                                    photo rows need VISTREL_PREPARE
#   VISTREL_PREPARE=COMMAND          with VISTREL_BIN: run as COMMAND FILE to put a converted photo
#                                    at index 0 and its bytes into FILE (see bench/pipeline.sh)
# DURATION (seconds per run, default 8), ROUNDS (runs of each server per row, default 3; the
# table shows medians) and THREADS (wrk threads, default 2) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."

duration=${DURATION:-8}
threads=${THREADS:-2}
rounds=${ROUNDS:-3}
connections=50
idle=1000
ours_port=18080
nginx_port=18081

# The build's packages and what the table drives and compares against; quick when all are there.
scripts/install-deps nginx wrk libjpeg-turbo-progs python3

cmake --preset bench >/dev/null
cmake --build --preset bench --target http-bench-server -j2 >/dev/null

work=$(mktemp -d /tmp/vistrel-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

# The files: a white 1 x 1 JPEG and noise sized to about 300 KB.
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
with open(os.path.join(work, "white.ppm"), "wb") as f:
    f.write(b"P6\n1 1\n255\n\xff\xff\xff")
random.seed(1)
w, h = 440, 330
with open(os.path.join(work, "noise.ppm"), "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(bytes(random.getrandbits(8) for _ in range(w * h * 3)))
PY
cjpeg -quality 90 "$work/white.ppm" >"$work/success.jpg"
cjpeg -quality 95 "$work/noise.ppm" >"$work/photo.jpg"
chmod 644 "$work"/*.jpg

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log crit;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/body;
  types { image/jpeg jpg; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work;
    location / { try_files /\$served =404; }
    set \$served success.jpg;
    if (\$arg_file = photo) { set \$served photo.jpg; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

start_ours() {  # file
  if [[ -n "${VISTREL_BIN:-}" ]]; then
    "$VISTREL_BIN" 2>/dev/null &
    ours_port=56789
  else
    build/bench/bench/http/http-bench-server "$ours_port" "$1" >/dev/null &
  fi
  ours_pid=$!
  pids+=("$ours_pid")
  # VISTREL_PREPARE FILE: makes the program serve a converted photo at index 0 and writes its
  # bytes over FILE, so that nginx serves the same file.
  if [[ -n "${VISTREL_BIN:-}" && -n "${VISTREL_PREPARE:-}" && $1 == */photo.jpg ]]; then
    wait_port "$ours_port"
    $VISTREL_PREPARE "$1"
  fi
}

# The body of one answer, into a file.
fetch() {  # url file
  python3 - "$1" "$2" <<'PY'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=60) as answer, open(sys.argv[2], "wb") as out:
    out.write(answer.read())
PY
}

wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# Prints "requests/s p50_ms p99_ms" for one wrk run.
measure() {  # url
  wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$1" 2>&1 | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /Non-2xx|Socket errors/ { errors = errors " " $0 }
    END { printf "%s %s %s\n", rps, p50, p99; if (errors != "") print "wrk:" errors > "/dev/stderr" }'
}

# Each column's median over the lines of "requests/s p50_ms p99_ms".
medians() {
  awk '{ for (c = 1; c <= 3; c++) v[c, NR] = $c } END {
    for (c = 1; c <= 3; c++) {
      n = 0
      for (r = 1; r <= NR; r++) s[++n] = v[c, r]
      for (i = 2; i <= n; i++) { x = s[i]; for (j = i - 1; j >= 1 && s[j] > x; j--) s[j + 1] = s[j]; s[j + 1] = x }
      m[c] = (n % 2) ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
    }
    printf "%s %s %s\n", m[1], m[2], m[3] }'
}

idle_pid=
hold_idle() {  # port
  python3 bench/http_idle.py "$1" "$idle" >"$work/idle.$1" &
  idle_pid=$!
  pids+=("$idle_pid")
  for _ in $(seq 1200); do
    grep -q ready "$work/idle.$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "could not open $idle idle connections to port $1" >&2
  exit 1
}
release_idle() {
  [[ -n $idle_pid ]] || return 0
  kill "$idle_pid" 2>/dev/null || true
  wait "$idle_pid" 2>/dev/null || true
  idle_pid=
  rm -f "$work"/idle.*
}

wait_port "$nginx_port"
rows=()
for file in success photo; do
  start_ours "$work/$file.jpg"
  wait_port "$ours_port"
  ours_url="http://127.0.0.1:$ours_port/image?index=0"
  nginx_url="http://127.0.0.1:$nginx_port/image?index=0&file=$file"
  # The program answers an empty index 0 with its own marker, which nginx then serves too.
  if [[ -n "${VISTREL_BIN:-}" && $file == success ]]; then
    fetch "$ours_url" "$work/success.jpg"
  fi
  fetch "$ours_url" "$work/body.ours"
  fetch "$nginx_url" "$work/body.nginx"
  if ! cmp -s "$work/body.ours" "$work/body.nginx"; then
    echo "$file.jpg left out: ours serves $(stat -c %s "$work/body.ours") bytes, nginx" \
      "$(stat -c %s "$work/body.nginx") other bytes" >&2
    kill "$ours_pid"
    wait "$ours_pid" 2>/dev/null || true
    sleep 1
    continue
  fi
  for load in 0 "$idle"; do
    # Rounds alternate which server goes first, and each figure is the median over the rounds:
    # on a shared machine single runs of the same server differ by 20 %. The idle connections are
    # opened to the server measured just before its run and closed after it: both servers close
    # a connection that has sent nothing for 60 s (nginx's client_header_timeout, Vistrel's
    # request time), and a run must not measure that instead.
    : >"$work/runs.ours"
    : >"$work/runs.nginx"
    for ((round = 0; round < rounds; round++)); do
      for who in $( ((round % 2)) && echo "ours nginx" || echo "nginx ours"); do
        if [[ $who == ours ]]; then
          [[ "$load" == 0 ]] || hold_idle "$ours_port"
          measure "$ours_url" >>"$work/runs.ours"
        else
          [[ "$load" == 0 ]] || hold_idle "$nginx_port"
          measure "$nginx_url" >>"$work/runs.nginx"
        fi
        release_idle
      done
    done
    read -r o_rps o_p50 o_p99 < <(medians <"$work/runs.ours")
    read -r n_rps n_p50 n_p99 < <(medians <"$work/runs.nginx")
    rows+=("$file.jpg|$load|$o_rps|$o_p50|$o_p99|$n_rps|$n_p50|$n_p99")
  done
  kill "$ours_pid"
  wait "$ours_pid" 2>/dev/null || true
  sleep 1
done

printf '\n%-12s %5s | %9s %8s %8s | %9s %8s %8s | %6s %6s\n' file idle "ours r/s" "p50 ms" "p99 ms" \
  "nginx r/s" "p50 ms" "p99 ms" "r/s x" "p99 x"
for row in "${rows[@]}"; do
  IFS='|' read -r file load o_rps o_p50 o_p99 n_rps n_p50 n_p99 <<<"$row"
  awk -v f="$file" -v l="$load" -v orps="$o_rps" -v op50="$o_p50" -v op99="$o_p99" \
      -v nrps="$n_rps" -v np50="$n_p50" -v np99="$n_p99" 'BEGIN {
    printf "%-12s %5d | %9.0f %8.2f %8.2f | %9.0f %8.2f %8.2f | %6.2f %6.2f\n",
      f, l, orps, op50, op99, nrps, np50, np99, (nrps > 0 ? orps / nrps : 0), (np99 > 0 ? op99 / np99 : 0) }'
done
# What 1,000 idle connections cost each server: the drop in requests per second.
for file in success photo; do
  idle_rows=()
  for row in "${rows[@]}"; do [[ $row == "$file.jpg|"* ]] && idle_rows+=("$row"); done
  ((${#idle_rows[@]} == 2)) || continue
  IFS='|' read -r _ _ o0 _ _ n0 _ _ <<<"${idle_rows[0]}"
  IFS='|' read -r _ _ o1 _ _ n1 _ _ <<<"${idle_rows[1]}"
  awk -v f="$file.jpg" -v o0="$o0" -v o1="$o1" -v n0="$n0" -v n1="$n1" 'BEGIN {
    printf "%-12s 1,000 idle connections cost: ours %.0f %%, nginx %.0f %%\n", f,
      (o0 > 0 ? 100 * (1 - o1 / o0) : 0), (n0 > 0 ? 100 * (1 - n1 / n0) : 0) }'
done
echo "medians of $rounds runs of ${duration} s per server and row, wrk -t$threads -c$connections;" \
  "goals: r/s x >= 0.80, p99 x <= 2.00, idle cost < 10 %"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
