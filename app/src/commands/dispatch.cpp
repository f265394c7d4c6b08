/*
 * Maps a command name from the page to a runner in a fixed table of twelve, builds the argument
 * reader for the call, and returns the runner's JSON text or error text. Runners chain argument
 * reads and the command body with and_then, so the first failing read ends the call and its framed
 * message becomes the answer. An unknown name yields no result, leaving the answer to the shell.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "commands/app_info.h"
#include "commands/arguments.h"
#include "commands/config_commands.h"
#include "commands/detection_commands.h"
#include "commands/notification.h"
#include "commands/simulate_event.h"
#include "commands/sound_commands.h"
#include "commands/tray_status.h"
#include "settings/compact_writer.h"

namespace quorvel::commands {
namespace {

using shell::CommandResult;

constexpr std::string_view kNull = "null";

// Borrowed views of one call; a CommandCall lives only while its runner runs, so its references
// stay valid.
struct CommandCall {
  const CommandArguments& args;
  AppState& state;
  const std::shared_ptr<shell::Shell>& shell;
};

// Each runner reads its command's arguments in order, runs the body and
// writes its result.
using CommandRunner = CommandResult (*)(const CommandCall& call);

struct Command {
  std::string_view name;
  CommandRunner run;
};

// `then` applied to a value read, or the read's error passed on.
template <typename T, typename Then>
CommandResult and_then(const std::expected<T, std::string>& read, Then&& then) {
  // Example: a failed required_string("kind") returns its framed error, and the read of "agent"
  // nested inside never runs.
  if (!read) {
    return std::unexpected(read.error());
  }
  return std::forward<Then>(then)(*read);
}

// Commands that only act answer the JSON literal null.
CommandResult answer_null() { return std::string(kNull); }

CommandResult run_get_config(const CommandCall& call) {
  return settings::write_app_config_json(get_config(call.state));
}

CommandResult run_save_config(const CommandCall& call) {
  return and_then(call.args.required_app_config("config"), [&](const settings::AppConfig& config) {
    // The page gets back the clamped record that was saved, not the one it sent.
    return and_then(save_config(call.state, config), settings::write_app_config_json);
  });
}

CommandResult run_list_sounds(const CommandCall& call) {
  return and_then(call.args.required_string("category"), [&](const std::string& category) {
    return and_then(list_sounds(call.state, category),
                    [](const std::vector<std::string>& names) { return nlohmann::json(names).dump(); });
  });
}

CommandResult run_preview_sound(const CommandCall& call) {
  return and_then(call.args.optional_string("category"), [&](const std::optional<std::string>& category) {
    // A category that is not a string fails before any sound plays; a missing one reaches
    // preview_sound as nullopt.
    preview_sound(call.state, category);
    return answer_null();
  });
}

CommandResult run_get_detection_status(const CommandCall& call) {
  return write_detection_status_json(get_detection_status(call.state));
}

CommandResult run_restart_detection(const CommandCall& call) {
  restart_detection(call.state, call.shell);
  return answer_null();
}

CommandResult run_stop_detection(const CommandCall& call) {
  stop_detection(call.state);
  return answer_null();
}

CommandResult run_get_app_info(const CommandCall& call) { return write_app_info_json(get_app_info(call.state)); }

CommandResult run_simulate_event(const CommandCall& call) {
  return and_then(call.args.optional_string("agent"), [&](const std::optional<std::string>& agent) {
    simulate_event(call.state, *call.shell, agent);
    return answer_null();
  });
}

CommandResult run_focus_agent(const CommandCall& call) {
  return and_then(call.args.optional_string("agent"), [&](const std::optional<std::string>& agent) {
    notification::focus_agent(*call.shell, agent);
    return answer_null();
  });
}

CommandResult run_test_toast(const CommandCall& call) {
  // kind is read before agent, so when both are missing only kind is named.
  return and_then(call.args.required_string("kind"), [&](const std::string& kind) {
    return and_then(call.args.required_string("agent"), [&](const std::string& agent) {
      notification::test_toast(*call.shell, kind, agent);
      return answer_null();
    });
  });
}

CommandResult run_get_tray_status(const CommandCall& call) { return get_tray_status(*call.shell); }

// The lookup is a linear scan by exact name. A duplicate name would hide the later entry.
constexpr std::array<Command, 12> kCommands{{
    {"get_config", run_get_config},
    {"save_config", run_save_config},
    {"list_sounds", run_list_sounds},
    {"preview_sound", run_preview_sound},
    {"get_detection_status", run_get_detection_status},
    {"restart_detection", run_restart_detection},
    {"stop_detection", run_stop_detection},
    {"get_app_info", run_get_app_info},
    {"simulate_event", run_simulate_event},
    {"focus_agent", run_focus_agent},
    {"test_toast", run_test_toast},
    {"get_tray_status", run_get_tray_status},
}};

}  // namespace

std::optional<CommandResult> dispatch_command(std::string_view name, const shell::Json& args, AppState& state,
                                              const std::shared_ptr<shell::Shell>& shell) {
  const auto* command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) {
    return std::nullopt;
  }
  // The reader borrows name and args, which both stay alive until this call returns.
  const CommandArguments arguments(name, args);
  return command->run(CommandCall{arguments, state, shell});
}

// The shell's answer for a name that dispatch_command does not know.
std::string command_not_found_error(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace quorvel::commands
