#!/usr/bin/env bash
# The running program with all six detectors on, over a home laid out as the
# agents write it (bench/make_corpus.py home, or with SESSIONS a home of that
# many past sessions per agent, which HOME_DIR keeps between runs): the time
# from start to its window being shown, its CPU over SECONDS of idling with the
# window shown and again with it hidden, the inotify watches it holds, and its
# resident memory, with the web view's processes beside. CPU is the process's
# own user and system time from /proc, so other load on the machine does not
# count. Runs inside scripts/with-test-env (X server, D-Bus, audio).
# Usage: bench/program.sh [PROGRAM] [SECONDS] [SESSIONS] [HOME_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/app/quorvel}
seconds=${2:-60}
sessions=${3:-}
home_dir=${4:-}
name=program
source "$root/bench/running_program.sh"

if [ -n "$home_dir" ]; then
  # The program takes only an absolute HOME; a relative one would measure the user's own.
  home=$(realpath "$home_dir")
elif [ -n "$sessions" ]; then
  home=$work/home
  python3 "$root/bench/make_corpus.py" home "$home" --sessions "$sessions"
else
  home=$work/home
  python3 "$root/bench/make_corpus.py" home "$home"
fi
hz=$(getconf CLK_TCK)

# Every process below PID, with its name.
descendants() {
  local parent=$1 child
  for child in $(ps -o pid= --ppid "$parent"); do
    echo "$child"
    descendants "$child"
  done
}

start_program "$home"

# Let start-up work (priming, the web view's processes) end before idling is measured.
settle 120
sleep 5
watches=$(watches_held "$pid")
instances=$(inotify_instances "$pid")
by_instance=$(watches_by_instance "$pid")
declare -A child_before
for child in $(descendants "$pid"); do child_before[$child]=$(ticks "$child" 2>/dev/null || echo 0); done

awk -v start="$start" -v shown="$shown" 'BEGIN {
  took = shown - start
  printf "start to window mapped %6.0f ms       target < 1000 ms: %s\n", took * 1000, took < 1 ? "met" : "MISSED" }'
echo "inotify watches held   $watches in $instances instances (${by_instance:-none})${sessions:+, history of $sessions sessions per agent}"

# CPU of the whole process over the idle time, then each thread's share and
# how often it was switched in (a thread asleep until needed is not at all).
idle() {
  local label=$1 before after task tid
  declare -A thread_ticks thread_switches
  before=$(ticks "$pid")
  for task in /proc/"$pid"/task/*; do
    tid=${task##*/}
    thread_ticks[$tid]=$(ticks "$pid/task/$tid" 2>/dev/null || echo 0)
    thread_switches[$tid]=$(awk '/ctxt_switches/ {n += $2} END {print n}' "$task/status" 2>/dev/null || echo 0)
  done
  local exact_before exact_after
  exact_before=$(run_ns "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  exact_after=$(run_ns "$pid")
  awk -v ticks=$((after - before)) -v hz="$hz" -v s="$seconds" -v label="$label" 'BEGIN {
    cpu = ticks / hz / s * 100
    printf "CPU over %d s, %-6s %6.2f %% of a core  target < 0.2%% (empty home), < 0.3%% (history): %s\n", s, label, cpu,
      cpu < 0.2 ? "met" : (cpu < 0.3 ? "met with history" : "MISSED") }'
  # A thread that ended meanwhile is left out; one that began counts in full.
  printf '%s\n--\n%s\n' "$exact_before" "$exact_after" | awk -v s="$seconds" '
    $1 == "--" { after = 1; next }
    !after { before[$1] = $2; next }
    { ns += $2 - ($1 in before ? before[$1] : 0) }
    END { printf "  the same, exact (schedstat) %7.4f %% of a core\n", ns / 1e9 / s * 100 }'
  for task in /proc/"$pid"/task/*; do
    tid=${task##*/}
    local now_ticks now_switches
    now_ticks=$(ticks "$pid/task/$tid" 2>/dev/null || echo 0)
    now_switches=$(awk '/ctxt_switches/ {n += $2} END {print n}' "$task/status" 2>/dev/null || echo 0)
    echo "$((now_ticks - ${thread_ticks[$tid]:-0})) $((now_switches - ${thread_switches[$tid]:-0})) $(cat "$task/comm" 2>/dev/null)"
  done | sort -k2 -rn | awk -v hz="$hz" -v s="$seconds" '$2 > 0 {
    printf "  thread %-16s %5.2f %% of a core, %5.1f wake-ups/s\n", $3, $1 / hz / s * 100, $2 / s }'
}

idle shown
python3 "$root/bench/window_events.py" unmap "$window" 3 >"$work/unmapped" 2>/dev/null &
events=$!
until grep -q ready "$work/unmapped" 2>/dev/null; do sleep 0.01; done
python3 "$root/bench/close_window.py" "$window"
# Without a tray icon shown, closing minimizes, which leaves the window mapped
# when no window manager runs.
wait "$events" || echo "the window stays mapped after the close request (no tray icon shown: minimized)"
sleep 2
idle hidden

rss=$(rss_kib "$pid")
awk -v kib="$rss" 'BEGIN {
  printf "resident memory        %6.1f MB        target < 40 MB: %s\n", kib / 1024, kib / 1024 < 40 ? "met" : "MISSED" }'
awk '/^Rss(Anon|File|Shmem):/ { printf "  of which %-9s %6.1f MB\n", substr($1, 4, length($1) - 4), $2 / 1024 }' "/proc/$pid/status"
uss=$(uss_kib "$pid")
pss_total=$(pss_kib "$pid")
for child in $(descendants "$pid"); do
  child_name=$(cat "/proc/$child/comm" 2>/dev/null) || continue
  child_ticks=$(($(ticks "$child") - ${child_before[$child]:-0}))
  child_pss=$(pss_kib "$child" 2>/dev/null || echo 0)
  pss_total=$((pss_total + child_pss))
  awk -v name="$child_name" -v kib="$(rss_kib "$child")" -v pss="$child_pss" -v ticks="$child_ticks" -v hz="$hz" -v s="$((2 * seconds))" 'BEGIN {
    printf "  beside it: %-20s %6.1f MB resident, %6.1f MB proportional, CPU %5.2f %% of a core\n", name, kib / 1024, pss / 1024, ticks / hz / s * 100 }'
done
awk -v own="$(pss_kib "$pid")" -v kib="$pss_total" 'BEGIN {
  printf "proportional memory    %6.1f MB for the program, %6.1f MB with its web view processes\n", own / 1024, kib / 1024 }'
awk -v kib="$uss" 'BEGIN { printf "private memory (USS)   %6.1f MB for the program\n", kib / 1024 }'
