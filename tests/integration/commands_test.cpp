// test-labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "commands/dispatch.h"
#include "settings/compact_writer.h"
#include "settings/config_file.h"
#include "settings/pretty_writer.h"
#include "support/app_state_fixture.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using settings::AppConfig;

// Fixture whose state_, shell_, home_, sounds_ and log_ members come from testing::CommandTest;
// each test drives commands by name through dispatch_command against that one state and shell, and
// reads the results back from them.
class CommandsTest : public testing::CommandTest {
 protected:
  // Stopping the engine here ends any detection threads a test started with restart_detection, and
  // does so before the fixture's members are destroyed.
  ~CommandsTest() override { state_.engine->lock()->stop(); }

  // The answer of a command that must succeed.
  std::string ok(std::string_view name, const json& args = json::object()) {
    // The outer optional is empty for an unknown command name, which is reported as "not found";
    // the inner value holds either the answer's JSON text or an error string.
    const auto answer = dispatch_command(name, args, state_, shell_);
    if (!answer || !answer->has_value()) {
      ADD_FAILURE() << name << " " << args.dump() << " failed: " << (answer ? answer->error() : "not found");
      // ADD_FAILURE is non-fatal, so the empty string goes back to the caller, whose own EXPECT_EQ
      // then shows what was expected.
      return {};
    }
    // Every successful answer must itself be valid JSON text; commands with nothing to return
    // answer "null".
    EXPECT_TRUE(json::accept(**answer)) << **answer;
    return **answer;
  }
  // Mirror of ok for commands that must fail: it returns the error text, or an empty string when
  // the command succeeded or was not found.
  std::string failure(std::string_view name, const json& args) {
    const auto answer = dispatch_command(name, args, state_, shell_);
    if (!answer || answer->has_value()) {
      ADD_FAILURE() << name << " " << args.dump() << " did not fail";
      return {};
    }
    return answer->error();
  }

  // The same path save_config writes to under the temporary home, so tests can compare the file on
  // disk with the answers.
  fs::path settings_file() const { return home_.config() / "Quorvel" / "config.json"; }
};

TEST_F(CommandsTest, SimpleCommandsAnswerTheirResults) {
  // A fresh state holds a default AppConfig, answered in the compact writer's layout.
  EXPECT_EQ(ok("get_config"), settings::write_app_config_json(AppConfig{}));
  EXPECT_EQ(ok("get_detection_status"),
            R"({"running":false,"enabled":true,"agents":{"claude":true,"codex":true,"grok":true,)"
            R"("antigravity":true,"cursor":true,"windsurf":true}})");
  EXPECT_EQ(ok("test_toast", {{"kind", "finished"}, {"agent", "claude"}}), "null");
  EXPECT_EQ(ok("stop_detection"), "null");
  // Before build_tray is called nothing is shown; the same command answers true once a tray
  // exists.
  EXPECT_EQ(ok("get_tray_status"), R"({"shown":false})") << "no tray built";
  ASSERT_TRUE(shell_->build_tray({}));
  EXPECT_EQ(ok("get_tray_status"), R"({"shown":true})");
  // Without an agent only the settings window is brought forward.
  EXPECT_EQ(ok("focus_agent"), "null");
  // The shell records window requests in order: show, then unminimize, then focus, all on the main
  // window.
  EXPECT_EQ(shell_->window_requests(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST_F(CommandsTest, AppInfoNamesVersionSoundsFolderAndSettingsFile) {
  // Both sides are parsed, so this check ignores key order; the starts_with check after it pins
  // the order: version first, then sounds_path.
  EXPECT_EQ(json::parse(ok("get_app_info")), json::parse(json{{"version", "0.1.1"},
                                                              {"sounds_path", sounds_.path().string()},
                                                              {"config_path", settings_file().string()}}
                                                             .dump()));
  EXPECT_TRUE(ok("get_app_info").starts_with(R"({"version":"0.1.1","sounds_path":)"));

  // A sounds folder with a byte that is not UTF-8 must still give a valid JSON answer, with that
  // byte shown as U+FFFD.
  state_.player->lock()->set_sounds_dir(
      "/opt/s\xff"
      "nds");
  EXPECT_EQ(json::parse(ok("get_app_info"))["sounds_path"], "/opt/s\uFFFDnds");
}

// Each case pairs the config given to save_config with the config expected after bounding. Volumes
// are held to 0..1 (1.5 gives 1, -0.5 gives 0, 1e39 gives 1, NaN gives 0), and cooldown_secs is
// held to 3..120 (0 gives 3, 500 gives 120). The array form fills fields by position, here enabled
// and then global_volume.
TEST_F(CommandsTest, SaveConfigBoundsTheValuesAndAnswerFileAndMemoryAgree) {
  const auto with = [](auto change) {
    AppConfig config;
    change(config);
    return config;
  };
  const struct {
    json given;
    AppConfig saved;
  } cases[] = {
      {{{"global_volume", 1.5}}, with([](AppConfig& c) { c.global_volume = 1.0F; })},
      {{{"cooldown_secs", 0}}, with([](AppConfig& c) { c.cooldown_secs = 3; })},
      {{{"cooldown_secs", 500}}, with([](AppConfig& c) { c.cooldown_secs = 120; })},
      {{{"cooldown_secs", 3}, {"finished_volume", 0}}, with([](AppConfig& c) {
         c.cooldown_secs = 3;
         c.finished_volume = 0.0F;
       })},
      {{{"cooldown_secs", 120}, {"permission_volume", 0.35}}, with([](AppConfig& c) {
         c.cooldown_secs = 120;
         c.permission_volume = 0.35F;
       })},
      {{{"finished_volume", -0.5}, {"permission_volume", 1e39}}, with([](AppConfig& c) {
         c.finished_volume = 0.0F;
         c.permission_volume = 1.0F;
       })},
      // The array form, and a NaN that only a caller of our own could hand in.
      {json::array({false, 0.5}), with([](AppConfig& c) {
         c.enabled = false;
         c.global_volume = 0.5F;
       })},
      {{{"global_volume", std::numeric_limits<double>::quiet_NaN()}},
       with([](AppConfig& c) { c.global_volume = 0.0F; })},
  };
  // Four views must agree for each case: the command's answer, the pretty text on disk, the config
  // in memory, and a fresh load from the file.
  for (const auto& c : cases) {
    const std::string expected = settings::write_app_config_json(c.saved);
    EXPECT_EQ(ok("save_config", {{"config", c.given}}), expected) << c.given.dump();
    EXPECT_EQ(testing::read_file(settings_file()), settings::write_pretty_app_config_json(c.saved)) << c.given.dump();
    EXPECT_EQ(ok("get_config"), expected);
    EXPECT_EQ(settings::write_app_config_json(settings::load_config()), expected);
  }
}

TEST_F(CommandsTest, AFailedSaveKeepsTheSettingsAndTheFile) {
  AppConfig before;
  before.enabled = false;
  before.cooldown_secs = 30;
  // A save that succeeds first sets a known state that differs from the defaults.
  ok("save_config", {{"config", json::parse(settings::write_app_config_json(before))}});
  const std::string file_before = testing::read_file(settings_file());
  // A folder in the temporary file's place refuses the write, even to root.
  fs::create_directory(home_.config() / "Quorvel" / "config.json.tmp");

  // The OS error text is passed through as the command's error.
  EXPECT_EQ(failure("save_config", {{"config", {{"cooldown_secs", 60}}}}), "Is a directory (os error 21)");
  // Memory and file both still hold `before`, so the state changes only after the write has
  // succeeded.
  EXPECT_EQ(ok("get_config"), settings::write_app_config_json(before));
  EXPECT_EQ(testing::read_file(settings_file()), file_before);
}

TEST_F(CommandsTest, ListSoundsNamesTheFilesOfAnExactCategory) {
  for (const char* file : {"finished/b.wav", "finished/a.ogg", "finished/notes.txt", "finished/\xff.mp3",
                           "permission/ask.flac", "loose.wav"}) {
    testing::write_file(sounds_.path() / file, "x");
  }
  // Only files with sound extensions in the exact category folder are listed, sorted, so notes.txt
  // and loose.wav are left out; the name that is not UTF-8 comes last, as U+FFFD.
  EXPECT_EQ(ok("list_sounds", {{"category", "finished"}}), R"(["a.ogg","b.wav","\uFFFD.mp3"])"_json.dump());
  EXPECT_EQ(ok("list_sounds", {{"category", "permission"}}), R"(["ask.flac"])");
  // Category names match exactly: case and trailing spaces count.
  for (const char* category : {"Finished", "PERMISSION", "", "finished "}) {
    EXPECT_EQ(failure("list_sounds", {{"category", category}}), std::string("Unknown category: ") + category);
  }
  fs::remove_all(sounds_.path() / "permission");
  // With the category folder gone, files at the top of the sounds folder are listed in its place.
  EXPECT_EQ(ok("list_sounds", {{"category", "permission"}}), R"(["loose.wav"])");
  fs::remove_all(sounds_.path());
  // A missing sounds folder answers an empty list, not an error.
  EXPECT_EQ(ok("list_sounds", {{"category", "finished"}}), "[]");
}

TEST_F(CommandsTest, SimulatedEventsAlwaysReachThePageAndPlayOnlyWhenEnabled) {
  // The sounds folder is empty, so a played sound shows as "No sounds found".
  state_.config->lock()->enabled = false;
  // Two empty objects give the default agent "Antigravity"; an empty agent is kept empty, and
  // "Cursor" keeps its capital letter, as the payloads below show.
  for (const json& args : {json::object(), json::object(), json{{"agent", ""}}, json{{"agent", "Cursor"}}}) {
    EXPECT_EQ(ok("simulate_event", args), "null");
  }
  // While disabled, no sound is played, so the player has no error and nothing is logged.
  EXPECT_FALSE(state_.player->lock()->last_error().has_value());
  EXPECT_TRUE(log_.lines().empty());

  state_.config->lock()->enabled = true;
  EXPECT_EQ(ok("simulate_event", {{"agent", "claude"}}), "null");
  // Enabled, playing is attempted, and it fails in the empty folder; the failure is kept as
  // last_error.
  EXPECT_TRUE(state_.player->lock()->last_error().has_value());

  std::vector<std::string> payloads;
  // Each simulate_event emits exactly one "agent-event", in call order, whether sounds are enabled
  // or not.
  for (const auto& emitted : shell_->emitted()) {
    EXPECT_EQ(emitted.event, "agent-event");
    payloads.push_back(emitted.payload_json);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"type":"finished","agent":"Antigravity","session_id":"sim"})",
                          R"({"type":"finished","agent":"Antigravity","session_id":"sim"})",
                          R"({"type":"finished","agent":"","session_id":"sim"})",
                          R"({"type":"finished","agent":"Cursor","session_id":"sim"})",
                          R"({"type":"finished","agent":"claude","session_id":"sim"})",
                      }));
}

TEST_F(CommandsTest, RestartFollowsTheSwitchAndStopStops) {
  state_.config->lock()->agents.codex = false;
  EXPECT_EQ(ok("restart_detection"), "null");
  EXPECT_EQ(log_.count("Detection engine started"), 1U);
  EXPECT_EQ(ok("get_detection_status"),
            R"({"running":true,"enabled":true,"agents":{"claude":true,"codex":false,"grok":true,)"
            R"("antigravity":true,"cursor":true,"windsurf":true}})");
  // Five supervisors and the keeper.
  EXPECT_EQ(state_.engine->lock()->stop_flags().size(), 6U);

  // Restarting while running stops the engine first, so each count goes up by one.
  EXPECT_EQ(ok("restart_detection"), "null");
  EXPECT_EQ(log_.count("Detection engine stopped"), 1U);
  EXPECT_EQ(log_.count("Detection engine started"), 2U);

  // Disabling through save_config makes the next restart stop the engine without starting it
  // again, and it clears the stop flags.
  ok("save_config", {{"config", {{"enabled", false}}}});
  EXPECT_EQ(ok("restart_detection"), "null");
  EXPECT_EQ(log_.count("Detection engine stopped"), 2U);
  EXPECT_EQ(log_.count("Detection engine started"), 2U);
  EXPECT_TRUE(json::parse(ok("get_detection_status"))["running"] == false);
  EXPECT_TRUE(state_.engine->lock()->stop_flags().empty());

  EXPECT_EQ(ok("restart_detection"), "null");
  // With nothing running, neither restart nor stop logs anything.
  EXPECT_EQ(ok("stop_detection"), "null");
  EXPECT_EQ(log_.count("Detection engine stopped"), 2U);  // nothing was running
  EXPECT_EQ(log_.count("Detection engine started"), 2U);

  // Setting enabled directly in memory, without a save, is enough for restart to start the engine.
  state_.config->lock()->enabled = true;
  ok("restart_detection");
  EXPECT_EQ(ok("stop_detection"), "null");
  EXPECT_EQ(log_.count("Detection engine stopped"), 3U);
  EXPECT_TRUE(json::parse(ok("get_detection_status"))["running"] == false);
}

}  // namespace
}  // namespace quorvel::commands
