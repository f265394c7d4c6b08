/*
 * Renders each spdlog message as one text line appended to spdlog's buffer: timestamp, padded
 * level word, target with a colon, then the message and a newline. When colour is on, ANSI escape
 * sequences wrap the timestamp and target in the dim style and the level word in its own style,
 * each closed by a reset.
 */
#include "logging/line_formatter.h"

#include <fmt/chrono.h>

#include <chrono>
#include <ctime>
#include <string_view>

namespace quorvel::logging {
namespace {

constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

struct LevelStyle {
  std::string_view word;
  std::string_view colour;
};

// Every level past warn, critical and off included, is written as ERROR; the shorter words carry a
// leading space to fill five columns.
LevelStyle style_of(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return {"TRACE", "\x1b[35m"};
    case spdlog::level::debug:
      return {"DEBUG", "\x1b[34m"};
    case spdlog::level::info:
      return {" INFO", "\x1b[32m"};
    case spdlog::level::warn:
      return {" WARN", "\x1b[33m"};
    default:
      return {"ERROR", "\x1b[31m"};
  }
}

void append(spdlog::memory_buf_t& dest, std::string_view text) { dest.append(text.data(), text.data() + text.size()); }

void append_timestamp(spdlog::memory_buf_t& dest, std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(time).time_since_epoch().count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm utc{};
  // Times before the epoch print a placeholder rather than a negative fraction.
  if (micros < 0 || gmtime_r(&seconds, &utc) == nullptr) {
    append(dest, "<unknown time>");
    return;
  }
  // Example: 1'500'000 microseconds gives 1 second and a fraction of 500000, printed as
  // 1970-01-01T00:00:01.500000Z.
  fmt::format_to(std::back_inserter(dest), "{:%Y-%m-%dT%H:%M:%S}.{:06}Z", utc, micros % 1'000'000);
}

}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const LevelStyle style = style_of(msg.level);
  const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  const std::string_view message(msg.payload.data(), msg.payload.size());
  if (colour_) {
    append(dest, dim);
  }
  append_timestamp(dest, msg.time);
  if (colour_) {
    append(dest, reset);
  }
  append(dest, " ");
  if (colour_) {
    append(dest, style.colour);
  }
  append(dest, style.word);
  if (colour_) {
    append(dest, reset);
  }
  append(dest, " ");
  if (colour_) {
    append(dest, dim);
  }
  append(dest, target);
  append(dest, ":");
  if (colour_) {
    append(dest, reset);
  }
  append(dest, " ");
  append(dest, message);
  append(dest, "\n");
}

// The copy keeps the colour choice.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const { return std::make_unique<LineFormatter>(colour_); }

}  // namespace quorvel::logging
