// test-labels: threads
#include "app/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/sounds_folder.h"
#include "app/tray.h"
#include "context/default_window_icon.h"
#include "sound/sounds_dir.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using testing::RecordingShell;

// The window icon's own bytes as a square image; the tray test compares data pointers, so the tray
// must hold this very buffer.
constexpr shell::RgbaImage kIcon{context::default_window_icon_rgba, context::default_window_icon_size,
                                 context::default_window_icon_size};

// The state start-up builds, with an engine that runs no detectors: only its
// own threads start, and nothing of the test's home is watched.
AppState state_with(bool enabled, const fs::path& sounds_dir) {
  // Default settings apart from whether detection is enabled.
  settings::AppConfig config;
  config.enabled = enabled;
  return AppState{
      .config = util::make_shared_guarded<settings::AppConfig>(config),
      .player = util::make_shared_guarded<sound::SoundPlayer>(sounds_dir),
      .engine = util::make_shared_guarded<detection::DetectionEngine>(std::vector<detection::AgentDetector>{}),
  };
}

// Every test starts with an icon and a resource folder whose "sounds" folder holds a file, so that
// folder is chosen unless a test changes this.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    shell_->set_default_window_icon(kIcon);
    shell_->set_resource_dir(resources_.path());
    // A file under sounds/finished makes "sounds" a real folder, and the chooser then takes it.
    testing::write_file(resources_.path() / "sounds" / "finished" / "chime.wav", "");
  }
  // The engine is stopped before the shell and the temporary folders go, so its threads no longer
  // touch them.
  ~SetupTest() override { state_.engine->lock()->stop(); }

  // Gives the number of lines when no line holds the text, so a missing line sorts after every
  // line present.
  std::size_t line_index(const std::string& text) const {
    const auto lines = log_.lines();
    const auto found = std::ranges::find_if(lines, [&](const auto& line) { return line.contains(text); });
    return static_cast<std::size_t>(found - lines.begin());
  }

  testing::TempHome home_;
  testing::TempDir resources_;
  testing::LogCapture log_;
  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  // A relative path that exists nowhere; a test can see the player keep it when no resource folder
  // is given.
  AppState state_ = state_with(true, "start-up-sounds");
};

// Start-up builds the tray, settles the sounds folder, then starts detection, and the first close
// only hides the window.
TEST_F(SetupTest, BuildsTheTraySettlesTheSoundsThenStartsDetectionAndClosesToTheTray) {
  setup_app(shell_, state_);

  const auto tray = shell_->tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Quorvel");
  EXPECT_EQ(tray->icon.rgba.data(), kIcon.rgba.data());
  EXPECT_EQ(tray->icon.width, 16U);
  std::vector<std::string> menu;
  for (const auto& entry : tray->menu) {
    const auto* item = std::get_if<shell::TrayMenuItem>(&entry);
    // Entries that are not menu items are separators and appear as "-".
    menu.push_back(item == nullptr ? "-" : item->id + " " + item->text);
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"show Open Settings", "toggle Enable / Disable", "-", "quit Quit"}));

  const fs::path chosen = resources_.path() / "sounds";
  EXPECT_EQ(state_.player->lock()->sounds_dir(), chosen);
  EXPECT_TRUE(state_.engine->lock()->running());
  const std::string sounds_line = " INFO belvik_lib: Sounds directory: \"" + chosen.string() + "\"";
  ASSERT_TRUE(log_.contains(sounds_line));
  // The sounds folder must be settled before detection starts, since the first sound is played
  // from it.
  EXPECT_LT(line_index(sounds_line), line_index("Detection engine started")) << "the first sound comes from it";

  // Returning false means the close was prevented; with the tray icon shown, the window is hidden
  // instead.
  EXPECT_FALSE(shell_->request_close()) << "the close is prevented";
  EXPECT_EQ(shell_->window_requests(), std::vector<std::string>{"hide main"});
  EXPECT_TRUE(shell_->emitted().empty());
  EXPECT_TRUE(shell_->exit_codes().empty());
}

// A missing icon only costs the tray: detection still starts, and closing minimizes because no
// tray is there to bring the window back.
TEST_F(SetupTest, WithoutAnIconThereIsNoTrayButTheRestGoesOn) {
  shell_->set_default_window_icon(std::nullopt);
  setup_app(shell_, state_);

  EXPECT_FALSE(shell_->tray().has_value());
  EXPECT_EQ(log_.count(" WARN belvik_lib: Tray setup failed: Default window icon not found"), 1U);
  EXPECT_TRUE(state_.engine->lock()->running());
  EXPECT_FALSE(shell_->request_close());
  EXPECT_EQ(shell_->window_requests(), std::vector<std::string>{"minimize main"}) << "no tray to come back from";
}

// Hide or minimize is chosen at each close by whether the tray icon is on screen at that moment.
TEST_F(SetupTest, CloseHidesOnlyWhileTheTrayIconIsOnScreen) {
  setup_app(shell_, state_);

  shell_->set_tray_icon_shown(false);
  EXPECT_FALSE(shell_->request_close());
  shell_->set_tray_icon_shown(true);
  EXPECT_FALSE(shell_->request_close());
  EXPECT_EQ(shell_->window_requests(), (std::vector<std::string>{"minimize main", "hide main"}));
}

TEST_F(SetupTest, ThePageHearsEachTimeTheTrayIconComesOrGoes) {
  setup_app(shell_, state_);
  const auto tray = shell_->tray();
  ASSERT_TRUE(tray.has_value() && tray->on_shown_change);

  // Each change is sent to the page as a "tray-status" event whose payload carries the new state.
  tray->on_shown_change(*shell_, false);
  tray->on_shown_change(*shell_, true);
  std::vector<std::string> heard;
  for (const auto& emitted : shell_->emitted()) {
    heard.push_back(emitted.event + " " + emitted.payload_json);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{R"(tray-status {"shown":false})", R"(tray-status {"shown":true})"}));
}

TEST_F(SetupTest, DetectionDisabledInTheSettingsStaysStopped) {
  // With detection disabled in the settings, setup builds the tray but never starts the engine.
  state_ = state_with(false, "start-up-sounds");
  setup_app(shell_, state_);

  EXPECT_FALSE(state_.engine->lock()->running());
  EXPECT_FALSE(log_.contains("Detection engine started"));
  EXPECT_TRUE(shell_->tray().has_value());
}

TEST_F(SetupTest, WithoutAResourceFolderThePlayerKeepsItsStartUpFolder) {
  // Without a resource folder the player's folder is kept and a warning names it.
  shell_->set_resource_dir(std::nullopt);
  setup_app(shell_, state_);

  EXPECT_EQ(state_.player->lock()->sounds_dir(), "start-up-sounds");
  EXPECT_EQ(log_.count(" WARN belvik_lib: Using fallback sounds dir: \"start-up-sounds\""), 1U);
  EXPECT_FALSE(log_.contains("Sounds directory:"));
  EXPECT_TRUE(state_.engine->lock()->running());
}

// Whatever the folder name holds, both sounds lines must show it escaped, as kForgingNameShown
// gives it, and carry no control byte.
TEST_F(SetupTest, AFolderNameCannotForgeTheSoundsLines) {
  const fs::path forging = resources_.path() / testing::kForgingName;
  const std::string shown = resources_.path().string() + "/" + std::string(testing::kForgingNameShown);
  testing::write_file(forging / "sounds" / "finished" / "chime.wav", "");
  state_.player->lock()->set_sounds_dir(forging);
  shell_->set_resource_dir(std::nullopt);
  // First settled without a resource folder, so the warning names the player's current folder, the
  // forging one.
  settle_sounds_dir(*shell_, state_.player);
  shell_->set_resource_dir(forging);
  settle_sounds_dir(*shell_, state_.player);

  const auto lines = log_.lines();
  // Exactly one log line per settle.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[0].ends_with(" WARN belvik_lib: Using fallback sounds dir: \"" + shown + "\"")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" INFO belvik_lib: Sounds directory: \"" + shown + "/sounds\"")) << lines[1];
  EXPECT_TRUE(std::ranges::none_of(lines, testing::holds_control_byte));
}

// The "sounds" folder if it is a folder, empty or not; otherwise the resource folder itself; with
// no resource folder, the search next to the executable.
TEST(SoundsFolderChoice, SoundsWhenAFolderElseTheResourceFolderElseTheSearch) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below the resource folder
    bool resource_folder_exists;
    std::string chosen;  // below the resource folder; empty: the search next to the executable
  };
  const Case cases[] = {
      {"sounds with sounds", {"sounds/finished/a.wav"}, true, "sounds"},
      {"empty sounds", {"sounds/.keep"}, true, "sounds"},
      {"no sounds", {}, true, "."},
      {"sounds only above", {"_up_/sounds/finished/a.wav"}, true, "."},
      {"sounds is a file", {"sounds", "finished/a.wav"}, true, "."},
      {"no resource folder", {}, false, ""},
  };
  for (const auto& c : cases) {
    const testing::TempDir base;
    const fs::path resources = base.path() / "resources";
    if (c.resource_folder_exists) {
      fs::create_directory(resources);
    }
    for (const auto& file : c.files) {
      testing::write_file(resources / file, "");
    }
    // An empty choice means the search, "." the resource folder itself, and any other name a
    // folder below it.
    const fs::path expected = c.chosen.empty()  ? sound::find_sounds_dir()
                              : c.chosen == "." ? resources
                                                : resources / c.chosen;
    EXPECT_EQ(choose_sounds_dir(resources), expected) << c.name;
  }
}

// Menu ids are matched exactly: "Quit" and an empty id do nothing, "toggle" only tells the page,
// "quit" only exits with code 0.
TEST(TrayHandlers, EachChoiceAndClickDoesItsOneThing) {
  using shell::MouseButton;
  using shell::MouseButtonState;
  const std::vector<std::string> shown = {"show main", "focus main", "unminimize main"};

  struct MenuCase {
    const char* id;
    std::vector<std::string> requests;
    std::size_t emitted;
    std::vector<int> exits;
  };
  for (const auto& c : std::vector<MenuCase>{
           {"show", shown, 0, {}}, {"toggle", {}, 1, {}}, {"quit", {}, 0, {0}}, {"Quit", {}, 0, {}}, {"", {}, 0, {}}}) {
    RecordingShell shell;
    on_tray_menu_event(shell, c.id);
    EXPECT_EQ(shell.window_requests(), c.requests) << c.id;
    ASSERT_EQ(shell.emitted().size(), c.emitted) << c.id;
    if (c.emitted == 1) {
      EXPECT_EQ(shell.emitted()[0].event, "tray-toggle");
      EXPECT_EQ(shell.emitted()[0].payload_json, "null");
    }
    EXPECT_EQ(shell.exit_codes(), c.exits) << c.id;
  }

  struct IconCase {
    shell::TrayIconEvent event;
    bool shows;
  };
  // Only a release of the left button brings the window back.
  for (const auto& c : std::vector<IconCase>{{{MouseButton::Left, MouseButtonState::Up}, true},
                                             {{MouseButton::Left, MouseButtonState::Down}, false},
                                             {{MouseButton::Right, MouseButtonState::Up}, false},
                                             {{MouseButton::Middle, MouseButtonState::Up}, false}}) {
    RecordingShell shell;
    on_tray_icon_event(shell, c.event);
    EXPECT_EQ(shell.window_requests(), c.shows ? shown : std::vector<std::string>{})
        << static_cast<int>(c.event.button) << " " << static_cast<int>(c.event.button_state);
  }
}

}  // namespace
}  // namespace quorvel::app
