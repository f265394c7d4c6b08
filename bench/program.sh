#!/usr/bin/env bash
# The running program with all six detectors on, over a home laid out as the
# agents write it (bench/make_corpus.py home): the time from start to its window
# being shown, its CPU over 60 s of idling, and its resident memory, with the web
# view's processes beside. Runs inside scripts/with-test-env (X server, D-Bus,
# audio). Usage: bench/program.sh [PROGRAM] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/app/quorvel}
seconds=${2:-60}

if [ ! -x "$program" ]; then
  echo "program: skipped: $program does not exist yet (the application shell has not been built)"
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "program: no X display: run it inside scripts/with-test-env" >&2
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

python3 "$root/bench/make_corpus.py" home "$work/home"
hz=$(getconf CLK_TCK)

# user + system ticks of a process, from /proc/PID/stat (fields after the name).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# Proportional memory: shared pages counted once across the processes that share them.
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
# Every process below PID, with its name.
descendants() {
  local parent=$1 child
  for child in $(ps -o pid= --ppid "$parent"); do
    echo "$child"
    descendants "$child"
  done
}

start=$(date +%s.%N)
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u GROK_HOME HOME="$work/home" QUORVEL_LOG=info NO_COLOR=1 \
  "$program" >"$work/program.log" 2>&1 &
pid=$!

shown=
for _ in $(seq 1000); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "program: it ended before showing its window; its output:" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  if xwininfo -name Quorvel 2>/dev/null | grep -q 'Map State: IsViewable'; then
    shown=$(date +%s.%N)
    break
  fi
  sleep 0.01
done
if [ -z "$shown" ]; then
  echo "program: no window named Quorvel shown within 10 s; its output:" >&2
  cat "$work/program.log" >&2
  exit 1
fi

# Let start-up work (priming, the web view's processes) end before idling is measured.
sleep 5
before=$(ticks "$pid")
declare -A child_before thread_before
for child in $(descendants "$pid"); do child_before[$child]=$(ticks "$child" 2>/dev/null || echo 0); done
for task in /proc/"$pid"/task/*; do thread_before[${task##*/}]=$(ticks "$pid/task/${task##*/}" 2>/dev/null || echo 0); done
sleep "$seconds"
after=$(ticks "$pid")

awk -v start="$start" -v shown="$shown" 'BEGIN {
  took = shown - start
  printf "start to window shown  %6.0f ms       target < 1000 ms: %s\n", took * 1000, took < 1 ? "met" : "MISSED" }'
awk -v ticks=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN {
  cpu = ticks / hz / s * 100
  printf "CPU over %d s          %6.2f %% of a core  target < 0.5%%: %s\n", s, cpu, cpu < 0.5 ? "met" : "MISSED" }'
# Where the program's own CPU went: its busiest threads.
for task in /proc/"$pid"/task/*; do
  tid=${task##*/}
  echo "$(($(ticks "$pid/task/$tid" 2>/dev/null || echo 0) - ${thread_before[$tid]:-0})) $(cat "$task/comm" 2>/dev/null)"
done | sort -rn | head -8 | awk -v hz="$hz" -v s="$seconds" '$1 > 0 {
  printf "  thread %-16s %5.2f %% of a core\n", $2, $1 / hz / s * 100 }'
rss=$(rss_kib "$pid")
awk -v kib="$rss" 'BEGIN {
  printf "resident memory        %6.1f MB        target < 40 MB: %s\n", kib / 1024, kib / 1024 < 40 ? "met" : "MISSED" }'
awk '/^Rss(Anon|File|Shmem):/ { printf "  of which %-9s %6.1f MB\n", substr($1, 4, length($1) - 4), $2 / 1024 }' "/proc/$pid/status"
pss_total=$(pss_kib "$pid")
for child in $(descendants "$pid"); do
  name=$(cat "/proc/$child/comm" 2>/dev/null) || continue
  child_ticks=$(($(ticks "$child") - ${child_before[$child]:-0}))
  child_pss=$(pss_kib "$child" 2>/dev/null || echo 0)
  pss_total=$((pss_total + child_pss))
  awk -v name="$name" -v kib="$(rss_kib "$child")" -v pss="$child_pss" -v ticks="$child_ticks" -v hz="$hz" -v s="$seconds" 'BEGIN {
    printf "  beside it: %-20s %6.1f MB resident, %6.1f MB proportional, CPU %5.2f %% of a core\n", name, kib / 1024, pss / 1024, ticks / hz / s * 100 }'
done
awk -v own="$(pss_kib "$pid")" -v kib="$pss_total" 'BEGIN {
  printf "proportional memory    %6.1f MB for the program, %6.1f MB with its web view processes\n", own / 1024, kib / 1024 }'
