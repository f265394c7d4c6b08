// test-labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "detection/engine/engine.h"
#include "support/detector_run.h"
#include "support/files.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One file of each agent, where its detector looks, and a line that tells it a task is done.
struct AgentFile {
  fs::path path;
  std::string line;
};

std::vector<AgentFile> agent_files(const fs::path& home) {
  return {
      {home / ".claude" / "hooks.log", R"({"hook_event_name":"Stop","session_id":"soak"})"},
      {home / ".codex" / "sessions" / "rollout-1.jsonl", R"({"type":"turn_complete"})"},
      {home / ".grok" / "sessions" / "s-1" / "events.jsonl", R"({"type":"turn_ended"})"},
      {home / ".gemini" / "antigravity" / "brain" / "c-1" / "logs" / "transcript.jsonl",
       R"({"type":"TASK_COMPLETED"})"},
      {home / ".config" / "Cursor" / "logs" / "agent.log", "Finished generating response"},
      {home / ".config" / "Windsurf" / "logs" / "cascade.log", "Cascade finished"},
  };
}

std::size_t thread_count() { return testing::thread_names().size(); }

// Present when a sanitizer's allocator runs the heap.
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();

std::size_t resident_kib() {
  // A sanitizer keeps freed memory in a quarantine, where it would count as
  // resident until the quarantine is full: hand it back first.
  if (__sanitizer_purge_allocator != nullptr) {
    __sanitizer_purge_allocator();
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stoul(line.substr(6));
    }
  }
  return 0;
}

// Ends the process when the soak does not finish in time: a deadlock would
// otherwise hold the test until ctest's own limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "the soak did not finish within %lld s: deadlock?\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

struct Sample {
  std::size_t threads;
  std::size_t resident_kib;
};

std::size_t most(std::span<const Sample> samples, std::size_t Sample::*field) {
  std::size_t largest = 0;
  for (const Sample& sample : samples) {
    largest = std::max(largest, sample.*field);
  }
  return largest;
}

// Detection restarted again and again while every agent keeps finishing
// tasks: each run winds down, neither threads nor memory pile up, and the
// last run still reports what the agents write.
TEST(DetectionSoak, RestartsWhileAgentsWriteLeaveNothingBehind) {
  const testing::TempHome home;
  const testing::TempDir sounds;  // no sounds: events are judged and shown, nothing is played
  const auto files = agent_files(home.path());
  for (const auto& file : files) {
    testing::write_file(file.path, file.line + "\n");
  }
  const Watchdog watchdog(120s);
  const std::size_t baseline = thread_count();

  auto shell = std::make_shared<testing::RecordingShell>();
  auto config = util::make_shared_guarded<settings::AppConfig>();
  auto player = util::make_shared_guarded<sound::SoundPlayer>(sounds.path());
  auto engine = util::make_shared_guarded<DetectionEngine>();

  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (std::size_t round = 0; writing; ++round) {
      const auto& file = files[round % files.size()];
      testing::append_file(file.path, file.line + "\n");
      std::this_thread::sleep_for(2ms);
    }
  });

  constexpr int kRestarts = 40;
  std::vector<Sample> samples;
  for (int restart = 0; restart < kRestarts; ++restart) {
    {
      const auto running = engine->lock();
      running->stop();
      running->start(shell, config, player);
    }
    // Stop at different points of the detectors' set-up and first cycles.
    std::this_thread::sleep_for(std::chrono::milliseconds(restart % 4 * 40));
    samples.push_back({thread_count(), resident_kib()});
  }

  const std::size_t shown_before = shell->emitted().size();
  EXPECT_TRUE(testing::wait_until([&] { return shell->emitted().size() > shown_before; }))
      << "the last run reported nothing the agents wrote";
  engine->lock()->stop();
  writing = false;
  writer.join();
  EXPECT_TRUE(testing::wait_until([&] { return thread_count() == baseline; }, 20s))
      << thread_count() - baseline << " threads of old runs are still alive";

  // Old runs overlap while their workers finish a last sleep, so the counts
  // rise at first; later restarts must not leave more behind than earlier ones.
  const std::span<const Sample> early(samples.data(), samples.size() / 2);
  const std::span<const Sample> late(samples.data() + early.size(), samples.size() - early.size());
  const std::size_t early_threads = most(early, &Sample::threads);
  const std::size_t late_threads = most(late, &Sample::threads);
  EXPECT_LE(late_threads, early_threads + 15) << "threads grow with every restart";
  const std::size_t early_kib = most(early, &Sample::resident_kib);
  const std::size_t late_kib = most(late, &Sample::resident_kib);
  EXPECT_LE(late_kib, early_kib + 32 * 1024) << "memory grows with every restart";
  std::printf("threads: baseline %zu, most %zu early and %zu late; resident: %zu KiB early, %zu KiB late\n", baseline,
              early_threads, late_threads, early_kib, late_kib);
}

}  // namespace
}  // namespace quorvel::detection
