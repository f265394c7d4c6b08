// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "settings/config_file.h"
#include "settings/pretty_writer.h"
#include "support/temp_home.h"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

// The settings folder deleted again and again while saves go on: a save either
// succeeds or says why it failed, and a config.json that exists is always one
// whole record, never a part of one and never empty.
TEST(ConfigFileRace, FolderDeletedWhileSavingNeverLeavesAPartialFile) {
  const testing::TempHome home;
  const fs::path folder = home.config() / "Quorvel";
  AppConfig quiet;
  quiet.global_volume = 0.25F;
  quiet.cooldown_secs = 120;
  const std::string texts[] = {write_pretty_app_config_json(AppConfig{}), write_pretty_app_config_json(quiet)};

  std::atomic<bool> saving = true;
  std::thread deleter([&] {
    // Pauses of different lengths let some saves through and catch others half-way.
    for (int round = 0; saving; ++round) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      std::this_thread::sleep_for(std::chrono::microseconds(round % 8 * 250));
    }
  });
  const std::regex os_error(R"(.+ \(os error [0-9]+\))");
  int saved = 0;
  int failed = 0;
  for (int round = 0; round < 5000 && (saved < 50 || failed < 50); ++round) {
    const auto result = save_config_file(round % 2 == 0 ? AppConfig{} : quiet);
    if (result) {
      ++saved;
    } else {
      ++failed;
      EXPECT_TRUE(std::regex_match(result.error(), os_error)) << result.error();
    }
    std::ifstream file(folder / "config.json", std::ios::binary);
    if (file) {
      const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      EXPECT_TRUE(text == texts[0] || text == texts[1]) << "config.json held " << text.size() << " bytes";
    }
  }
  saving = false;
  deleter.join();
  EXPECT_GT(saved, 0);
  EXPECT_GT(failed, 0) << "the folder never went away during a save";
}

}  // namespace
}  // namespace quorvel::settings
