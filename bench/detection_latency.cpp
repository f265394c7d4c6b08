// Detection latency: the time from a finishing line appended to an agent's file
// to the event reaching the shell, and to the first sample of its sound that a
// recorder on the test audio server's null sink receives. The real engine runs
// the real detectors, one agent at a time, in a temporary home; the appends
// fall at phases spread over the polling detectors' cycles. With --long-line,
// each finishing line comes right after a line of that many MiB in the same
// append, and the time counts from the start of that append. Run it inside
// scripts/with-test-env:
//   detection_latency [--samples N] [--long-line MIB] [AGENT...]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "detection/engine/engine.h"
#include "support/detector_cycles.h"
#include "support/recording_shell.h"

extern char** environ;

namespace quorvel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr float kLoud = 0.05F;
constexpr auto kSoundLength = 150ms;
constexpr auto kTimeout = 5s;
constexpr auto kLongLineTimeout = 120s;
constexpr std::chrono::milliseconds kLongLineTarget = 5s;

// Where an agent writes, what it writes when a task ends, and how long its
// detector may take: the watcher's 100 ms, or a polling period and 100 ms.
struct Agent {
  std::string_view name;
  std::string file;  // under the home
  std::string line;
  std::chrono::milliseconds period;  // zero: through the file watcher
  std::chrono::milliseconds target;
};

const std::vector<Agent>& agents() {
  static const std::vector<Agent> all = {
      {"claude", ".claude/projects/-home-dev-app/5b1c.jsonl", R"({"hook_event_name":"Stop","session_id":"s"})", 0ms,
       100ms},
      {"codex", ".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-5b1c.jsonl", R"({"type":"turn.completed"})",
       2000ms, 2100ms},
      {"grok", ".grok/sessions/5b1c/events.jsonl", R"({"type":"turn_ended"})", 750ms, 850ms},
      {"antigravity",
       ".gemini/antigravity/brain/5b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e/.system_generated/logs/"
       "transcript.jsonl",
       R"({"type":"TASK_COMPLETED"})", 1500ms, 1600ms},
      {"cursor", ".config/Cursor/logs/20250601T090000/window1/renderer.log",
       "2025-06-01 10:00:00.000 [info] Finished generating response", 800ms, 900ms},
      {"windsurf", ".config/Windsurf/logs/20250601T090000/window1/cascade.log",
       "2025-06-01 10:00:00.000 [info] Cascade finished", 800ms, 900ms},
  };
  return all;
}

void append(const fs::path& file, const std::string& text) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor >= 0) {
    (void)!::write(descriptor, text.data(), text.size());
    ::close(descriptor);
  }
}

// A short loud tone, 16-bit mono WAV.
void write_tone(const fs::path& file) {
  const auto frames = static_cast<std::uint32_t>(kRate * std::chrono::duration<double>(kSoundLength).count());
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 880.0 * i / kRate));
  }
  const auto put = [](std::ofstream& out, auto value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const std::uint32_t data_bytes = frames * 2;
  std::ofstream out(file, std::ios::binary);
  out.write("RIFF", 4);
  put(out, std::uint32_t{36 + data_bytes});
  out.write("WAVEfmt ", 8);
  put(out, std::uint32_t{16});
  put(out, std::uint16_t{1});  // PCM
  put(out, std::uint16_t{1});  // mono
  put(out, std::uint32_t{kRate});
  put(out, std::uint32_t{kRate * 2});
  put(out, std::uint16_t{2});
  put(out, std::uint16_t{16});
  out.write("data", 4);
  put(out, data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data_bytes));
}

// The moment something happened, noted by another thread and waited for here.
class Moment {
 public:
  void note(Clock::time_point when) {
    const std::lock_guard lock(mutex_);
    if (!when_) {
      when_ = when;
      changed_.notify_all();
    }
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    when_.reset();
  }
  std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return when_.has_value(); });
    return when_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> when_;
};

std::size_t agent_events(const testing::RecordingShell& shell) {
  return static_cast<std::size_t>(
      std::ranges::count(shell.emitted(), std::string("agent-event"), &testing::RecordingShell::Emitted::event));
}

// When `condition` first holds, looking every millisecond; empty after `timeout`.
std::optional<Clock::time_point> first_time(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto give_up = Clock::now() + timeout;
  while (Clock::now() < give_up) {
    if (condition()) {
      return Clock::now();
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// parec on the null sink's monitor, read as it arrives: notes the time of the
// first loud sample, less the samples that came in after it.
class Recorder {
 public:
  explicit Recorder(Moment& sound) : sound_(sound) {
    const char* sink = std::getenv("QUORVEL_TEST_SINK");
    int ends[2];
    if (sink == nullptr || pipe(ends) != 0) {
      return;
    }
    const std::string device = std::string(sink) + ".monitor";
    const std::string rate = "--rate=" + std::to_string(kRate);
    std::vector<std::string> arguments = {
        "parec", "-d", device, "--raw", "--format=float32le", "--channels=1", rate, "--latency-msec=10"};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    reader_ = std::thread([this, in = ends[0]] { read_from(in); });
  }
  ~Recorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) {
      reader_.join();
    }
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool running() const { return pid_ > 0; }
  bool hears_sound() const { return heard_.load(); }
  // Until the next arm, a loud sample is noted.
  void arm() { armed_ = true; }

 private:
  void read_from(int in) {
    std::array<float, 512> chunk{};
    while (true) {
      const ssize_t got = ::read(in, chunk.data(), sizeof chunk);
      const auto now = Clock::now();
      if (got <= 0) {
        break;
      }
      const auto samples = static_cast<std::size_t>(got) / sizeof(float);
      heard_ = true;
      const auto loud =
          std::find_if(chunk.begin(), chunk.begin() + samples, [](float s) { return std::abs(s) >= kLoud; });
      if (armed_ && loud != chunk.begin() + samples) {
        const auto after = static_cast<double>(chunk.begin() + samples - loud) / kRate;
        sound_.note(now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after)));
        armed_ = false;
      }
    }
    ::close(in);
  }

  Moment& sound_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> armed_ = false;
  std::atomic<bool> heard_ = false;
};

double percentile(std::vector<double> values, double share) {
  if (values.empty()) {
    return NAN;
  }
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
  return values[at];
}

// A line of about `mib` MiB, as a long tool output writes: JSON whose one long
// string carries a \u escape, so that no quick screen passes over it. Empty for 0.
std::string long_line(std::size_t mib) {
  if (mib == 0) {
    return {};
  }
  return R"({"type":"tool_output","output":"\u001b[32m)" + std::string(mib << 20, 'x') + "\"}\n";
}

struct Sample {
  double to_event_ms;
  double to_sound_ms;
};

std::vector<Sample> measure(const Agent& agent, const fs::path& home, const fs::path& sounds, int samples,
                            const std::string& before_line, Recorder& recorder, Moment& sound) {
  auto config = util::make_shared_guarded<settings::AppConfig>();
  {
    auto settings = config->lock();
    settings->cooldown_secs = 1;  // the dispatcher's least
    settings->global_volume = 1.0F;
    settings->agents = {false, false, false, false, false, false};
    for (const auto& detector : detection::standard_agent_detectors()) {
      if (detector.agent == agent.name) {
        settings->agents.*detector.switched_on = true;
      }
    }
  }
  auto player = util::make_shared_guarded<sound::SoundPlayer>(sounds);
  auto engine = util::make_shared_guarded<detection::DetectionEngine>();
  const auto shell = std::make_shared<testing::RecordingShell>();
  engine->lock()->start(shell, config, player);
  std::this_thread::sleep_for(1s);  // the detector primes its files on its own thread

  // Phases spread evenly over the period, in a shuffled order, so that a few
  // samples already give the median a uniform phase would.
  std::vector<std::chrono::milliseconds> phases;
  for (int i = 0; i < samples; ++i) {
    phases.push_back(std::chrono::milliseconds((2 * i + 1) * agent.period.count() / (2 * samples)));
  }
  std::ranges::shuffle(phases, std::mt19937(20250601));
  phases.insert(phases.begin(), 0ms);  // the first append only warms the road up; it is not counted
  const fs::path file = home / agent.file;
  std::vector<Sample> measured;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    // Past the cooldown and the last sound, then the phase: the previous event
    // came right after a cycle of the detector.
    std::this_thread::sleep_for(1200ms + phases[i]);
    sound.clear();
    recorder.arm();
    const std::size_t events_before = agent_events(*shell);
    const std::string text = before_line + agent.line + "\n";
    const auto appended = Clock::now();
    append(file, text);
    const auto timeout = before_line.empty() ? kTimeout : kLongLineTimeout;
    const auto event_at = first_time([&] { return agent_events(*shell) > events_before; }, timeout + agent.period);
    const auto sound_at = sound.wait(timeout);
    if (!event_at || !sound_at) {
      std::fprintf(stderr, "%s: no %s within the time allowed\n", std::string(agent.name).c_str(),
                   event_at ? "sound" : "event");
      continue;
    }
    if (i > 0) {
      const auto ms = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - appended).count();
      };
      measured.push_back({ms(*event_at), ms(*sound_at)});
    }
  }
  engine->lock()->stop();
  return measured;
}

// The agent's folders and files, there before the engine starts so that they
// are primed.
void lay_out(const fs::path& home) {
  for (const auto& agent : agents()) {
    fs::create_directories((home / agent.file).parent_path());
    append(home / agent.file, agent.line + "\n");
  }
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) {
  using namespace quorvel::bench;
  int samples = 15;
  std::size_t long_line_mib = 0;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--samples" && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
    } else if (std::string_view(argv[i]) == "--long-line" && i + 1 < argc) {
      long_line_mib = std::strtoul(argv[++i], nullptr, 10);
    } else {
      wanted.emplace_back(argv[i]);
    }
  }
  if (std::getenv("QUORVEL_TEST_SINK") == nullptr) {
    std::fprintf(stderr,
                 "detection_latency: no test audio server (QUORVEL_TEST_SINK): run it in scripts/with-test-env\n");
    return 2;
  }
  char pattern[] = "/tmp/quorvel-latency-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return 1;
  }
  const fs::path root = pattern;
  const fs::path home = root / "home";
  const fs::path sounds = root / "sounds";
  fs::create_directories(sounds / "finished");
  write_tone(sounds / "finished" / "tone.wav");
  lay_out(home);
  use_home(home.c_str());

  Moment sound;
  Recorder recorder(sound);
  const auto started = Clock::now();
  while (!recorder.hears_sound() && Clock::now() - started < 5s) {
    std::this_thread::sleep_for(10ms);
  }
  if (!recorder.running() || !recorder.hears_sound()) {
    std::fprintf(stderr, "detection_latency: parec records nothing from the test sink\n");
    return 1;
  }
  std::this_thread::sleep_for(300ms);  // the recorder's latency settles

  std::printf("%-12s %-14s %9s %9s %9s %9s  %s\n", "agent", "through", "event p50", "sound p50", "sound p90",
              "sound max", "target (sound p50)");
  for (const auto& agent : agents()) {
    if (!wanted.empty() && std::ranges::find(wanted, agent.name) == wanted.end()) {
      continue;
    }
    const auto measured = measure(agent, home, sounds, samples, long_line(long_line_mib), recorder, sound);
    std::vector<double> to_event;
    std::vector<double> to_sound;
    for (const auto& sample : measured) {
      to_event.push_back(sample.to_event_ms);
      to_sound.push_back(sample.to_sound_ms);
    }
    const double p50 = percentile(to_sound, 0.5);
    const auto target = long_line_mib == 0 ? agent.target : kLongLineTarget;
    const std::string through =
        agent.period.count() == 0 ? "file watcher" : fmt::format("{} ms poll", agent.period.count());
    std::printf("%-12s %-14s %6.0f ms %6.0f ms %6.0f ms %6.0f ms  < %ld ms: %s (%zu samples)\n",
                std::string(agent.name).c_str(), through.c_str(), percentile(to_event, 0.5), p50,
                percentile(to_sound, 0.9), to_sound.empty() ? NAN : *std::ranges::max_element(to_sound),
                static_cast<long>(target.count()), p50 < static_cast<double>(target.count()) ? "met" : "MISSED",
                to_sound.size());
    std::fflush(stdout);
  }
  std::error_code error;
  fs::remove_all(root, error);
  return 0;
}
