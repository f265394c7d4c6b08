# Sourced by the benchmarks of the running program: starts it over a home,
# waits for its window, and reads its CPU time, memory and inotify watches
# from /proc. Expects `root`, `program` and the benchmark's `name` to be set;
# runs it through the command in the array `launch` when that is set (an
# exec wrapper, so that the id is the program's); leaves its id in `pid`, its output in "$work/program.log", and the
# times of start and shown in `start` and `shown`. Ends the program and
# removes "$work" on exit.

if [ ! -x "$program" ]; then
  echo "$name: skipped: $program does not exist yet (the application shell has not been built)"
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "$name: no X display: run it inside scripts/with-test-env" >&2
  exit 2
fi

work=$(mktemp -d /tmp/quorvel-program-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# user + system ticks of a process, from /proc/PID/stat (fields after the name).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# Each thread's run time in ns, "TID NS" a line: exact, where ticks come in
# steps of 10 ms.
run_ns() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)"
  done
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# Proportional memory: shared pages counted once across the processes that share them.
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
watches_held() { cat /proc/"$1"/fdinfo/* 2>/dev/null | grep -c '^inotify wd:' || true; }
# The watches of each inotify instance, largest first, "N+N+..." (empty: none).
watches_by_instance() {
  local fd counts=()
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] || continue
    counts+=("$(grep -c '^inotify wd:' "/proc/$1/fdinfo/${fd##*/}" 2>/dev/null || true)")
  done
  printf '%s\n' "${counts[@]}" | sort -rn | paste -sd+
}
inotify_instances() {
  local fd n=0
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] && n=$((n + 1))
  done
  echo "$n"
}
# Private memory (USS): the pages no other process shares.
uss_kib() { awk '/^Private_(Clean|Dirty|Hugetlb):/ {n += $2} END {print n}' "/proc/$1/smaps_rollup"; }

# Waits until the process has used under 2 % of a core over a whole second,
# at most $1 seconds: start-up work or a burst of changes has ended.
settle() {
  local before after most
  most=$(($(getconf CLK_TCK) / 50))
  before=$(ticks "$pid")
  for _ in $(seq "$1"); do
    sleep 1
    after=$(ticks "$pid")
    [ $((after - before)) -ge "$most" ] || return 0
    before=$after
  done
}

# start_program HOME: runs the program with all detectors on and waits for
# its window to be mapped, as the X server reports it (window_events.py),
# leaving its id in `window`.
start_program() {
  local home=$1 events
  python3 "$root/bench/window_events.py" map Quorvel 10 >"$work/mapped" &
  events=$!
  # Listening before the program starts, so that the map cannot be missed.
  until grep -q ready "$work/mapped" 2>/dev/null; do
    kill -0 "$events" 2>/dev/null || break
    sleep 0.01
  done
  start=$(date +%s.%N)
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u GROK_HOME HOME="$home" QUORVEL_LOG=${QUORVEL_LOG:-info} NO_COLOR=1 \
    ${launch[@]+"${launch[@]}"} "$program" >"$work/program.log" 2>&1 &
  pid=$!
  if ! wait "$events"; then
    echo "program: no window named Quorvel mapped within 10 s; its output:" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  read -r window shown < <(tail -n 1 "$work/mapped")
}
