#!/usr/bin/env python3
"""Realistic agent files for the benchmarks.

  make_corpus.py lines DIR [--mib N]   one large file per detector, DIR/<agent>/<file>,
                                       about 95% of its lines matching nothing
  make_corpus.py home HOME             a home folder laid out as the six agents
                                       write it on Linux, each walked root filled
                                       past its walk limit
  make_corpus.py home HOME --sessions N
                                       a home with N past sessions of every agent
                                       (N = 0: an empty home), as months of use
                                       leave it

Everything is drawn from a fixed seed, so two runs give the same bytes; the
homes of past sessions are dated back from the moment they are made (their
folders' names and the files' times), 20 sessions of each agent a day (3 in
the home of Codex and Claude only).
"""

import argparse
import json
import os
import random
import time
import uuid

WORDS = (
    "the a to of and in is for that it with on this as be are not by file function return value "
    "test build error config path line read write update change fix add remove check run output "
    "input string number list map key index type module import export class struct const let var "
    "async await promise callback handler request response server client cache buffer stream "
    "parse format render state props hook effect memo query schema table column row migration "
    "commit branch merge diff patch review lint deploy docker image container volume network port "
    "token session user account password permission role policy scope header body status code "
    "json yaml toml http https url endpoint route middleware logger level debug info warn trace"
).split()
UNICODE_BITS = ["café", "naïve", "—", "→", "✓", "日本語", "Straße", "😀", "Ελληνικά", "über"]
TOOLS = ["Bash", "Read", "Edit", "Write", "Grep", "Glob", "TodoWrite", "WebFetch"]


def words(rng, count):
    out = rng.choices(WORDS, k=count)
    if rng.random() < 0.15:
        out[rng.randrange(count)] = rng.choice(UNICODE_BITS)
    return " ".join(out)


def prose(rng, low, high):
    """Sentences with the odd line break, code span and quote, as agents write them."""
    parts = []
    size = rng.randint(low, high)
    total = 0
    while total < size:
        sentence = words(rng, rng.randint(5, 18)).capitalize() + "."
        if rng.random() < 0.2:
            sentence += " `" + rng.choice(WORDS) + "()`"
        if rng.random() < 0.1:
            sentence += ' "' + words(rng, 3) + '"'
        parts.append(sentence)
        total += len(sentence) + 1
        if rng.random() < 0.15:
            parts.append("\n\n")
    return " ".join(parts)


def code(rng, lines):
    body = []
    for _ in range(lines):
        indent = "  " * rng.randint(0, 3)
        body.append(f"{indent}const {rng.choice(WORDS)}_{rng.randint(0, 99)} = {rng.choice(WORDS)}(\"{words(rng, 2)}\");")
    if rng.random() < 0.1:
        body.append("\x1b[32m✓ passed\x1b[0m")  # terminal colours, escaped as \u001b in JSON
    return "\n".join(body)


def stamp(rng):
    return f"2025-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}.{rng.randint(0, 999):03d}Z"


def uid(rng):
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


# ---------------------------------------------------------------- Claude Code


def claude_line(rng, session, finishing=0.035):
    base = {"parentUuid": uid(rng), "isSidechain": False, "userType": "external", "cwd": "/home/dev/projects/app",
            "sessionId": session, "version": "1.0.88", "gitBranch": "main"}
    if rng.random() < finishing:
        if rng.random() < 0.6:
            return dumps({"session_id": session, "transcript_path": f"/home/dev/.claude/projects/app/{session}.jsonl",
                          "cwd": "/home/dev/projects/app", "hook_event_name": "Stop", "stop_hook_active": False})
        return dumps({"type": "result", "subtype": "success", "is_error": False, "duration_ms": rng.randint(1000, 90000),
                      "num_turns": rng.randint(1, 30), "result": prose(rng, 80, 400), "session_id": session})
    roll = rng.random()
    if roll < 0.01:
        return dumps({"session_id": session, "hook_event_name": "Notification", "message": "Claude is waiting for your input"})
    if roll < 0.025:
        # Near misses: a permission request, a nested status.
        if rng.random() < 0.5:
            return dumps({"session_id": session, "hook_event_name": "Notification",
                          "message": f"Claude needs your permission to use {rng.choice(TOOLS)}"})
        todos = [{"content": words(rng, 6), "status": rng.choice(["completed", "in_progress", "pending"]),
                  "activeForm": words(rng, 4)} for _ in range(rng.randint(2, 6))]
        return dumps(base | {"type": "assistant", "message": {"role": "assistant", "content": [
            {"type": "tool_use", "id": "toolu_" + uid(rng)[:24], "name": "TodoWrite", "input": {"todos": todos}}]},
            "uuid": uid(rng), "timestamp": stamp(rng)})
    if roll < 0.45:
        content = [{"type": "text", "text": prose(rng, 200, 2500)}]
        if rng.random() < 0.5:
            content.append({"type": "tool_use", "id": "toolu_" + uid(rng)[:24], "name": rng.choice(TOOLS),
                            "input": {"command": words(rng, 5), "description": words(rng, 6)}})
        message = {"id": "msg_" + uid(rng)[:24], "type": "message", "role": "assistant", "model": "claude-sonnet-4",
                   "content": content, "stop_reason": rng.choice([None, "tool_use", "end_turn"]), "stop_sequence": None,
                   "usage": {"input_tokens": rng.randint(1, 9000), "output_tokens": rng.randint(1, 2000),
                             "cache_read_input_tokens": rng.randint(0, 90000)}}
        return dumps(base | {"type": "assistant", "message": message, "requestId": "req_" + uid(rng)[:24],
                             "uuid": uid(rng), "timestamp": stamp(rng)})
    if roll < 0.85:
        result = code(rng, rng.randint(5, 250)) if rng.random() < 0.7 else prose(rng, 100, 3000)
        message = {"role": "user", "content": [{"tool_use_id": "toolu_" + uid(rng)[:24], "type": "tool_result",
                                                "content": result}]}
        return dumps(base | {"type": "user", "message": message, "uuid": uid(rng), "timestamp": stamp(rng),
                             "toolUseResult": {"stdout": result[:400], "stderr": "", "interrupted": False}})
    if roll < 0.95:
        return dumps(base | {"type": "user", "message": {"role": "user", "content": prose(rng, 20, 600)},
                             "uuid": uid(rng), "timestamp": stamp(rng)})
    return dumps({"type": "summary", "summary": words(rng, 8), "leafUuid": uid(rng)})


# ---------------------------------------------------------------- OpenAI Codex


def codex_line(rng, finishing=0.05):
    ts = stamp(rng)
    if rng.random() < finishing:
        if rng.random() < 0.6:
            return dumps({"type": "turn.completed", "usage": {"input_tokens": rng.randint(100, 90000),
                                                              "cached_input_tokens": rng.randint(0, 9000),
                                                              "output_tokens": rng.randint(10, 4000)}})
        return dumps({"timestamp": ts, "type": "task_complete", "payload": {"last_agent_message": prose(rng, 40, 300)}})
    roll = rng.random()
    if roll < 0.30:
        return dumps({"timestamp": ts, "type": "response_item", "payload": {
            "type": "message", "role": "assistant", "content": [{"type": "output_text", "text": prose(rng, 100, 2000)}]}})
    if roll < 0.50:
        args = dumps({"command": ["bash", "-lc", words(rng, 4)], "workdir": "/home/dev/projects/app", "timeout_ms": 120000})
        return dumps({"timestamp": ts, "type": "response_item", "payload": {
            "type": "function_call", "name": "shell", "arguments": args, "call_id": "call_" + uid(rng)[:20]}})
    if roll < 0.75:
        output = dumps({"output": code(rng, rng.randint(3, 200)),
                        "metadata": {"exit_code": rng.choice([0, 0, 0, 1]), "duration_seconds": rng.random()}})
        return dumps({"timestamp": ts, "type": "response_item", "payload": {
            "type": "function_call_output", "call_id": "call_" + uid(rng)[:20], "output": output}})
    if roll < 0.88:
        return dumps({"timestamp": ts, "type": "event_msg", "payload": {
            "type": "token_count", "info": {"total_token_usage": {"input_tokens": rng.randint(1, 99999),
                                                                  "output_tokens": rng.randint(1, 9999)}}}})
    if roll < 0.95:
        return dumps({"timestamp": ts, "type": "event_msg", "payload": {"type": "agent_reasoning",
                                                                        "text": prose(rng, 50, 600)}})
    return dumps({"timestamp": ts, "type": "turn_context", "payload": {
        "cwd": "/home/dev/projects/app", "approval_policy": "on-request", "sandbox_policy": {"mode": "workspace-write"},
        "model": "gpt-5-codex", "summary": "auto"}})


def codex_log_line(rng):
    level = rng.choice(["INFO", "INFO", "DEBUG", "WARN", "TRACE"])
    module = rng.choice(["codex_core::codex", "codex_tui::app", "codex_core::exec", "codex_mcp::client"])
    return f"{stamp(rng)}  {level} {module}: {words(rng, rng.randint(4, 14))}"


# ---------------------------------------------------------------- Grok CLI


def grok_line(rng, turn, finishing=0.05):
    if rng.random() < finishing:
        return dumps({"type": "turn_ended", "turn": turn, "timestamp": stamp(rng), "stop_reason": "end_turn"})
    roll = rng.random()
    if roll < 0.55:
        return dumps({"type": "message_delta", "turn": turn, "role": "assistant", "content": words(rng, rng.randint(3, 40))})
    if roll < 0.75:
        return dumps({"type": "tool_call", "turn": turn, "id": uid(rng), "name": rng.choice(["bash", "view_file", "edit"]),
                      "arguments": {"command": words(rng, 5)}})
    if roll < 0.95:
        return dumps({"type": "tool_result", "turn": turn, "id": uid(rng), "output": code(rng, rng.randint(1, 20))})
    return dumps({"type": "turn_started", "turn": turn, "timestamp": stamp(rng), "model": "grok-code-fast-1"})


# ---------------------------------------------------------------- Cursor and Windsurf

CURSOR_FINISHED = ["Finished generating response", "Composer task complete", "Stream finished",
                   "Agent run completed", "finished agent step"]
WINDSURF_FINISHED = ["Cascade finished", "cascade done", "step completed", "Turn complete"]


def editor_line(rng, finished_phrases, area_words, finishing):
    when = f"2025-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}.{rng.randint(0, 999):03d}"
    if rng.random() < finishing:
        if rng.random() < 0.7:
            return f"{when} [info] [{rng.choice(area_words)}] {rng.choice(finished_phrases)} for {uid(rng)[:8]} in {rng.randint(1, 9999)}ms"
        return dumps({"type": "done", "requestId": uid(rng), "ms": rng.randint(1, 9999)})
    roll = rng.random()
    if roll < 0.05:
        return dumps({"type": rng.choice(["delta", "toolCall", "status"]), "requestId": uid(rng), "text": words(rng, 8)})
    level = rng.choice(["info", "info", "info", "debug", "warning", "error", "trace"])
    area = rng.choice(["Window", "ExtensionHost", "renderer", "mainThreadFileSystem"] + area_words)
    return f"{when} [{level}] [{area}] {words(rng, rng.randint(3, 16))}"


def cursor_line(rng, finishing=0.05):
    return editor_line(rng, CURSOR_FINISHED, ["composer", "aichat", "agent"], finishing)


def windsurf_line(rng, finishing=0.05):
    if rng.random() < 0.3:  # the language server's own glog lines
        return f"I{rng.randint(1, 12):02d}{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}.{rng.randint(0, 999999):06d} {rng.randint(1000, 99999)} {rng.choice(WORDS)}.go:{rng.randint(10, 999)}] {words(rng, rng.randint(3, 12))}"
    return editor_line(rng, WINDSURF_FINISHED, ["cascade", "codeium", "languageServer"], finishing)


# ---------------------------------------------------------------- Google Antigravity


def antigravity_line(rng, finishing=0.05):
    if rng.random() < finishing:
        if rng.random() < 0.6:
            # The planner's last response of a task: no tool calls follow it.
            return dumps({"type": "PLANNER_RESPONSE", "source": "MODEL", "content": prose(rng, 100, 1500),
                          "tool_calls": []})
        return dumps({"type": rng.choice(["TASK_COMPLETED", "WALKTHROUGH_CREATED", "STEP_FINISHED"]),
                      "source": "SYSTEM", "timestamp": stamp(rng)})
    roll = rng.random()
    if roll < 0.45:
        calls = [{"name": rng.choice(["view_file", "run_command", "write_to_file", "grep_search"]),
                  "args": {"path": "/home/dev/projects/app/" + rng.choice(WORDS) + ".ts", "query": words(rng, 3)}}
                 for _ in range(rng.randint(1, 3))]
        return dumps({"type": "PLANNER_RESPONSE", "source": "MODEL", "content": prose(rng, 100, 1500), "tool_calls": calls})
    if roll < 0.85:
        return dumps({"type": "TOOL_RESULT", "source": "SYSTEM", "output": code(rng, rng.randint(3, 150))})
    return dumps({"type": "USER_INPUT", "source": "USER", "content": prose(rng, 20, 500)})


# ---------------------------------------------------------------- writing


def write_lines(path, make_line, target_bytes):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    written = 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        chunk = []
        while written < target_bytes:
            line = make_line() + "\n"
            chunk.append(line)
            written += len(line.encode("utf-8"))
            if len(chunk) >= 512:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def line_makers(rng):
    """The detectors that report at most one event per look stop judging a look at
    its first match; their quiet files, without any finishing line, make every
    line of every look count."""
    session = uid(rng)
    turn = iter(range(1, 10**9))

    def codex(finishing):
        return lambda: codex_line(rng, finishing) if rng.random() < 0.9 else codex_log_line(rng)

    return {
        "claude/claude.jsonl": lambda: claude_line(rng, session),
        "claude-quiet/claude.jsonl": lambda: claude_line(rng, session, 0),
        "codex/codex.jsonl": codex(0.05),
        "codex-quiet/codex.jsonl": codex(0),
        "grok/grok.jsonl": lambda: grok_line(rng, next(turn)),
        "grok-quiet/grok.jsonl": lambda: grok_line(rng, next(turn), 0),
        "cursor/cursor.log": lambda: cursor_line(rng),
        "cursor-quiet/cursor.log": lambda: cursor_line(rng, 0),
        "windsurf/windsurf.log": lambda: windsurf_line(rng),
        "windsurf-quiet/windsurf.log": lambda: windsurf_line(rng, 0),
        "antigravity/antigravity.jsonl": lambda: antigravity_line(rng),
        "antigravity-quiet/antigravity.jsonl": lambda: antigravity_line(rng, 0),
    }


def make_lines(folder, mib, seed):
    for name, make_line in line_makers(random.Random(seed)).items():
        write_lines(os.path.join(folder, name), make_line, mib * 1024 * 1024)


def touch(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def make_home(home, seed):
    """Each walked root holds more entries than its walk takes (500, or 400 for
    Codex), as a home that has used the agent for months does."""
    rng = random.Random(seed)
    kib = 1024

    # Claude Code: projects with transcripts, todos, shell snapshots, hook logs.
    claude = os.path.join(home, ".claude")
    for p in range(12):
        for _ in range(25):
            write_lines(os.path.join(claude, "projects", f"-home-dev-projects-app{p}", uid(rng) + ".jsonl"),
                        lambda: claude_line(rng, "s"), rng.randint(4, 64) * kib)
    for _ in range(300):
        touch(os.path.join(claude, "todos", f"{uid(rng)}-agent-{uid(rng)}.json"), "[]")
    for _ in range(80):
        touch(os.path.join(claude, "shell-snapshots", f"snapshot-bash-{rng.randint(10**12, 10**13)}.sh"), "export A=1\n")
    for _ in range(20):
        touch(os.path.join(claude, "statsig", f"statsig.cached.evaluations.{rng.randint(10**8, 10**9)}"), "{}")
    touch(os.path.join(claude, "settings.json"), '{"hooks":{}}')
    write_lines(os.path.join(claude, "hooks.log"), lambda: claude_line(rng, "s"), 32 * kib)
    write_lines(os.path.join(claude, "logs", "hooks.jsonl"), lambda: claude_line(rng, "s"), 32 * kib)
    for _ in range(40):
        write_lines(os.path.join(claude, "sessions", uid(rng) + ".jsonl"), lambda: claude_line(rng, "s"), 8 * kib)
    touch(os.path.join(home, ".config", "claude", "settings.json"), "{}")
    for project in ("api", "web", "cli"):
        touch(os.path.join(home, "projects", project, ".claude", "settings.local.json"), "{}")

    # Codex: rollouts by day, a log, its configuration.
    codex = os.path.join(home, ".codex")
    for day in range(1, 29):
        for _ in range(16):
            write_lines(os.path.join(codex, "sessions", "2025", "06", f"{day:02d}",
                                     f"rollout-2025-06-{day:02d}T10-{rng.randint(0, 59):02d}-00-{uid(rng)}.jsonl"),
                        lambda: codex_line(rng), rng.randint(4, 48) * kib)
    write_lines(os.path.join(codex, "log", "codex-tui.log"), lambda: codex_log_line(rng), 64 * kib)
    touch(os.path.join(codex, "config.toml"), 'model = "gpt-5-codex"\n')
    touch(os.path.join(codex, "auth.json"), "{}")
    touch(os.path.join(codex, "history.jsonl"), "")

    # Grok CLI: one events file per session.
    for _ in range(150):
        write_lines(os.path.join(home, ".grok", "sessions", uid(rng), "events.jsonl"),
                    lambda: grok_line(rng, 1), rng.randint(2, 32) * kib)
    touch(os.path.join(home, ".grok", "user-settings.json"), "{}")

    # Cursor and Windsurf: dated log folders, workspace storage, extensions.
    def editor(base, make_line, names, extension_dir):
        for day in range(1, 31):
            folder = os.path.join(base, "logs", f"202506{day:02d}T090000")
            write_lines(os.path.join(folder, "main.log"), make_line, 8 * kib)
            for window in range(1, 3):
                for name in names:
                    write_lines(os.path.join(folder, f"window{window}", name), make_line, rng.randint(2, 16) * kib)
                touch(os.path.join(folder, f"window{window}", "exthost", "exthost.log"), "")
        for _ in range(120):
            storage = os.path.join(base, "User", "workspaceStorage", uid(rng).replace("-", ""))
            touch(os.path.join(storage, "workspace.json"), '{"folder":"file:///home/dev/projects/app"}')
            touch(os.path.join(storage, "state.vscdb"), "SQLite format 3\0")
        touch(os.path.join(base, "User", "settings.json"), "{}")
        for e in range(60):
            for f in ("package.json", "README.md", "extension.js", "CHANGELOG.md"):
                touch(os.path.join(extension_dir, "extensions", f"publisher.ext{e}-1.0.{e}", f), "{}")

    config = os.path.join(home, ".config")
    editor(os.path.join(config, "Cursor"), lambda: cursor_line(rng), ["renderer.log", "composer.log", "agent.log"],
           os.path.join(home, ".cursor"))
    os.makedirs(os.path.join(config, "Cursor", "User", "globalStorage", "state"), exist_ok=True)
    os.makedirs(os.path.join(home, ".local", "share", "Programs", "cursor"), exist_ok=True)
    editor(os.path.join(config, "Windsurf"), lambda: windsurf_line(rng), ["renderer.log", "cascade.log", "codeium.log"],
           os.path.join(home, ".windsurf"))

    # Google Antigravity: conversations with transcripts and artifacts, logs.
    antigravity = os.path.join(home, ".gemini", "antigravity")
    for _ in range(60):
        conversation = os.path.join(antigravity, "brain", uid(rng))
        write_lines(os.path.join(conversation, ".system_generated", "logs", "transcript.jsonl"),
                    lambda: antigravity_line(rng), rng.randint(4, 48) * kib)
        for artifact in ("task", "implementation_plan", "walkthrough"):
            touch(os.path.join(conversation, f"{artifact}.md"), "# " + words(rng, 5))
            touch(os.path.join(conversation, f"{artifact}.md.metadata.json"),
                  dumps({"artifactType": "ARTIFACT_TYPE_" + artifact.upper(), "summary": words(rng, 8)}))
    for n in range(20):
        write_lines(os.path.join(antigravity, "logs", f"agent-{n}.log"), lambda: cursor_line(rng), 16 * kib)
    write_lines(os.path.join(config, "Antigravity", "logs", "main.log"), lambda: cursor_line(rng), 16 * kib)


SESSIONS_PER_DAY = 20  # of each agent, for a heavy user: 20,000 sessions are under three years


def session_times(sessions, per_day=SESSIONS_PER_DAY):
    """When each of N past sessions was last written, oldest first, the newest
    an hour before now, PER_DAY a day."""
    newest = time.time() - 3600
    return [newest - (sessions - 1 - n) * 86400 / per_day for n in range(sessions)]


def date_back(home, times):
    """Gives each file its session's time, and each folder the time of the
    newest thing inside it, as the agents' writing left them."""
    for folder, _, files in os.walk(home, topdown=False):
        newest = 0
        for name in files:
            path = os.path.join(folder, name)
            when = times.get(path)
            if when is not None:
                os.utime(path, (when, when))
            newest = max(newest, os.stat(path).st_mtime)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                newest = max(newest, os.stat(path).st_mtime)
        if newest:
            os.utime(folder, (newest, newest))


def codex_rollout(home, when, rng):
    """A rollout's path: in its day's folder, named for its start."""
    day = time.gmtime(when)
    return os.path.join(home, ".codex", "sessions", time.strftime("%Y/%m/%d", day),
                        f"rollout-{time.strftime('%Y-%m-%dT%H-%M-%S', day)}-{uid(rng)}.jsonl")


def make_history(home, seed, sessions):
    """N past sessions per agent, each as its agent leaves it, small so that
    large N stay quick to write, dated back from now."""
    rng = random.Random(seed)
    os.makedirs(home, exist_ok=True)
    kib = 1024
    times = {}
    for n, when in enumerate(session_times(sessions)):
        written = []
        # Claude Code: transcripts in project folders of 50 sessions each.
        written.append(os.path.join(home, ".claude", "projects", f"-home-dev-projects-app{n // 50}", uid(rng) + ".jsonl"))
        write_lines(written[-1], lambda: claude_line(rng, "s"), kib)
        # Codex: rollouts in their day's folder.
        written.append(codex_rollout(home, when, rng))
        write_lines(written[-1], lambda: codex_line(rng), kib)
        # Grok CLI: one folder per session.
        written.append(os.path.join(home, ".grok", "sessions", uid(rng), "events.jsonl"))
        write_lines(written[-1], lambda: grok_line(rng, 1), kib)
        # Antigravity: a conversation with its transcript and one artifact.
        conversation = os.path.join(home, ".gemini", "antigravity", "brain", uid(rng))
        written.append(os.path.join(conversation, ".system_generated", "logs", "transcript.jsonl"))
        write_lines(written[-1], lambda: antigravity_line(rng), kib)
        written.append(os.path.join(conversation, "task.md.metadata.json"))
        touch(written[-1], dumps({"artifactType": "ARTIFACT_TYPE_TASK", "summary": words(rng, 8)}))
        # Cursor and Windsurf: a log folder per editor session, named for its start.
        stamp_folder = time.strftime("%Y%m%dT%H%M%S", time.gmtime(when))
        for base, make_line, name in ((os.path.join(home, ".config", "Cursor"), lambda: cursor_line(rng), "composer.log"),
                                      (os.path.join(home, ".config", "Windsurf"), lambda: windsurf_line(rng), "cascade.log")):
            for path in (os.path.join(base, "logs", stamp_folder, "main.log"),
                         os.path.join(base, "logs", stamp_folder, "window1", name)):
                written.append(path)
                write_lines(path, make_line, kib // 2)
        times.update((path, when) for path in written)
    date_back(home, times)


def make_codex_claude(home, seed, sessions):
    """N Codex rollouts in their day folders and N Claude projects of one
    transcript each, dated back from now, 3 a day: a year's steady use."""
    rng = random.Random(seed)
    os.makedirs(home, exist_ok=True)
    times = {}
    for n, when in enumerate(session_times(sessions, per_day=3)):
        transcript = os.path.join(home, ".claude", "projects", f"-home-dev-projects-app{n}", uid(rng) + ".jsonl")
        write_lines(transcript, lambda: claude_line(rng, "s"), 1024)
        rollout = codex_rollout(home, when, rng)
        write_lines(rollout, lambda: codex_line(rng), 1024)
        times.update({transcript: when, rollout: when})
    date_back(home, times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    lines = sub.add_parser("lines")
    lines.add_argument("folder")
    lines.add_argument("--mib", type=int, default=32)
    home = sub.add_parser("home")
    home.add_argument("folder")
    home.add_argument("--sessions", type=int, default=None)
    home.add_argument("--codex-claude", type=int, default=None)
    parser.add_argument("--seed", type=int, default=20250601)
    args = parser.parse_args()
    if args.what == "lines":
        make_lines(args.folder, args.mib, args.seed)
    elif args.codex_claude is not None:
        make_codex_claude(args.folder, args.seed, args.codex_claude)
    elif args.sessions is not None:
        make_history(args.folder, args.seed, args.sessions)
    else:
        make_home(args.folder, args.seed)


if __name__ == "__main__":
    main()
