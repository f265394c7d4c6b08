// The lines of a corpus file that an agent's line rules take for an event,
// one line at a time, so that make_corpus.py's lines meant to match nothing
// can be checked against the real rules:
//   corpus_lines AGENT FILE [SHOWN]
// prints the first SHOWN (default 3) matching lines, then "MATCHED LINES".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/agents/windsurf.h"

namespace {

using LineRule = std::function<bool(std::string_view)>;

LineRule rule_of(std::string_view agent) {
  using namespace quorvel::detection;
  if (agent == "claude") {
    // As a plain log line, where phrases speak too: a quiet line must stay quiet in any Claude file.
    return [](std::string_view line) { return claude_line_event(line, std::nullopt, ClaudeLines::Log).has_value(); };
  }
  if (agent == "codex") {
    return codex_text_says_finished;
  }
  if (agent == "grok") {
    return is_grok_turn_end;
  }
  if (agent == "cursor") {
    return [](std::string_view line) { return editor_line_matches(kCursorValues, line); };
  }
  if (agent == "windsurf") {
    return [](std::string_view line) { return editor_line_matches(kWindsurfValues, line); };
  }
  if (agent == "antigravity") {
    return is_antigravity_finding;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corpus_lines AGENT FILE [SHOWN]\n");
    return 2;
  }
  const LineRule matches = rule_of(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  if (!matches || !in) {
    std::fprintf(stderr, "corpus_lines: unknown agent %s or unreadable file %s\n", argv[1], argv[2]);
    return 2;
  }
  const long shown = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 3;
  long lines = 0;
  long matched = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    if (matches(line)) {
      if (matched++ < shown) {
        std::printf("  %.300s\n", line.c_str());
      }
    }
  }
  std::printf("%ld %ld\n", matched, lines);
  return 0;
}
