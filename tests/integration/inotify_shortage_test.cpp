// test-labels: threads
#include <gtest/gtest.h>
#include <sched.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include "detection/engine/detector_state.h"
#include "detection/engine/detectors.h"
#include "detection/engine/event_channel.h"
#include "detection/engine/event_sink.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::write_file;

// A system short of inotify: the limit this user has left in a namespace of
// its own, and the warning the detectors give.
struct Shortage {
  const char* name;
  const char* limit_file;  // under /proc/sys/user, for this namespace
  int left;
  const char* warned;  // in the WARN line, or empty when nothing runs short
};

void PrintTo(const Shortage& shortage, std::ostream* out) { *out << shortage.name; }

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Makes this process the root of a user namespace of its own, where it may
// lower its own inotify limits.
bool enter_own_namespace(const Shortage& shortage) {
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) != 0) {
    return false;
  }
  write_text("/proc/self/setgroups", "deny");
  write_text("/proc/self/uid_map", fmt::format("0 {} 1", uid));
  write_text("/proc/self/gid_map", fmt::format("0 {} 1", gid));
  std::ofstream limit(fs::path("/proc/sys/user") / shortage.limit_file);
  limit << shortage.left;
  limit.close();
  return !limit.fail();
}

// A long-lived user's home: a thousand Codex rollouts, a thousand Claude projects.
void write_history(const fs::path& home) {
  for (int i = 0; i < 1000; ++i) {
    write_file(
        home / fmt::format(".codex/sessions/2026/{:02}/{:02}/rollout-{:04}.jsonl", 1 + i / 100, 1 + (i / 4) % 25, i),
        "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_complete\"}}\n");
    write_file(home / fmt::format(".claude/projects/-home-dev-app{:04}/s{:04}.jsonl", i, i), "{\"type\":\"stop\"}\n");
  }
}

class InotifyShortage : public ::testing::TestWithParam<Shortage> {};

// Short of watches or instances, the detectors say which limit ran out, and
// still hear a new Codex rollout and a new Claude session: with one instance
// left through the program's one feed, and without watches through walks that
// go newest first.
TEST_P(InotifyShortage, NewSessionsAreStillHeardAndTheLimitIsNamed) {
  const testing::TempHome home;
  write_history(home.path());
  const std::string outcome = testing::run_in_child(
      [&]() -> std::string {
        if (!enter_own_namespace(GetParam())) {
          return "no namespace";
        }
        const testing::LogCapture log;
        auto [sender, receiver] = make_channel<AgentEvent>();
        DetectorState codex;
        DetectorState claude;
        start_codex_detector(codex, EventSink(forward_event_to_channel(sender)));
        start_claude_detector(claude, EventSink(forward_event_to_channel(std::move(sender))));
        // Today's sessions, appended to until both are heard: whatever was
        // written before a worker primed is old to it.
        const auto rollout = home.path() / ".codex/sessions/2026/12/17/rollout-today.jsonl";
        const auto session = home.path() / ".claude/projects/-home-dev-today/today.jsonl";
        std::set<std::string> heard;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (heard.size() < 2 && std::chrono::steady_clock::now() < until) {
          append_file(rollout, "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_complete\"}}\n");
          append_file(session, "{\"type\":\"stop\"}\n");
          for (auto event = receiver.receive_for(500ms); event; event = receiver.receive_for(0ms)) {
            heard.insert(event->agent + ":" + event->session_id.value_or(""));
          }
        }
        codex.stop_flag.set();
        claude.stop_flag.set();
        std::string said;
        for (const auto& name : heard) {
          said += name + "\n";
        }
        for (const auto& line : log.lines()) {
          if (line.contains("WARN")) {
            said += line + "\n";
          }
        }
        return said;
      },
      testing::ChildUser::Same, 2min);
  if (outcome == "no namespace") {
    // Where user namespaces are off, or the child runs more than one thread
    // (ThreadSanitizer's own), none can be made.
    GTEST_SKIP() << "no user namespace of its own for the child";
  }
  EXPECT_TRUE(outcome.contains("codex:rollout-today\n")) << outcome;
  EXPECT_TRUE(outcome.contains("claude:today\n")) << outcome;
  if (*GetParam().warned != '\0') {
    EXPECT_TRUE(outcome.contains(GetParam().warned)) << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, InotifyShortage,
    ::testing::Values(Shortage{"TwoHundredWatches", "max_inotify_watches", 200,
                               "fs.inotify.max_user_watches (200) reached: folders that cannot be watched are walked "
                               "until it is raised, with: sudo sysctl fs.inotify.max_user_watches=524288"},
                      Shortage{"OneInstance", "max_inotify_instances", 1, ""},
                      Shortage{"NoInstance", "max_inotify_instances", 0,
                               "fs.inotify.max_user_instances (0) reached: folders that cannot be watched are walked "
                               "until it is raised, with: sudo sysctl fs.inotify.max_user_instances=512"}),
    [](const ::testing::TestParamInfo<Shortage>& row) { return row.param.name; });

}  // namespace
}  // namespace quorvel::detection
