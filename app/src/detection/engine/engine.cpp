#include "detection/engine/engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "detection/engine/detectors.h"
#include "detection/engine/dispatcher.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "platform/detached_thread.h"
#include "platform/thread_name.h"

namespace quorvel::detection {
namespace {

constexpr auto stop_settle = std::chrono::milliseconds(300);

void supervise(const AgentDetector& detector, Sender<AgentEvent> sender, DetectorState state, StopFlag stop_flag) {
  detector.start(state, EventSink(forward_event_to_channel(std::move(sender))));
  // Asleep until the run stops, which it then sees at once.
  stop_flag.wait();
  state.stop_flag.set();
}

// Holds the run's first sender so the channel stays open while the run lasts,
// even with every agent switched off.
void run_sender_keeper(Sender<AgentEvent> first_sender, StopFlag stop_flag) {
  stop_flag.wait();
  (void)first_sender;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // Other threads of the process are still running: leave without destructors.
  // 101, the status of every stop of the program that it cannot go on from.
  std::_Exit(101);
}

}  // namespace

std::vector<AgentDetector> standard_agent_detectors() {
  using settings::AgentToggles;
  return {
      {"claude", &AgentToggles::claude, start_claude_detector},
      {"codex", &AgentToggles::codex, start_codex_detector},
      {"grok", &AgentToggles::grok, start_grok_detector},
      {"antigravity", &AgentToggles::antigravity, start_antigravity_detector},
      {"cursor", &AgentToggles::cursor, start_cursor_detector},
      {"windsurf", &AgentToggles::windsurf, start_windsurf_detector},
  };
}

DetectionEngine::DetectionEngine(std::vector<AgentDetector> detectors) : detectors_(std::move(detectors)) {}

void DetectionEngine::start(std::shared_ptr<shell::Shell> shell, util::Shared<settings::AppConfig> config,
                            util::Shared<sound::SoundPlayer> player) {
  if (running_) {
    return;
  }
  running_ = true;
  stop_flags_.clear();

  auto [first_sender, receiver] = make_channel<AgentEvent>();

  const std::uint64_t cooldown_secs = config->lock()->cooldown_secs;
  // Without a dispatcher the run goes on silently, as without any detector.
  (void)platform::start_detached_thread(
      [receiver = std::move(receiver), shell, tracker = CooldownTracker(cooldown_secs), config, player]() mutable {
        // "kwz-" names are the program's thread names as it has always shown them.
        platform::set_current_thread_name("kwz-event-dispatch");
        run_event_dispatcher(std::move(receiver), std::move(shell), std::move(tracker), std::move(config),
                             std::move(player));
      });

  const settings::AgentToggles agents = config->lock()->agents;
  for (const AgentDetector& detector : detectors_) {
    if (!(agents.*detector.switched_on)) {
      continue;
    }
    Sender<AgentEvent> sender = first_sender;
    DetectorState state;
    StopFlag stop_flag;
    stop_flags_.push_back(stop_flag);
    std::string thread_name = "kwz-detect-" + std::string(detector.agent);
    // A detector whose thread cannot be made is left out of the run.
    (void)platform::start_detached_thread([detector, sender = std::move(sender), state = std::move(state), stop_flag,
                                           thread_name = std::move(thread_name)]() mutable {
      platform::set_current_thread_name(thread_name);
      supervise(detector, std::move(sender), std::move(state), std::move(stop_flag));
    });
  }

  StopFlag keeper_flag;
  stop_flags_.push_back(keeper_flag);
  if (auto started = platform::start_detached_thread([first_sender = std::move(first_sender), keeper_flag]() mutable {
        run_sender_keeper(std::move(first_sender), std::move(keeper_flag));
      });
      !started) {
    fatal("failed to spawn thread: " + started.error());
  }

  logging::info(logging::targets::kDetection, "Detection engine started");
}

void DetectionEngine::stop() {
  if (!running_) {
    return;
  }
  for (const StopFlag& flag : stop_flags_) {
    flag.set();
  }
  stop_flags_.clear();
  running_ = false;
  std::this_thread::sleep_for(stop_settle);
  logging::info(logging::targets::kDetection, "Detection engine stopped");
}

}  // namespace quorvel::detection
