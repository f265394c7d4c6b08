// What judging one huge JSON value costs in memory and CPU: the peak resident
// size of this process before and after, for one case a run (a peak never
// comes down, so each case needs a process of its own):
//   json_memory CASE MIB many|one
// grok-line judges a line already in memory with Grok CLI's rule; grok-look is
// the detector's whole look at a file holding that line (its tail read takes
// everything appended); antigravity-metadata is the metadata check of a
// rewritten file of that size; claude-look, codex-look, cursor-look and
// antigravity-look are those detectors' looks at a file holding the line, window
// after window until it is read. "many" fills
// the value with small records, as a long tool output does; "one" makes it one
// long string. Each line carries a \u escape, as terminal colours do, so the
// quick screen always lets it through to the JSON rules.
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "detection/agents/antigravity.h"
#include "detection/agents/antigravity_metadata.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/editor_log_detector.h"
#include "detection/agents/grok.h"
#include "detection/common/file_offsets.h"
#include "detection/common/tail_read.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel::detection;

struct Usage {
  double peak_mib;
  double cpu_seconds;
};

Usage usage_now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return {static_cast<double>(usage.ru_maxrss) / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The value's members, about `bytes` long in all, handed out in pieces so that
// a file can be written without the whole text in memory.
void write_filler(std::size_t bytes, bool many, const std::function<void(std::string_view)>& out) {
  constexpr std::string_view kRecord =
      R"({"line":1,"text":"\u001b[32mok\u001b[0m  const value = read(\"file\");","exit":0,"ms":1.5},)";
  if (many) {
    out(R"("output":[)");
    for (std::size_t written = 0; written < bytes; written += kRecord.size()) {
      out(kRecord);
    }
    out(R"({}])");
    return;
  }
  out(R"("output":"\u001b[32m)");
  const std::string chunk(1 << 16, 'x');
  for (std::size_t written = 0; written < bytes; written += chunk.size()) {
    out(chunk);
  }
  out(R"(")");
}

void write_value(std::string_view head, std::size_t bytes, bool many,
                 const std::function<void(std::string_view)>& out) {
  out(head);
  write_filler(bytes, many, out);
  out("}");
}

void write_file(const fs::path& path, std::string_view head, std::size_t bytes, bool many, std::string_view tail) {
  std::ofstream file(path, std::ios::binary);
  write_value(head, bytes, many, [&](std::string_view piece) { file.write(piece.data(), std::ssize(piece)); });
  file << tail;
}

constexpr std::string_view kGrokHead = R"({"type":"turn_ended","turn":7,)";
constexpr std::string_view kMetadataHead = R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH","summary":"Done",)";
constexpr std::string_view kClaudeHead = R"({"hook_event_name":"Stop","session_id":"s",)";
constexpr std::string_view kCodexHead = R"({"type":"event_msg","payload":{"type":"task_complete"},)";
constexpr std::string_view kCursorHead = R"({"type":"completed",)";
constexpr std::string_view kAntigravityHead = R"({"type":"TASK_COMPLETED",)";

// The one-window look of a detector whose tail read has a window, or none.
std::function<bool(const fs::path&)> window_look(std::string_view kind, const fs::path& file, const EventSink& sink,
                                                 const FileOffsets& offsets) {
  if (kind == "claude-look") {
    return [&](const fs::path& path) { return parse_claude_file(path, sink, offsets); };
  }
  if (kind == "codex-look") {
    return [&, root = file.parent_path()](const fs::path&) {
      std::vector<fs::path> unread;
      scan_codex_root(root, sink, offsets, &unread);
      return !unread.empty();
    };
  }
  if (kind == "cursor-look") {
    return [&](const fs::path& path) { return parse_editor_file(kCursorValues, path, sink, offsets); };
  }
  if (kind == "antigravity-look") {
    return [&](const fs::path& path) { return parse_antigravity_log(path, sink, offsets); };
  }
  return {};
}

std::string_view window_head(std::string_view kind) {
  if (kind == "claude-look") {
    return kClaudeHead;
  }
  if (kind == "codex-look") {
    return kCodexHead;
  }
  return kind == "cursor-look" ? kCursorHead : kAntigravityHead;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[3]) != "many" && std::string_view(argv[3]) != "one")) {
    std::fprintf(stderr,
                 "usage: %s grok-line|grok-look|antigravity-metadata|claude-look|codex-look|cursor-look|"
                 "antigravity-look MIB many|one\n",
                 argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  const std::size_t bytes = std::strtoul(argv[2], nullptr, 10) << 20;
  const bool many = std::string_view(argv[3]) == "many";

  std::string folder_pattern = (fs::temp_directory_path() / "quorvel-json-memory-XXXXXX").string();
  const fs::path folder = mkdtemp(folder_pattern.data());
  const fs::path file = folder / "abc" / "rollout-events.jsonl";  // a name every detector reads
  fs::create_directories(file.parent_path());

  std::string line;
  const FileOffsets offsets;
  ModifiedTimes times;
  std::size_t events = 0;
  const EventSink sink([&events](AgentEvent) { ++events; });
  std::function<void()> judge;
  if (kind == "grok-line") {
    write_value(kGrokHead, bytes, many, [&](std::string_view piece) { line += piece; });
    judge = [&] { events += is_grok_turn_end(line) ? 1 : 0; };
  } else if (kind == "grok-look") {
    write_file(file, kGrokHead, bytes, many, "\n");
    FileOffsets::store(offsets.lock()->offsets, file, 0);
    judge = [&] { parse_grok_file(file, sink, offsets); };
  } else if (kind == "antigravity-metadata") {
    write_file(file, kMetadataHead, bytes, many, "");
    judge = [&] { check_antigravity_metadata(file, sink, times); };
  } else if (const auto look = window_look(kind, file, sink, offsets)) {
    write_file(file, window_head(kind), bytes, many, "\n");
    FileOffsets::store(offsets.lock()->offsets, file, 0);
    judge = [&, look] { look_again_until_read({file}, look); };
  } else {
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
  }

  const Usage before = usage_now();
  judge();
  const Usage after = usage_now();
  fs::remove_all(folder);
  fmt::print(
      "{} {} MiB ({}): peak {:.1f} MiB before, {:.1f} MiB after, raised by {:.1f} MiB; {:.2f} s CPU; {} event(s)\n",
      kind, bytes >> 20, many ? "many records" : "one string", before.peak_mib, after.peak_mib,
      after.peak_mib - before.peak_mib, after.cpu_seconds - before.cpu_seconds, events);
  return 0;
}
