#!/usr/bin/env bash
# The memory the running program's folder watching takes and gives back: with
# ~/.claude watched, FOLDERS folders are made below it (nested, each inside the
# one before, or wide, side by side) and then removed, ROUNDS times; after each
# step, once the program is idle again, its resident memory and the inotify
# watches it holds. Runs inside scripts/with-test-env (X server, D-Bus, audio).
# Usage: bench/watcher_memory.sh [PROGRAM] [FOLDERS] [ROUNDS] [SHAPES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/app/quorvel}
folders=${2:-2000}
rounds=${3:-3}
shapes=${4:-nested wide}
name="watcher memory"
source "$root/bench/running_program.sh"

home=$work/home
python3 "$root/bench/make_corpus.py" home "$home" --sessions 0
mkdir -p "$home/.claude"
start_program "$home"
settle 30

report() {
  awk -v step="$1" -v kib="$(rss_kib "$pid")" -v watches="$(watches_held "$pid")" 'BEGIN {
    printf "  %-28s resident %7.1f MB, %6d inotify watches\n", step, kib / 1024, watches }'
}

for shape in $shapes; do
  echo "watched folders made and removed below ~/.claude: $folders $shape, $rounds rounds"
  report "idle before"
  for round in $(seq "$rounds"); do
    python3 - "$home/.claude/made" "$folders" "$shape" <<'PY'
import os, sys
top, count, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.mkdir(top)
os.chdir(top)
for n in range(count):
    if shape == "nested":
        # One short name a level, made relative to the one before: the whole
        # path soon outgrows what one system call takes.
        os.mkdir("d")
        os.chdir("d")
    else:
        os.mkdir(str(n))
PY
    settle 60
    report "round $round: made"
    rm -rf "$home/.claude/made"
    settle 60
    report "round $round: removed"
  done
done
