#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app_state.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::testing {

// The shared state as start-up builds it: default settings, a player on
// `sounds_dir` and a stopped engine with the real detectors.
AppState make_app_state(const std::filesystem::path& sounds_dir);

// What a command runs against: a temporary home, a sounds folder of the
// test's own, the log lines, a recording shell and the state over them.
class CommandTest : public ::testing::Test {
 protected:
  TempHome home_;
  TempDir sounds_;
  LogCapture log_;
  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  AppState state_ = make_app_state(sounds_.path());
};

}  // namespace quorvel::testing
