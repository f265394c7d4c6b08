#!/usr/bin/env python3
"""The system calls of one detector cycle, counted under strace.

  cycle_syscalls.py DRIVER HOME [--cycles N]

Runs DRIVER (the detector_cycles executable) under `strace -f` for each
detector, with HOME as its home, for N cycles, and reports per cycle (the
first, which follows set-up, left out): the system calls made, the files
opened but never read, and the folders listed more than once.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

MARKER = '"/quorvel-cycle-end"'
VARIANTS = [("claude", "never"), ("codex", "never"), ("grok", "never"), ("grok", "every"),
            ("antigravity", "never"), ("antigravity", "every"), ("cursor", "never"), ("cursor", "every"),
            ("windsurf", "never"), ("windsurf", "every")]
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)$")
OPENAT = re.compile(r'^AT_FDCWD, "((?:[^"\\]|\\.)*)", ([A-Z_|]+)(?:, \d+)?\) = (-?\d+)')
FD_FIRST = re.compile(r"^(\d+)")


def trace(driver, home, detector, rescans, cycles):
    with tempfile.NamedTemporaryFile(prefix="quorvel-strace-", delete=False) as out:
        path = out.name
    env = dict(os.environ, HOME=os.path.abspath(home))  # a home that is not absolute counts as none
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "GROK_HOME"):
        env.pop(name, None)
    subprocess.run(["strace", "-f", "-qq", "-o", path, driver, detector, rescans, str(cycles)], env=env, check=True)
    with open(path, encoding="utf-8", errors="replace") as lines:
        text = lines.read().splitlines()
    os.unlink(path)
    return text


def cycles_of(lines):
    """The lines between each marker and the next: one list per full cycle."""
    cycles, current, seen = [], [], False
    for line in lines:
        if MARKER in line:
            if seen:
                cycles.append(current)
            current, seen = [], True
        elif seen:
            current.append(line)
    return cycles


def judge(cycle):
    calls = collections.Counter()
    opened = {}  # (pid, fd) -> [path, read]
    unread = []
    listed = collections.Counter()
    for line in cycle:
        match = CALL.match(line)
        if not match or " <... " in line[:16]:
            continue  # not a call, or the end of one already counted
        pid, name, rest = match.groups()
        calls[name] += 1
        if name == "openat":
            opening = OPENAT.match(rest)
            if opening and int(opening.group(3)) >= 0:
                path, flags, fd = opening.group(1), opening.group(2), opening.group(3)
                if "O_DIRECTORY" in flags:
                    listed[path] += 1
                else:
                    opened[(pid, fd)] = [path, False]
        elif name in ("read", "pread64", "readv", "preadv"):
            fd = FD_FIRST.match(rest)
            if fd and (pid, fd.group(1)) in opened:
                opened[(pid, fd.group(1))][1] = True
        elif name == "close":
            fd = FD_FIRST.match(rest)
            entry = opened.pop((pid, fd.group(1)), None) if fd else None
            if entry and not entry[1]:
                unread.append(entry[0])
    twice = {path: count for path, count in listed.items() if count > 1}
    return calls, unread, twice


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("driver")
    parser.add_argument("home")
    parser.add_argument("--cycles", type=int, default=4)
    args = parser.parse_args()
    print(f"{'detector':<20} {'calls/cycle':>11} {'opened, not read':>17} {'listed twice':>13}  most made")
    for detector, rescans in VARIANTS:
        cycles = cycles_of(trace(args.driver, args.home, detector, rescans, args.cycles))
        if not cycles:
            print(f"{detector}: no full cycle traced", file=sys.stderr)
            continue
        judged = [judge(cycle) for cycle in cycles]
        calls = sum((c for c, _, _ in judged), collections.Counter())
        per_cycle = sum(calls.values()) / len(cycles)
        unread = sum(len(u) for _, u, _ in judged) / len(cycles)
        twice = sum(len(t) for _, _, t in judged) / len(cycles)
        top = ", ".join(f"{name} {count / len(cycles):.0f}" for name, count in calls.most_common(5))
        label = detector + (" rescan" if rescans == "every" else "")
        print(f"{label:<20} {per_cycle:>11.0f} {unread:>17.0f} {twice:>13.0f}  {top}")
        for path, count in sorted(judged[0][2].items())[:5]:
            print(f"{'':<20} listed {count}x: {path}")
        for path in judged[0][1][:3]:
            print(f"{'':<20} opened, not read: {path}")
    print("targets: no file opened that the cycle does not read (0); no folder listed twice where the rules "
          "allow once (0)")


if __name__ == "__main__":
    main()
