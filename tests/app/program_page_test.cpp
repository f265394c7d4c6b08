// test-labels: x11 audio
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "page_bridge.h"
#include "png_pixels.h"
#include "program_support.h"
#include "support/audio_recorder.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// The settings page as the user sees it.
constexpr std::string_view kFormState = R"js(
  const $ = (id) => document.getElementById(id);
  const text = (id) => $(id).textContent.trim();
  return {
    enabled: $("cfg-enabled").checked, volume: $("cfg-vol-global").value, volume_label: text("cfg-vol-global-val"),
    cooldown: $("cfg-cooldown").value, claude: $("cfg-agent-claude").checked, codex: $("cfg-agent-codex").checked,
    start_minimized: $("cfg-start-minimized").checked, detection: text("pill-detection"), alerts: text("pill-enabled"),
    version: text("app-version"), sounds: text("sounds-path"), visibility: document.visibilityState };
)js";

// Ends once nothing on the page moves and the next frame is drawn.
constexpr std::string_view kSettled = R"js(
  const done = arguments[arguments.length - 1];
  const settled = () => document.getAnimations().length === 0
      ? requestAnimationFrame(() => requestAnimationFrame(() => done(true)))
      : setTimeout(settled, 50);
  settled();
)js";

// The real program under WebKitWebDriver, which drives its own window.
class DrivenProgram {
 public:
  explicit DrivenProgram(const std::optional<std::string>& settings = std::nullopt) : home_(settings) {
    setenv("QUORVEL_TEST_AUTOMATION", "1", 1);
  }

  ProgramHome& home() { return home_; }

  ::testing::AssertionResult start() {
    auto session = WebDriverSession::start(home_.launcher());
    if (!session) {
      return ::testing::AssertionFailure() << session.error();
    }
    driver_ = std::move(*session);
    // The page has asked for the settings and the detection status once the pill says something.
    if (!wait_until([&] {
          const auto pill = text("pill-detection");
          return !pill.empty() && pill != "Detection";
        })) {
      return ::testing::AssertionFailure() << "the page never showed the detection status";
    }
    return ::testing::AssertionSuccess();
  }

  json run(std::string_view script, const json& args = json::array()) {
    auto value = driver_->execute(script, args);
    return value ? *value : json{{"driver error", value.error()}};
  }
  std::string text(const std::string& id) {
    const auto value = run("const el = document.getElementById(arguments[0]); return el ? el.textContent.trim() : '';",
                           json::array({id}));
    return value.is_string() ? value.get<std::string>() : "";
  }
  void click(const std::string& id) { run("document.getElementById(arguments[0]).click();", json::array({id})); }
  json invoke_all(const json& calls) { return testing::invoke_all(*driver_, calls); }
  WebDriverSession& driver() { return *driver_; }

 private:
  ProgramHome home_;
  std::unique_ptr<WebDriverSession> driver_;
};

std::uint32_t big_endian_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(i));
  }
  return value;
}

TEST(ProgramPage, StartUpFillsTheFormFromTheSettingsAndTheBridgeKeepsItsLimits) {
  DrivenProgram program(
      R"({"global_volume": 0.35, "cooldown_secs": 42, "agents": {"claude": false}, "start_minimized": true})");
  ASSERT_TRUE(program.start());

  EXPECT_EQ(program.run(kFormState), (json{{"enabled", true},
                                           {"volume", "35"},
                                           {"volume_label", "35%"},
                                           {"cooldown", "42"},
                                           {"claude", false},
                                           {"codex", true},
                                           {"start_minimized", true},
                                           {"detection", "Watching agents"},
                                           {"alerts", "Alerts active"},
                                           {"version", "0.1.1"},
                                           {"sounds", (program_path().parent_path() / "sounds").string()},
                                           {"visibility", "visible"}}))
      << "the window opens visible whatever start_minimized says";
  EXPECT_TRUE(program.home().wait_for_output("Detection engine started"));
  // Its own bus has no tray host, and its screen no X11 tray: the footer says so.
  EXPECT_TRUE(wait_until([&] { return program.text("tray-note").starts_with("This desktop shows no tray icon"); }))
      << program.text("tray-note");

  EXPECT_EQ(program.invoke_all(json::parse(R"([
    ["get_detection_status", {}], ["get_configs", {}], ["plugin:window|set_size", {}], ["plugin:event|unlisten", {"eventId": 1}]
  ])")),
            json::parse(R"([
    {"ok": {"running": true, "enabled": true,
            "agents": {"claude": false, "codex": true, "grok": true, "antigravity": true, "cursor": true, "windsurf": true}}},
    {"error": "Command get_configs not found"},
    {"error": "Command plugin:window|set_size not allowed by ACL"},
    {"ok": null}
  ])"));
  // The page's script sees the settings' keys in the order the program writes them, every time.
  const json settings_keys = json::parse(R"([
    ["enabled", null], ["global_volume", null], ["finished_volume", null], ["permission_volume", null],
    ["cooldown_secs", null],
    ["agents", [["claude", null], ["codex", null], ["grok", null], ["antigravity", null], ["cursor", null],
                ["windsurf", null]]],
    ["start_minimized", null], ["respect_system_mute", null]
  ])");
  EXPECT_EQ(reply_key_orders(program.driver(), "get_config", 8), json(std::vector<json>(8, settings_keys)));

  // The window as drawn, for a person to look at when QUORVEL_SCREENSHOT_DIR names a folder.
  // Drawn once the switches' transitions have ended and two more frames have come.
  ASSERT_EQ(program.driver().execute_async(kSettled).value_or(false), true);
  const auto png = program.driver().screenshot();
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_GT(png->size(), 24U);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(big_endian_at(*png, 16), 480U);
  EXPECT_EQ(big_endian_at(*png, 20), 640U);
  if (const char* folder = std::getenv("QUORVEL_SCREENSHOT_DIR"); folder != nullptr && *folder != '\0') {
    std::ofstream(std::filesystem::path(folder) / "quorvel-settings.png", std::ios::binary) << *png;
  }
}

// How far `drawn` is from any mix of `background` and `ink`: a glyph in one
// colour (or the empty box of a missing one) is such a mix at every pixel.
int distance_from_mixes(const Rgb& drawn, const Rgb& background, const Rgb& ink) {
  double along = 0;
  double length = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    along += (drawn[c] - background[c]) * (ink[c] - background[c]);
    length += (ink[c] - background[c]) * (ink[c] - background[c]);
  }
  const double share = length == 0 ? 0 : std::clamp(along / length, 0.0, 1.0);
  int distance = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double mixed = background[c] + share * (ink[c] - background[c]);
    distance = std::max(distance, static_cast<int>(std::lround(std::abs(drawn[c] - mixed))));
  }
  return distance;
}

TEST(ProgramPage, HeaderIconIsDrawnInColourNotAsAnEmptyBox) {
  DrivenProgram program;
  ASSERT_TRUE(program.start());
  const auto box = program.run(R"js(
    const logo = document.querySelector(".app-header .logo");
    const r = logo.getBoundingClientRect();
    const ink = getComputedStyle(logo).color.match(/\d+/g).slice(0, 3).map(Number);
    return { x: r.x, y: r.y, width: r.width, height: r.height, scale: devicePixelRatio, ink };
  )js");
  ASSERT_TRUE(box.contains("ink")) << box;
  // The same window with and without the icon's glyph, the box and its gradient kept.
  const auto shot = [&] {
    EXPECT_EQ(program.driver().execute_async(kSettled).value_or(false), true);
    auto png = program.driver().screenshot();
    return png ? PngPixels::decode(*png) : std::nullopt;
  };
  const auto with_icon = shot();
  program.run(R"js(document.querySelector(".app-header .logo").textContent = "";)js");
  const auto without_icon = shot();
  ASSERT_TRUE(with_icon && without_icon);

  const Rgb ink = box["ink"].get<Rgb>();
  const double scale = box["scale"].get<double>();
  int changed = 0;
  int coloured = 0;
  for (int y = static_cast<int>(box["y"].get<double>() * scale);
       y < static_cast<int>((box["y"].get<double>() + box["height"].get<double>()) * scale) && y < with_icon->height();
       ++y) {
    for (int x = static_cast<int>(box["x"].get<double>() * scale);
         x < static_cast<int>((box["x"].get<double>() + box["width"].get<double>()) * scale) && x < with_icon->width();
         ++x) {
      const Rgb drawn = with_icon->at(x, y);
      const Rgb background = without_icon->at(x, y);
      changed += drawn != background ? 1 : 0;
      coloured += distance_from_mixes(drawn, background, ink) > 40 ? 1 : 0;
    }
  }
  // The 22 px emoji covers a few hundred pixels; most of them in its own colours.
  EXPECT_GT(changed, 100) << "nothing drawn in the icon's box";
  EXPECT_GT(coloured, 50) << "the icon is drawn in the text's colour only: no colour emoji font (" << changed
                          << " pixels changed)";
}

TEST(ProgramPage, DetectionDisabledInTheSettingsIsNotStarted) {
  DrivenProgram program(R"({"enabled": false})");
  ASSERT_TRUE(program.start());

  EXPECT_EQ(program.text("pill-detection"), "Paused");
  EXPECT_EQ(program.text("pill-enabled"), "Alerts muted");
  const auto status = program.invoke_all(json::parse(R"([["get_detection_status", {}]])"));
  EXPECT_EQ(status[0]["ok"].value("running", true), false) << status;
  // The page's first answer came after the setup hook had run.
  EXPECT_EQ(program.home().output_count("Sounds directory:"), 1U);
  EXPECT_EQ(program.home().output_count("Detection engine started"), 0U);
}

TEST(ProgramPage, SaveSettingsWritesTheFileAndRestartsDetection) {
  DrivenProgram program;
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.home().wait_for_output("Detection engine started"));

  program.run(R"js(
    const set = (id, value) => { const el = document.getElementById(id); el.value = value; el.dispatchEvent(new Event("input")); };
    set("cfg-cooldown", "20");
    set("cfg-vol-global", "50");
    document.getElementById("cfg-agent-grok").checked = false;
  )js");
  program.click("btn-save");
  ASSERT_TRUE(wait_until([&] { return program.text("save-msg") == "Settings saved."; })) << program.text("save-msg");

  const auto saved = program.home().settings();
  EXPECT_EQ(saved.value("cooldown_secs", 0), 20);
  EXPECT_DOUBLE_EQ(saved.value("global_volume", 0.0), 0.5);
  EXPECT_EQ(saved["agents"].value("grok", true), false);
  EXPECT_EQ(saved["agents"].value("codex", false), true);
  EXPECT_EQ(program.home().output_count("Detection engine stopped"), 1U);
  EXPECT_EQ(program.home().output_count("Detection engine started"), 2U);
}

TEST(ProgramPage, SimulateFinishListsTheAgentAndPlaysASound) {
  DrivenProgram program;
  ASSERT_TRUE(program.start());
  AudioRecorder recorder;

  // A click before the page listens for events shows nothing: click again.
  ASSERT_TRUE(retry_until([&] { program.click("btn-sim-finished"); },
                          [&] { return program.text("event-log").starts_with("Done Google Antigravity \u00b7 "); },
                          std::chrono::seconds(3)))
      << program.text("event-log");
  // The pack's sounds peak near 0.7, at the default volume of 0.8.
  EXPECT_TRUE(wait_until([&] { return recorder.so_far().peak() >= 0.4F; })) << recorder.so_far().peak();
}

TEST(ProgramPage, ClaudeCodeHookLineShowsUpInTheActivityLog) {
  // A short cooldown, so a line the detector takes too early can be written again soon.
  DrivenProgram program(R"({"cooldown_secs": 1})");
  const auto hook_log = program.home().claude_hook_log();
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.home().wait_for_output("Claude detector watching"));

  ASSERT_TRUE(retry_until([&] { append_file(hook_log, kClaudeStopLine); },
                          [&] { return program.text("event-log").starts_with("Done Claude Code \u00b7 "); },
                          std::chrono::seconds(3)))
      << program.text("event-log");
  EXPECT_GE(program.home().output_count(" INFO belvik_lib::detection: Agent finished task: claude"), 1U);
}

}  // namespace
}  // namespace quorvel::testing
