#include "app/startup.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "app/context_thread.h"
#include "app/shell_wiring.h"
#include "context/embedded_asset_data.h"
#include "platform/sized_thread.h"
#include "sound/sounds_dir.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;

TEST(StartUp, LoggingCanBeInstalledOnlyOnce) {
  const testing::LogCapture capture;  // the process-wide facility exists now
  const auto installed = install_logging();
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(),
            "Unable to install global subscriber: a global default trace dispatcher has already been set");
}

TEST(StartUp, StateHoldsTheLoadedSettingsTheFirstSoundsFolderAndAStoppedEngine) {
  const testing::TempHome home;
  testing::write_file(home.config() / "Quorvel" / "config.json", R"({"enabled": false, "cooldown_secs": 25})");
  const AppState state = build_app_state();
  EXPECT_FALSE(state.config->lock()->enabled);
  EXPECT_EQ(state.config->lock()->cooldown_secs, 25U);
  EXPECT_EQ(state.player->lock()->sounds_dir(), sound::find_sounds_dir());
  EXPECT_FALSE(state.player->lock()->last_error().has_value());
  EXPECT_FALSE(state.engine->lock()->running());
  EXPECT_TRUE(state.engine->lock()->stop_flags().empty());
}

TEST(StartUp, SettingsFolderIsMadeAndTheDefaultFileWritten) {
  const testing::TempHome home;
  const AppState state = build_app_state();
  EXPECT_TRUE(state.config->lock()->enabled);
  EXPECT_EQ(fs::file_size(home.config() / "Quorvel" / "config.json"), 323U);
}

TEST(StartUp, SettingsFolderThatCannotBeMadeLeavesTheDefaults) {
  const testing::TempHome home;
  testing::write_file(home.config(), "not a folder");  // even root cannot make a folder below a file
  const AppState state = build_app_state();
  EXPECT_TRUE(state.config->lock()->enabled);
  EXPECT_EQ(state.config->lock()->cooldown_secs, 10U);
  EXPECT_FALSE(state.engine->lock()->running());
}

TEST(ContextThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
  const auto context = build_context_on_thread();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->config.main_window.label, "main");
  EXPECT_TRUE(context->access_control.has_value());

  std::size_t stack_bytes = 0;
  bool elsewhere = false;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(platform::run_on_sized_thread(kContextThreadStackBytes, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_bytes);
    pthread_attr_destroy(&attributes);
    elsewhere = pthread_equal(caller, pthread_self()) == 0;
  }));
  EXPECT_TRUE(elsewhere);
  EXPECT_EQ(stack_bytes, 8'388'608U) << "and the work has ended when the call returns";
}

TEST(ContextThread, AThreadThatCannotBeMadeRunsNothingAndSaysWhy) {
  bool ran = false;
  const auto made = platform::run_on_sized_thread(1, [&] { ran = true; });
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), std::errc::invalid_argument);
  EXPECT_FALSE(ran);
}

class ShellWiringTest : public ::testing::Test {
 protected:
  testing::TempHome home_;
  testing::RecordingShell shell_;
  AppState state_ = build_app_state();
  shell::CommandHandler handler_ = make_command_handler(state_);
};

TEST_F(ShellWiringTest, CommandsAnswerAsJsonInTheirKeyOrderOrWithTheirErrorOrNotAtAll) {
  const auto status = handler_(shell_, "get_detection_status", shell::Json::object());
  ASSERT_TRUE(status && status->has_value());
  EXPECT_EQ(**status, R"({"running":false,"enabled":true,"agents":{"claude":true,"codex":true,"grok":true,)"
                      R"("antigravity":true,"cursor":true,"windsurf":true}})");

  state_.config->lock()->enabled = false;  // nothing to hear
  const auto simulated = handler_(shell_, "simulate_event", {{"agent", "codex"}});
  ASSERT_TRUE(simulated && simulated->has_value());
  EXPECT_EQ(**simulated, "null");
  ASSERT_EQ(shell_.emitted().size(), 1U) << "the command reached the shell it was called from";
  EXPECT_EQ(shell_.emitted()[0].event, "agent-event");

  const auto refused = handler_(shell_, "list_sounds", shell::Json::object());
  ASSERT_TRUE(refused && !refused->has_value());
  EXPECT_EQ(refused->error(),
            "invalid args `category` for command `list_sounds`: command list_sounds missing required key category");

  EXPECT_FALSE(handler_(shell_, "get_configs", shell::Json::object()).has_value()) << "the shell says not found";
}

TEST_F(ShellWiringTest, ShellIsBuiltFromTheContextAndTheHooks) {
  bool setup_ran = false;
  const auto config = make_shell_config(context::build_generated_context(context::embedded_asset_source()), handler_,
                                        [&](shell::Shell&) { setup_ran = true; });
  EXPECT_EQ(config.package.name, "Quorvel");
  EXPECT_EQ(config.package.version, "0.1.1");
  EXPECT_EQ(config.package.identifier, "dev.quorvel.app");
  ASSERT_EQ(config.windows.size(), 1U);
  const auto& window = config.windows[0];
  EXPECT_EQ(std::tie(window.label, window.url, window.title, window.width, window.height, window.center),
            std::make_tuple("main", "index.html", "Quorvel", 480, 640, true));
  ASSERT_EQ(config.page_scripts.size(), 3U);
  EXPECT_NE(config.page_scripts[0].find("window.__QUORVEL__"), std::string::npos);
  EXPECT_EQ(config.default_window_icon.rgba.size(), 1024U);
  EXPECT_EQ(config.default_window_icon.width, 16U);

  const auto page = config.serve_asset("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.body.find("btn-save"), std::string::npos);
  ASSERT_EQ(page.headers.size(), 1U);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");

  const auto refused = config.access_control.authorize("plugin:window|set_size", "main", shell::kAppOrigin);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command plugin:window|set_size not allowed by ACL");
  EXPECT_TRUE(config.command_handler(shell_, "get_config", shell::Json::object()).has_value());
  config.setup(shell_);
  EXPECT_TRUE(setup_ran);
}

}  // namespace
}  // namespace quorvel::app
