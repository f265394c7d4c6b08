// Line judging: each detector's looks at a large file of its agent's lines,
// 512 KiB a look as the detector reads them, beside grep -F -c given the texts
// the rules look for, over the same file in the same run. Target: at least a
// quarter of grep's rate. Grok CLI reads whatever was appended since its last
// look, so its file grows by 512 KiB (up to a line's end) before each look.
//
// Both rates are taken from the best CPU time of several runs, so that other
// work on the machine does not count against either.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/agents/windsurf.h"
#include "detection/common/tail_read.h"
#include "support/command.h"

namespace quorvel::bench {
namespace {

namespace fs = std::filesystem;
using detection::EventSink;
using detection::FileOffsets;

constexpr double kTargetRatio = 0.25;

// One look at the file the detector's own way.
using Look = std::function<void(const fs::path& file, const EventSink& sink, const FileOffsets& offsets)>;

struct Judge {
  std::string file;  // inside the corpus folder
  bool ignore_case;  // grep -i: the rules lower-case what they compare
  std::vector<std::string> texts;
  Look look;
  bool reads_to_end = false;  // no window: each look takes all that was appended
};

Look editor_look(const detection::EditorLogValues& values) {
  return [&values](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
    detection::parse_editor_file(values, file, sink, offsets);
  };
}

// The rules' words, quoted where the rules compare a whole JSON value.
std::vector<std::string> quoted(std::vector<std::string> words, const std::vector<std::string>& phrases) {
  for (auto& word : words) {
    word = '"' + word + '"';
  }
  words.insert(words.end(), phrases.begin(), phrases.end());
  return words;
}

const std::vector<std::string> kCursorTexts =
    quoted({"stop", "done", "finished", "completed", "turn_complete"},
           {"finished generating response", "generation complete", "generation finished", "composer task complete",
            "composer done", "stream finished", "agent run completed", "finished agent step",
            "composer bubble complete", "finished composer run", "agent loop finished"});
const std::vector<std::string> kWindsurfTexts = quoted(
    {"stop", "done", "finished", "completed", "cascade_done", "turn_complete"},
    {"cascade finished", "cascade done", "step completed", "generation complete", "turn complete", "task complete"});
const std::vector<std::string> kCodexTexts = quoted({"done", "completed", "agent_end", "session_done", "turn_complete",
                                                     "task_complete", "turn.completed", "success", "finished"},
                                                    {"turn_complete", "task complete", "assistant"});

Judge judge_of(std::string_view name) {
  if (name == "claude") {
    return {"claude/claude.jsonl", true,
            quoted({"stop", "result", "finished", "complete", "agent_end", "completed", "session_end", "notification",
                    "done", "idle", "success"},
                   {"session stopped", "task complete", "agent finished"}),
            detection::parse_claude_file};
  }
  const auto codex = [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
    detection::scan_codex_root(file.parent_path(), sink, offsets);
  };
  if (name == "codex") {
    return {"codex/codex.jsonl", true, kCodexTexts, codex};
  }
  if (name == "codex-quiet") {
    return {"codex-quiet/codex.jsonl", true, kCodexTexts, codex};
  }
  if (name == "grok") {
    return {"grok/grok.jsonl", false, {R"("turn_ended")"}, detection::parse_grok_file, true};
  }
  if (name == "cursor" || name == "cursor-quiet") {
    return {std::string(name) + "/cursor.log", true, kCursorTexts, editor_look(detection::kCursorValues)};
  }
  if (name == "windsurf" || name == "windsurf-quiet") {
    return {std::string(name) + "/windsurf.log", true, kWindsurfTexts, editor_look(detection::kWindsurfValues)};
  }
  return {"antigravity/antigravity.jsonl",
          false,
          {R"("PLANNER_RESPONSE")", "WALKTHROUGH", R"("TASK_COMPLETED")", "FINISHED"},
          detection::parse_antigravity_log};
}

struct GrepRun {
  double seconds = std::numeric_limits<double>::infinity();
  long lines = -1;
};

GrepRun time_grep(const Judge& judge, const fs::path& file) {
  std::vector<std::string> arguments = {"grep", "-F", "-c"};
  if (judge.ignore_case) {
    arguments.emplace_back("-i");
  }
  for (const auto& text : judge.texts) {
    arguments.emplace_back("-e");
    arguments.push_back(text);
  }
  arguments.push_back(file.string());
  GrepRun best;
  for (int run = 0; run < 5; ++run) {
    const auto result = run_command(arguments);
    if (result.exit_code > 1) {
      return {};
    }
    best.seconds = std::min(best.seconds, result.cpu_seconds);
    best.lines = std::strtol(result.output.c_str(), nullptr, 10);
  }
  return best;
}

// The CPU time of the looks that take a new map through the whole file.
double look_through(const Judge& judge, const fs::path& file, std::uint64_t size, const EventSink& sink) {
  const FileOffsets offsets;  // a new map: the file is read from its first byte
  const double start = thread_cpu_seconds();
  while (offsets.offset(file).value_or(0) < size) {
    judge.look(file, sink, offsets);
  }
  return thread_cpu_seconds() - start;
}

// The CPU time of the looks at a file that grows by the corpus's lines, 512 KiB
// at a time; the appending does not count.
double look_while_growing(const Judge& judge, std::string_view corpus, const fs::path& file, const EventSink& sink) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    return std::numeric_limits<double>::infinity();
  }
  const FileOffsets offsets;
  offsets.prime(file);
  double seconds = 0;
  for (std::size_t from = 0; from < corpus.size();) {
    const std::size_t line_end = corpus.find('\n', std::min(corpus.size(), from + detection::kTailReadWindow));
    const std::size_t to = line_end == std::string_view::npos ? corpus.size() : line_end + 1;
    std::fwrite(corpus.data() + from, 1, to - from, out);
    std::fflush(out);
    from = to;
    const double start = thread_cpu_seconds();
    judge.look(file, sink, offsets);
    seconds += thread_cpu_seconds() - start;
  }
  std::fclose(out);
  return seconds;
}

std::string read_whole(const fs::path& file) {
  std::string text(fs::file_size(file), '\0');
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in != nullptr) {
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
  }
  return text;
}

void judge_lines(benchmark::State& state, std::string_view name) {
  const char* corpus = std::getenv("QUORVEL_BENCH_CORPUS");
  if (corpus == nullptr) {
    state.SkipWithError("QUORVEL_BENCH_CORPUS is unset: run scripts/bench, or bench/make_corpus.py lines DIR");
    return;
  }
  const Judge judge = judge_of(name);
  const fs::path file = fs::path(corpus) / judge.file;
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) {
    state.SkipWithError(("no corpus file " + file.string()).c_str());
    return;
  }
  const GrepRun grep = time_grep(judge, file);
  const std::string text = judge.reads_to_end ? read_whole(file) : std::string();
  const fs::path growing = file.parent_path() / "growing" / "events.jsonl";
  fs::create_directories(growing.parent_path(), error);

  std::size_t events = 0;
  const EventSink sink([&events](detection::AgentEvent) { ++events; });
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    events = 0;
    best = std::min(best, judge.reads_to_end ? look_while_growing(judge, text, growing, sink)
                                             : look_through(judge, file, size, sink));
  }
  const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
  const double rate = static_cast<double>(size) / best / 1e6;
  const double grep_rate = static_cast<double>(size) / grep.seconds / 1e6;
  const double ratio = rate / grep_rate;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(
      fmt::format("{:.0f} MB/s, grep {:.0f} MB/s, ratio {:.2f} (target >= {:.2f}: {}); {} events, {} grep lines", rate,
                  grep_rate, ratio, kTargetRatio, ratio >= kTargetRatio ? "met" : "MISSED", events, grep.lines));
}

}  // namespace

BENCHMARK_CAPTURE(judge_lines, claude, "claude")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, codex, "codex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, codex_quiet, "codex-quiet")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, grok, "grok")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, cursor, "cursor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, cursor_quiet, "cursor-quiet")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, windsurf, "windsurf")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, windsurf_quiet, "windsurf-quiet")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(judge_lines, antigravity, "antigravity")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace quorvel::bench
