// test-labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "support/agent_runs.h"
#include "support/change_feed_fixtures.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::write_file;

using StartRun =
    std::function<std::shared_ptr<testing::DetectorRun>(const testing::ManualClock&, platform::ChangeFeedFactory)>;
using RescanCycle = std::function<bool(testing::DetectorRun&, const testing::ManualClock&)>;

// A detector whose roots cannot be followed, and what it does then.
struct Agent {
  // Printed by PrintTo and used as the name of the test instance.
  const char* name;
  // The log target that each fallback line is expected under.
  const char* log_target;
  // Each root is removed before each case, so no files or state carry over from the case before.
  std::vector<const char*> roots;  // each logged once, under the home
  // Files there at start, empty; the first three are appended to, one each
  // cycle, each heard as the session beside it. With a watch limit, the tree
  // is wider than the feed may watch.
  std::vector<std::pair<const char*, const char*>> files;
  // The finished line written by the test; 732 adds the newline.
  const char* finished_line;
  // Builds the run for a given clock and feed factory. The factory lets a case hand in a feed that
  // cannot follow anything.
  StartRun start;
  // A cycle that looks for new files, and a file that appears before it.
  RescanCycle rescan;
  std::pair<const char*, const char*> fresh;
  bool fresh_read_whole;  // else entered at its size, heard from its next line
};

// Lets gtest print a failing parameter by its agent name instead of its bytes.
void PrintTo(const Agent& agent, std::ostream* out) { *out << agent.name; }

// The clock is ignored. Codex's rescan below is a plain run_cycle, so it looks for new files each
// cycle.
std::shared_ptr<testing::DetectorRun> codex_run(const testing::ManualClock&, platform::ChangeFeedFactory create_feed) {
  return std::make_shared<testing::DetectorRun>(
      "codex-detector", [create_feed = std::move(create_feed)](StopFlag stop_flag, EventSink sink, CyclePause pause) {
        run_codex_detector(std::move(stop_flag), std::move(sink),
                           {.pause = std::move(pause), .create_feed = create_feed});
      });
}

// values is captured by reference, so the EditorLogValues passed in must outlive every run this
// StartRun builds.
StartRun editor_run(const EditorLogValues& values) {
  return [&values](const testing::ManualClock& clock, platform::ChangeFeedFactory create_feed) {
    return std::shared_ptr<testing::DetectorRun>(
        new testing::DetectorRun(testing::start_editor_run(values, clock, std::move(create_feed))));
  };
}

// Advances the manual clock by the rescan interval before the cycle, so that cycle looks for new
// files: 5s for Grok, 4s for the editors.
RescanCycle after(std::chrono::milliseconds interval) {
  return [interval](testing::DetectorRun& run, const testing::ManualClock& clock) {
    clock.advance(interval);
    return run.run_cycle();
  };
}

class NoChangeFeed : public ::testing::TestWithParam<Agent> {
 protected:
  // Returns a multiset, so a session heard twice in one cycle fails the comparison with a single
  // entry.
  std::multiset<std::string> cycle(testing::DetectorRun& run) const {
    EXPECT_TRUE(run.run_cycle());
    return testing::sessions_of(run.arrived());
  }

  // Shared by every unwatchable case in one test; the loop resets the roots each time.
  const testing::TempHome home_;
  testing::ManualClock clock_;
};

// Without a change feed (no inotify, or too few watches) every cycle looks as
// before the feed existed: appended lines are heard, a new file is found by
// the cycle that looks for new files, and the fallback is logged once.
TEST_P(NoChangeFeed, EveryCycleLooksAsBeforeAndTheFallbackIsLoggedOnce) {
  const Agent& agent = GetParam();
  const std::string finished = std::string(agent.finished_line) + "\n";
  // Every case, each with its own reason and feed factory, runs in turn on the same home and the
  // same clock.
  for (const auto& c : testing::unwatchable_cases()) {
    SCOPED_TRACE(c.name);
    for (const auto* root : agent.roots) {
      fs::remove_all(home_.path() / root);
    }
    for (const auto& [file, session] : agent.files) {
      write_file(home_.path() / file, "");
    }
    const testing::LogCapture log;
    // The expected fallback lines are built after the start, one for each root with this case's
    // reason.
    const auto run = agent.start(clock_, c.create_feed);
    std::vector<std::string> lines;
    for (const auto* root : agent.roots) {
      lines.push_back(testing::no_change_feed_line(agent.log_target, home_.path() / root, c.reason));
    }
    // Checked right after the start and again after all the cycles and the rescan. This shows the
    // fallback is logged at the start and never repeated by a later cycle.
    const auto logged_once = [&] {
      for (const auto& line : lines) {
        EXPECT_EQ(log.count(line), 1U) << line;
      }
    };
    logged_once();
    // Only the first three files are appended to. For Cursor and Windsurf all three are the same
    // main.log, so that one file grows each cycle and is heard each time.
    for (std::size_t i = 0; i < 3; ++i) {
      append_file(home_.path() / agent.files[i].first, finished);
      EXPECT_EQ(cycle(*run), std::multiset<std::string>{agent.files[i].second});
    }
    const auto& [fresh, fresh_session] = agent.fresh;
    // The fresh file is created already holding a finished line, before the rescan that can find
    // it.
    write_file(home_.path() / fresh, finished);
    ASSERT_TRUE(agent.rescan(*run, clock_));
    // Codex and Antigravity read a newly found file from its start, so its line is heard at the
    // rescan. The other agents enter it at its size, and only the next appended line is heard.
    if (agent.fresh_read_whole) {
      EXPECT_EQ(testing::sessions_of(run->arrived()), std::multiset<std::string>{fresh_session});
    } else {
      EXPECT_TRUE(run->arrived().empty());
      append_file(home_.path() / fresh, finished);
      EXPECT_EQ(cycle(*run), std::multiset<std::string>{fresh_session});
    }
    logged_once();
  }
}

// Grok lists five files but only three are appended. The editors' fourth file has an empty session
// and is never appended. Cursor and Windsurf have two roots, so two fallback lines are each
// expected once.
INSTANTIATE_TEST_SUITE_P(
    Agents, NoChangeFeed,
    ::testing::Values(Agent{"codex",
                            "belvik_lib::detection::codex",
                            {".codex"},
                            {{".codex/sessions/2025/06/01/rollout-a.jsonl", "rollout-a"},
                             {".codex/sessions/2025/06/02/rollout-b.jsonl", "rollout-b"},
                             {".codex/sessions/2025/06/03/rollout-c.jsonl", "rollout-c"}},
                            R"({"type":"task_complete"})",
                            codex_run,
                            [](testing::DetectorRun& run, const testing::ManualClock&) { return run.run_cycle(); },
                            {".codex/sessions/2025/06/04/rollout-d.jsonl", "rollout-d"},
                            true},
                      Agent{"grok",
                            "belvik_lib::detection::grok",
                            {".grok/sessions"},
                            {{".grok/sessions/session-0/events.jsonl", "session-0"},
                             {".grok/sessions/session-1/events.jsonl", "session-1"},
                             {".grok/sessions/session-2/events.jsonl", "session-2"},
                             {".grok/sessions/session-3/events.jsonl", "session-3"},
                             {".grok/sessions/session-4/events.jsonl", "session-4"}},
                            R"({"type":"turn_ended"})",
                            [](const testing::ManualClock& clock, platform::ChangeFeedFactory create_feed) {
                              // Grok needs the clock, since its rescan waits for the interval to
                              // pass.
                              return std::make_shared<testing::GrokRun>(clock, std::move(create_feed));
                            },
                            after(5s),
                            {".grok/sessions/session-fresh/events.jsonl", "session-fresh"},
                            false},
                      Agent{"antigravity",
                            "belvik_lib::detection::antigravity",
                            {".gemini/antigravity"},
                            {{".gemini/antigravity/brain/00000000-0000-4000-8000-000000000000/logs/transcript.jsonl",
                              "00000000-0000-4000-8000-000000000000"},
                             {".gemini/antigravity/brain/00000001-0000-4000-8000-000000000001/logs/transcript.jsonl",
                              "00000001-0000-4000-8000-000000000001"},
                             {".gemini/antigravity/brain/00000002-0000-4000-8000-000000000002/logs/transcript.jsonl",
                              "00000002-0000-4000-8000-000000000002"}},
                            R"({"type":"PLANNER_RESPONSE","source":"MODEL","tool_calls":[]})",
                            [](const testing::ManualClock&, platform::ChangeFeedFactory create_feed) {
                              // The clock is ignored. Antigravity looks for new files only through
                              // scan().
                              return std::make_shared<testing::AntigravityRun>(std::move(create_feed));
                            },
                            [](testing::DetectorRun& run, const testing::ManualClock&) {
                              // The run was built as an AntigravityRun at 810, so the downcast
                              // from DetectorRun reaches its scan().
                              return static_cast<testing::AntigravityRun&>(run).scan();
                            },
                            {".gemini/antigravity/brain/00000003-0000-4000-8000-000000000003/logs/transcript.jsonl",
                             "00000003-0000-4000-8000-000000000003"},
                            true},
                      Agent{"cursor",
                            "belvik_lib::detection::cursor",
                            {".config/Cursor", ".config/Cursor/logs"},
                            {{".config/Cursor/logs/20250601T101010/main.log", "main"},
                             {".config/Cursor/logs/20250601T101010/main.log", "main"},
                             {".config/Cursor/logs/20250601T101010/main.log", "main"},
                             {".config/Cursor/User/workspaceStorage/abc/state.json", ""}},
                            "[info] Composer done",
                            editor_run(kCursorValues),
                            after(4s),
                            {".config/Cursor/logs/20250601T101010/session-fresh.log", "session-fresh"},
                            false},
                      Agent{"windsurf",
                            "belvik_lib::detection::windsurf",
                            {".config/Windsurf", ".config/Windsurf/logs"},
                            {{".config/Windsurf/logs/20250601T101010/main.log", "main"},
                             {".config/Windsurf/logs/20250601T101010/main.log", "main"},
                             {".config/Windsurf/logs/20250601T101010/main.log", "main"},
                             {".config/Windsurf/User/workspaceStorage/abc/state.json", ""}},
                            R"({"type":"CASCADE_DONE"})",
                            editor_run(kWindsurfValues),
                            after(4s),
                            {".config/Windsurf/logs/20250601T101010/session-fresh.log", "session-fresh"},
                            false}),
    [](const ::testing::TestParamInfo<Agent>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::detection
