/*
 * Declares the logging entry points: settings read from the environment, a one-time install, and
 * templated helpers that format a message only after checking its level. The trace through error
 * wrappers each fix one level and pass on to log, which calls enabled and then write.
 */
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "logging/level_filter.h"

namespace spdlog::sinks {
// Only declared, so that including this header does not pull in spdlog's headers.
class sink;
}

namespace quorvel::logging {

struct LogSettings {
  // By default every target logs at Info and above, with colour.
  LevelFilter filter = LevelFilter::info();
  bool colour = true;
};

// The filter from QUORVEL_LOG and the colour from NO_COLOR, read once.
LogSettings settings_from_environment();

// Makes the process-wide facility. Only the first call succeeds; a later one
// reports why. Without a sink the lines go to standard output.
std::expected<void, std::string> install(const LogSettings& settings,
                                         std::shared_ptr<spdlog::sinks::sink> sink = nullptr);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  // Checked first so the arguments are not formatted for a disabled level; fmt::format_string
  // checks the format against the arguments at compile time.
  if (enabled(level, target)) {
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}

}  // namespace quorvel::logging
