#!/usr/bin/env python3
"""Line to sound in the running program: for each agent, the time from a
finishing line appended to a file the program follows to the onset of its
sound as recorded at the test audio server's null sink, beside two anchors
taken in the same run: `inotifywait` on the same file (when the kernel tells
of the append) and `paplay` of the same sound file (what starting a sound
costs by itself). Runs inside scripts/with-test-env:

  program_latency.py PROGRAM [--samples N] [AGENT...]

The program is copied beside a sounds folder holding one short tone, so that
the sound's first sample is loud; its home is a temporary one whose agent
files exist before it starts, and its settings set the cooldown to its least
(1 s). The appends fall at phases spread over two seconds (the longest
detector period), past the cooldown.
"""

import argparse
import array
import json
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 44100
LOUD = 0.05
SAMPLES_PER_READ = 256
SOUND_TIMEOUT = 10.0

CODEX_MESSAGE = " ".join(["The change is made and the tests pass."] * 60)  # about 2.3 KB, as Codex sends

# Where each agent writes, and the line it writes when a task is finished.
AGENTS = {
    "claude": (".claude/hooks.log", '{"hook_event_name":"Stop","session_id":"s"}'),
    "codex": (".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-5b1c.jsonl",
              json.dumps({"timestamp": "2025-06-01T10:00:00.000Z", "type": "event_msg",
                          "payload": {"type": "task_complete", "last_agent_message": CODEX_MESSAGE}},
                         separators=(",", ":"))),
    "grok": (".grok/sessions/5b1c/events.jsonl", '{"type":"turn_ended"}'),
    "antigravity": (".gemini/antigravity/brain/5b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e/.system_generated/logs/"
                    "transcript.jsonl", '{"type":"TASK_COMPLETED"}'),
    "cursor": (".config/Cursor/logs/20250601T090000/window1/renderer.log",
               "2025-06-01 10:00:00.000 [info] Finished generating response"),
    "windsurf": (".config/Windsurf/logs/20250601T090000/window1/cascade.log",
                 "2025-06-01 10:00:00.000 [info] Cascade finished"),
}


def write_tone(path):
    frames = int(RATE * 0.15)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 880 * i / RATE)))
                                 for i in range(frames)))


class Moment:
    """The first time something happened after arm(), noted by a reader thread."""

    def __init__(self):
        self._lock = threading.Condition()
        self._armed = False
        self._when = None

    def arm(self):
        with self._lock:
            self._armed, self._when = True, None

    def note(self, when):
        with self._lock:
            if self._armed and self._when is None:
                self._when = when
                self._lock.notify_all()

    def wait(self, timeout):
        with self._lock:
            self._lock.wait_for(lambda: self._when is not None, timeout)
            self._armed = False
            return self._when


def record(sink, onset, heard):
    """parec on the sink's monitor: notes the time of the first loud sample,
    less the samples that arrived after it in the same read."""
    parec = subprocess.Popen(["parec", "-d", sink + ".monitor", "--raw", "--format=float32le", "--channels=1",
                              f"--rate={RATE}", "--latency-msec=10"], stdout=subprocess.PIPE)

    def read():
        while True:
            data = os.read(parec.stdout.fileno(), SAMPLES_PER_READ * 4)
            now = time.monotonic()
            if not data:
                return
            heard.set()
            samples = array.array("f", data[: len(data) // 4 * 4])
            for at, sample in enumerate(samples):
                if abs(sample) >= LOUD:
                    onset.note(now - (len(samples) - at) / RATE)
                    break

    threading.Thread(target=read, daemon=True).start()
    return parec


def watch(path, reported):
    """inotifywait on the file: notes when the kernel reports a change to it."""
    inotifywait = subprocess.Popen(["inotifywait", "-m", "-e", "modify", "--format", "x", path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for said in inotifywait.stderr:
        if said.startswith("Watches established"):
            break

    def read():
        for _ in inotifywait.stdout:
            reported.note(time.monotonic())

    threading.Thread(target=read, daemon=True).start()
    return inotifywait


def append(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        os.write(descriptor, text.encode())
    finally:
        os.close(descriptor)


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[round(share * (len(ordered) - 1))]


def start_program(program, home, log):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "GROK_HOME")}
    environment.update(HOME=home, QUORVEL_LOG="info", NO_COLOR="1")
    return subprocess.Popen([program], env=environment, stdout=log, stderr=subprocess.STDOUT)


def lay_out(home):
    for file, line in AGENTS.values():
        path = os.path.join(home, file)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(line + "\n")
    config = os.path.join(home, ".config", "Quorvel")
    os.makedirs(config)
    with open(os.path.join(config, "config.json"), "w") as out:
        json.dump({"enabled": True, "global_volume": 1.0, "finished_volume": 1.0, "permission_volume": 1.0,
                   "cooldown_secs": 1, "agents": {name: True for name in AGENTS}, "start_minimized": False,
                   "respect_system_mute": False}, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--samples", type=int, default=25)
    parser.add_argument("agents", nargs="*", default=list(AGENTS))
    args = parser.parse_intermixed_args()
    sink = os.environ.get("QUORVEL_TEST_SINK")
    if not sink:
        sys.exit("program_latency: no test audio server (QUORVEL_TEST_SINK): run it in scripts/with-test-env")
    for tool in ("parec", "paplay", "inotifywait"):
        if not shutil.which(tool):
            sys.exit(f"program_latency: {tool} is missing")

    work = tempfile.mkdtemp(prefix="quorvel-program-latency-")
    program = None
    try:
        bin_dir = os.path.join(work, "bin")
        os.makedirs(os.path.join(bin_dir, "sounds", "finished"))
        shutil.copy2(args.program, os.path.join(bin_dir, "quorvel"))
        tone = os.path.join(bin_dir, "sounds", "finished", "tone.wav")
        write_tone(tone)
        home = os.path.join(work, "home")
        lay_out(home)

        onset, heard = Moment(), threading.Event()
        parec = record(sink, onset, heard)
        if not heard.wait(5):
            sys.exit("program_latency: parec records nothing from the test sink")
        log = open(os.path.join(work, "program.log"), "w")
        program = start_program(os.path.join(bin_dir, "quorvel"), home, log)
        time.sleep(5)  # start-up: the window, the detectors priming their files
        if program.poll() is not None:
            sys.exit("program_latency: the program ended at start:\n" + open(log.name).read())

        rng = random.Random(20250601)
        print(f"{'agent':<12} {'sound p50':>9} {'sound p95':>9} {'sound max':>9} {'inotifywait p50':>15} "
              f"{'paplay p50':>10}  target p95 < 250 ms")
        for agent in args.agents:
            file, line = AGENTS[agent]
            path = os.path.join(home, file)
            reported = Moment()
            inotifywait = watch(path, reported)
            to_sound, to_report, to_paplay, missed = [], [], [], 0
            phases = [2.0 * (i + 0.5) / args.samples for i in range(args.samples)]
            rng.shuffle(phases)
            for phase in [0.0] + phases:  # the first append only warms the road up
                time.sleep(1.2 + phase)  # past the cooldown
                onset.arm()
                reported.arm()
                appended = time.monotonic()
                append(path, line + "\n")
                sounded = onset.wait(SOUND_TIMEOUT)
                seen = reported.wait(1.0)
                if phase == 0.0:
                    continue
                if sounded is None:
                    missed += 1
                    continue
                to_sound.append((sounded - appended) * 1000)
                if seen is not None:
                    to_report.append((seen - appended) * 1000)
                time.sleep(0.4)  # the program's sound has ended
                onset.arm()
                started = time.monotonic()
                subprocess.run(["paplay", tone], check=False)
                played = onset.wait(SOUND_TIMEOUT)
                if played is not None:
                    to_paplay.append((played - started) * 1000)
            inotifywait.terminate()
            inotifywait.wait()
            p95 = percentile(to_sound, 0.95)
            verdict = "met" if to_sound and p95 < 250 and not missed else "MISSED"
            print(f"{agent:<12} {percentile(to_sound, 0.5):6.1f} ms {p95:6.1f} ms "
                  f"{max(to_sound, default=float('nan')):6.1f} ms {statistics.median(to_report) if to_report else float('nan'):12.1f} ms "
                  f"{statistics.median(to_paplay) if to_paplay else float('nan'):7.1f} ms  {verdict} "
                  f"({len(to_sound)} samples{f', {missed} unheard' if missed else ''})", flush=True)
        parec.terminate()
        parec.wait()
    finally:
        if program is not None and program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
