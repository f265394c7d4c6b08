/*
 * Tests how dispatch_command checks command arguments. Malformed arguments come back as one error
 * string framed with the key and the command, and nothing is saved, emitted, requested or logged.
 * Optional text arguments treat null, absence or non-object arguments as none. Command names match
 * only exactly. Every call goes through one temporary home, one recording shell and one app state.
 * The outer optional says whether the name was found, and the inner result holds either the answer
 * text or the error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/dispatch.h"
#include "support/app_state_fixture.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::commands {
namespace {

using nlohmann::json;

class CommandArgumentsTest : public ::testing::Test {
 protected:
  // An unknown command name gives an empty optional, as the CommandNames test checks, while a
  // known name always gives a result, even when its arguments are rejected.
  std::optional<shell::CommandResult> call(std::string_view name, const json& args) {
    return dispatch_command(name, args, state_, shell_);
  }

  testing::TempHome home_;
  testing::LogCapture log_;
  // The test keeps its own handle on the shell so it can read back what commands emitted and which
  // windows they asked for.
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  // This must stay declared after home_, because members are built in declaration order and this
  // initializer reads home_.path().
  AppState state_ = testing::make_app_state(home_.path() / "sounds");
};

// Each case expects the frame "invalid args `key` for command `name`: " followed by the reader's
// own text. When both of test_toast's keys are wrong, kind is reported first. When only kind is
// given, the missing agent is reported. A key spelled with a different case counts as missing.
TEST_F(CommandArgumentsTest, FaultsAreFramedWithKeyAndCommandAndNothingRuns) {
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"save_config", json::object(),
       "invalid args `config` for command `save_config`: command save_config missing required key config"},
      {"save_config",
       {{"config", 5}},
       "invalid args `config` for command `save_config`: invalid type: integer `5`, expected struct AppConfig"},
      {"save_config",
       {{"config", nullptr}},
       "invalid args `config` for command `save_config`: invalid type: null, expected struct AppConfig"},
      {"save_config",
       {{"config", "on"}},
       "invalid args `config` for command `save_config`: invalid type: string \"on\", expected struct AppConfig"},
      // The settings reader's own texts come through inside the frame.
      {"save_config",
       {{"config", {{"enabled", nullptr}}}},
       "invalid args `config` for command `save_config`: invalid type: null, expected a boolean"},
      {"save_config",
       {{"config", {{"cooldown_secs", -1}}}},
       "invalid args `config` for command `save_config`: invalid value: integer `-1`, expected u64"},
      {"save_config",
       {{"config", json::array({true, 1, 1, 1, 10, json::object(), false, true, 0})}},
       "invalid args `config` for command `save_config`: invalid length 9, expected fewer elements in array"},

      {"list_sounds", json::object(),
       "invalid args `category` for command `list_sounds`: command list_sounds missing required key category"},
      {"list_sounds",
       {{"category", 5}},
       "invalid args `category` for command `list_sounds`: invalid type: integer `5`, expected a string"},
      {"list_sounds",
       {{"category", 7.5}},
       "invalid args `category` for command `list_sounds`: invalid type: floating point `7.5`, expected a string"},
      {"list_sounds",
       {{"category", true}},
       "invalid args `category` for command `list_sounds`: invalid type: boolean `true`, expected a string"},
      {"list_sounds",
       {{"category", json::array({"finished"})}},
       "invalid args `category` for command `list_sounds`: invalid type: sequence, expected a string"},
      {"list_sounds",
       {{"category", {{"name", "finished"}}}},
       "invalid args `category` for command `list_sounds`: invalid type: map, expected a string"},
      // A required text may not be null; only optional ones take null as absent.
      {"list_sounds",
       {{"category", nullptr}},
       "invalid args `category` for command `list_sounds`: invalid type: null, expected a string"},
      {"list_sounds",
       {{"Category", "finished"}},
       "invalid args `category` for command `list_sounds`: command list_sounds missing required key category"},

      {"preview_sound",
       {{"category", 1}},
       "invalid args `category` for command `preview_sound`: invalid type: integer `1`, expected a string"},
      {"preview_sound",
       {{"category", false}},
       "invalid args `category` for command `preview_sound`: invalid type: boolean `false`, expected a string"},
      {"simulate_event",
       {{"agent", json::array()}},
       "invalid args `agent` for command `simulate_event`: invalid type: sequence, expected a string"},
      {"simulate_event",
       {{"agent", -3}},
       "invalid args `agent` for command `simulate_event`: invalid type: integer `-3`, expected a string"},
      {"focus_agent",
       {{"agent", json::object()}},
       "invalid args `agent` for command `focus_agent`: invalid type: map, expected a string"},

      {"test_toast", json::object(),
       "invalid args `kind` for command `test_toast`: command test_toast missing required key kind"},
      {"test_toast",
       {{"agent", "claude"}},
       "invalid args `kind` for command `test_toast`: command test_toast missing required key kind"},
      {"test_toast",
       {{"kind", "finished"}},
       "invalid args `agent` for command `test_toast`: command test_toast missing required key agent"},
      {"test_toast",
       {{"kind", 1}, {"agent", 2}},
       "invalid args `kind` for command `test_toast`: invalid type: integer `1`, expected a string"},
      {"test_toast",
       {{"kind", "finished"}, {"agent", false}},
       "invalid args `agent` for command `test_toast`: invalid type: boolean `false`, expected a string"},

      // Arguments that are no object hold no keys.
      {"list_sounds", nullptr,
       "invalid args `category` for command `list_sounds`: command list_sounds missing required key category"},
      {"list_sounds", json::array({"finished"}),
       "invalid args `category` for command `list_sounds`: command list_sounds missing required key category"},
      {"test_toast", "kind",
       "invalid args `kind` for command `test_toast`: command test_toast missing required key kind"},
  };
  // An ASSERT inside the loop ends the whole test at the first failing case, so later cases and
  // the checks after the loop do not run.
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.command;
    // The failure message dereferences the answer twice, which is only evaluated when the
    // assertion fails, that is when the answer holds a value.
    ASSERT_FALSE(answer->has_value()) << c.command << " " << c.args.dump() << " answered " << **answer;
    EXPECT_EQ(answer->error(), c.error) << c.args.dump();
  }
  // After every case, no config folder was created, the stored config still equals a default
  // AppConfig, and the shell and log saw nothing, so each rejection happened before any command
  // body ran.
  EXPECT_FALSE(std::filesystem::exists(home_.config() / "Quorvel"));
  EXPECT_EQ(*state_.config->lock(), settings::AppConfig{});
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_TRUE(shell_->window_requests().empty());
  EXPECT_TRUE(log_.lines().empty());
}

// A missing agent, a null agent, null arguments and array arguments all answer "null" and emit a
// finished event for the default agent Antigravity with session "sim".
TEST_F(CommandArgumentsTest, OptionalTextsTakeNullOrAbsenceAsNone) {
  const json calls[] = {json::object(), {{"agent", nullptr}}, nullptr, json::array({"Cursor"})};
  for (const auto& args : calls) {
    const auto answer = call("simulate_event", args);
    ASSERT_TRUE(answer && answer->has_value()) << args.dump();
    EXPECT_EQ(**answer, "null");
  }
  // This loop passes trivially when nothing was emitted, so the size check below is what proves
  // each call emitted exactly one event.
  for (const auto& emitted : shell_->emitted()) {
    EXPECT_EQ(emitted.payload_json, R"({"type":"finished","agent":"Antigravity","session_id":"sim"})");
  }
  EXPECT_EQ(shell_->emitted().size(), std::size(calls));
}

// Names that differ by case, a trailing or leading space, a hyphen, a letter more or less, or are
// empty or look like a plugin route all give an empty optional; only the exact name is found.
TEST(CommandNames, MatchExactlyAndOthersAreNotFound) {
  const testing::TempHome home;
  auto shell = std::make_shared<testing::RecordingShell>();
  AppState state = testing::make_app_state(home.path() / "sounds");
  for (const char* name : {"get_configs", "Get_Config", "GET_CONFIG", "get_config ", " get_config", "get-config", "",
                           "plugin:event|listen", "get_conf"}) {
    EXPECT_FALSE(dispatch_command(name, json::object(), state, shell).has_value()) << name;
  }
  EXPECT_TRUE(dispatch_command("get_config", json::object(), state, shell).has_value());
  EXPECT_EQ(command_not_found_error("get_configs"), "Command get_configs not found");
}

}  // namespace
}  // namespace quorvel::commands
