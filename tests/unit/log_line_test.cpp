/*
 * Checks LineFormatter. It renders a spdlog message as a UTC time with six fraction digits and Z,
 * the level right-aligned in five columns, the logger name as target followed by a colon, then the
 * message and a newline. With colour on, the time and target are wrapped in ESC[2m and ESC[0m, and
 * a warning in ESC[33m. The last test logs through the facility installed by LogCapture.
 */
#include <spdlog/details/log_msg.h>

#include <gtest/gtest.h>

#include <regex>

#include "logging/line_formatter.h"
#include "logging/log.h"
#include "support/log_capture.h"

namespace quorvel::logging {
namespace {

// The logger name serves as the target. The time is fixed so that the plain output can be compared
// exactly.
std::string format_at(bool colour, spdlog::level::level_enum level, std::chrono::system_clock::time_point time) {
  spdlog::details::log_msg msg(spdlog::string_view_t("belvik_lib::detection"), level,
                               spdlog::string_view_t("Detection engine started"));
  msg.time = time;
  spdlog::memory_buf_t out;
  LineFormatter(colour).format(msg, out);
  return {out.data(), out.size()};
}

TEST(LogLine, PlainLineHasTheFixedForm) {
  const auto time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{6} +
                    std::chrono::minutes{9} + std::chrono::seconds{26} + std::chrono::microseconds{42};
  EXPECT_EQ(format_at(false, spdlog::level::info, time),
            "2026-12-16T06:09:26.000042Z  INFO belvik_lib::detection: Detection engine started\n");
  // The time 2026-12-16T06:09:26.000042Z takes 27 characters and is followed by one space, so the
  // level field starts at 28. ERROR fills all five columns, and WARN gets one leading space.
  EXPECT_EQ(format_at(false, spdlog::level::err, time).substr(28, 6), "ERROR ");
  EXPECT_EQ(format_at(false, spdlog::level::warn, time).substr(28, 6), " WARN ");
}

TEST(LogLine, ColourDimsTimeAndTargetAndColoursTheLevel) {
  // The current time is used, so the pattern checks only the shape of the digits.
  const std::string line = format_at(true, spdlog::level::warn, std::chrono::system_clock::now());
  const std::regex form(
      "\x1b\\[2m\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z\x1b\\[0m "
      "\x1b\\[33m WARN\x1b\\[0m \x1b\\[2mbelvik_lib::detection:\x1b\\[0m Detection engine started\n");
  EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(LogLine, InstalledFacilityFiltersAndFormats) {
  const testing::LogCapture capture;
  info("belvik_lib", "Sounds directory: {}", "/tmp/sounds");
  ASSERT_EQ(capture.lines().size(), 1u);
  const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO belvik_lib: Sounds directory: /tmp/sounds)");
  EXPECT_TRUE(std::regex_match(capture.lines()[0], form)) << capture.lines()[0];
  EXPECT_FALSE(install(LogSettings{}).has_value());
}

}  // namespace
}  // namespace quorvel::logging
