# Sourced, not run, by the benches that run the real program (connections.sh, pipeline.sh,
# soak.sh): its build, the work folder and its start and end, written once. Run from the top of
# the source tree.

# build_program [TARGET...]: the program, and any other targets named, with the bench preset.
build_program() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target vistrel "$@" -j2 >/dev/null
}

# make_work NAME: $work, a fresh folder /tmp/vistrel-NAME.XXXXXX whose program/ holds a copy of the
# built program. At the exit a program still running is ended and the folder removed.
make_work() {
  work=$(mktemp -d "/tmp/vistrel-$1.XXXXXX")
  program_pid=
  trap end_work EXIT
  mkdir -p "$work/program"
  cp build/bench/app/vistrel "$work/program/"
}

# Each step may fail without stopping the others: under set -e a failed wait (the program ended by
# the kill) would end the trap before the folder goes.
end_work() {
  if [[ -n $program_pid ]]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# start_program [OPTION...]: $work/program/vistrel headless with the options, its standard error
# added to $work/program.log; returns once it has started, and ends the bench when it does not.
start_program() {
  QT_QPA_PLATFORM=offscreen "$work/program/vistrel" "$@" 2>>"$work/program.log" &
  program_pid=$!
  for _ in $(seq 100); do
    grep -q "Vistrel已启动" "$work/program.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the program did not start" >&2
  exit 1
}

# stop_program: ends the program started last and waits for it.
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}
