// The page's commands with any name and any JSON arguments: no crash, an answer
// exactly for the program's eleven names, and every success is JSON text.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app_state.h"
#include "commands/dispatch.h"
#include "fuzz_input.h"

namespace {

using quorvel::fuzzing::check;
using namespace std::string_view_literals;

constexpr std::array command_names = {
    "get_config"sv,           "save_config"sv,       "list_sounds"sv,    "preview_sound"sv,
    "get_detection_status"sv, "restart_detection"sv, "stop_detection"sv, "get_app_info"sv,
    "simulate_event"sv,       "focus_agent"sv,       "test_toast"sv,     "get_tray_status"sv,
};

// A shell that takes every request and does nothing with it.
class SilentShell final : public quorvel::shell::Shell {
 public:
  void emit(std::string_view, std::string_view) override {}
  std::expected<void, std::string> show_window(std::string_view) override { return {}; }
  std::expected<void, std::string> hide_window(std::string_view) override { return {}; }
  std::expected<void, std::string> unminimize_window(std::string_view) override { return {}; }
  std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
  std::expected<void, std::string> minimize_window(std::string_view) override { return {}; }
  std::expected<void, std::string> set_window_event_handler(std::string_view,
                                                            quorvel::shell::WindowEventHandler) override {
    return {};
  }
  std::expected<void, std::string> build_tray(quorvel::shell::TrayDefinition) override { return {}; }
  bool tray_icon_shown() const override { return false; }
  std::optional<quorvel::shell::RgbaImage> default_window_icon() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void exit(int) override {}
};

// One home for the whole run: settings land in it, no program can be started
// (empty PATH, no grok under it), and the sounds folder is empty so nothing plays.
struct Sandbox {
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    home = mkdtemp(pattern.data());
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DISPLAY");
    setenv("PATH", "", 1);
    std::filesystem::create_directories(home / "sounds");
    state = quorvel::AppState{
        quorvel::util::make_shared_guarded<quorvel::settings::AppConfig>(),
        quorvel::util::make_shared_guarded<quorvel::sound::SoundPlayer>(home / "sounds"),
        quorvel::util::make_shared_guarded<quorvel::detection::DetectionEngine>(),
    };
  }
  std::filesystem::path home;
  quorvel::AppState state;
  std::shared_ptr<quorvel::shell::Shell> shell = std::make_shared<SilentShell>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  std::string_view input = quorvel::fuzzing::input_text(data, size);
  if (input.empty()) {
    return 0;
  }
  // The first byte picks one of the program's names; past them, the first line is the name.
  std::string_view name;
  const auto pick = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  if (pick < command_names.size()) {
    name = command_names[pick];
  } else {
    const std::size_t end = input.find('\n');
    name = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  const nlohmann::json args = nlohmann::json::parse(input, nullptr, false);
  if (args.is_discarded()) {
    return 0;
  }
  // A run that detection could start in would leave threads behind on every
  // input; with detection switched off, restart only stops.
  sandbox.state.config->lock()->enabled = false;

  const auto answer = quorvel::commands::dispatch_command(name, args, sandbox.state, sandbox.shell);
  const bool known = std::ranges::find(command_names, name) != command_names.end();
  check(answer.has_value() == known, "an answer exactly for the program's names");
  if (answer && answer->has_value()) {
    check(!nlohmann::json::parse(**answer, nullptr, false).is_discarded(), "a success is JSON text");
  }
  check(!sandbox.state.engine->lock()->running(), "detection stays off");
  return 0;
}
