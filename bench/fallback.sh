#!/usr/bin/env bash
# Hearing new sessions when inotify runs short: the running program over a
# home of past Codex rollouts and Claude projects (make_corpus.py home
# --codex-claude N), started in a user namespace (unshare -U -r) whose own
# inotify limits are lowered, then a new Codex rollout and a new Claude session
# are written, each finishing a task 2 s after it appears; the time until the
# program logs each finished task, and the warnings it logged about inotify.
# Each case runs on a fresh copy of the home. Runs inside scripts/with-test-env.
#   bench/fallback.sh [PROGRAM] [HOME_DIR] [WAIT] [CASE...]
#     CASE: none, watches=N or instances=N (default: none watches=200 instances=3 instances=1)
#     WAIT: seconds to wait for each finished task (default 120)
# The limits lowered are the namespace's own (/proc/sys/user/max_inotify_*):
# fs.inotify.* are the whole machine's, so writing those, even from inside a
# user namespace as root, would lower them for every user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/app/quorvel}
base=$(realpath "${2:-$root/build/release/bench-data/codex-claude-1000}")
wait_for=${3:-120}
shift $(($# > 3 ? 3 : $#))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(none watches=200 instances=3 instances=1)
name=fallback
source "$root/bench/running_program.sh"

# How long after the finishing lines the agent $1 was heard, from the stamp
# its file holds, or that it was not.
heard() {
  if [ -s "$work/heard.$1" ]; then
    awk -v since="$finished" '{ printf "%.1f s", $1 - since }' "$work/heard.$1"
  else
    echo "not within $wait_for s"
  fi
}

printf '%-14s %-22s %-22s %s\n' case "new Codex rollout" "new Claude session" "inotify warnings logged"
for case in "${cases[@]}"; do
  home=$work/home
  rm -rf "$home"
  cp -a "$base" "$home"
  launch=()
  case $case in
    none) ;;
    watches=* | instances=*)
      launch=(unshare -U -r sh -c 'echo "$1" >"/proc/sys/user/max_inotify_$0" && shift && exec "$@"'
        "${case%%=*}" "${case#*=}") ;;
    *) echo "fallback: unknown case $case" >&2 && exit 2 ;;
  esac
  start_program "$home"
  settle 60
  sleep 2

  today=$(date +%Y/%m/%d)
  rollout=$home/.codex/sessions/$today/rollout-$(date +%Y-%m-%dT%H-%M-%S)-5b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e.jsonl
  session=$home/.claude/projects/-home-dev-projects-new/5b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e.jsonl
  mkdir -p "$(dirname "$rollout")" "$(dirname "$session")"
  echo '{"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta","payload":{"cwd":"/home/dev/new"}}' >"$rollout"
  echo '{"type":"user","message":{"role":"user","content":"go on"},"sessionId":"s"}' >"$session"
  sleep 2
  finished=$(date +%s.%N)
  echo '{"timestamp":"2025-06-01T10:00:02.000Z","type":"event_msg","payload":{"type":"task_complete","last_agent_message":"Done."}}' >>"$rollout"
  echo '{"hook_event_name":"Stop","session_id":"s"}' >>"$session"

  # Each finished task stamped with the moment the log is seen to name it.
  rm -f "$work"/heard.*
  give_up=$((SECONDS + wait_for))
  while [ $SECONDS -lt $give_up ]; do
    for agent in codex claude; do
      if [ ! -s "$work/heard.$agent" ] && grep -q "Agent finished task: $agent" "$work/program.log"; then
        date +%s.%N >"$work/heard.$agent"
      fi
    done
    [ -s "$work/heard.codex" ] && [ -s "$work/heard.claude" ] && break
    sleep 0.2
  done
  warnings=$(grep -c 'WARN.*inotify\|inotify.*WARN' "$work/program.log" || true)
  printf '%-14s %-22s %-22s %s\n' "$case" "$(heard codex)" "$(heard claude)" "$warnings"
  { grep 'inotify' "$work/program.log" || true; } | sed 's/^/    log: /' | head -n 8
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  pid=
done
