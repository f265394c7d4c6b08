/*
 * Holds the process-wide logging facility behind an atomic pointer that install sets once under a
 * mutex and that enabled and write read without locking. The facility hands out one spdlog logger
 * per target, made on first lookup with its level fixed from the filter, all sharing one sink that
 * carries the line formatter. Before install, enabled answers false and write drops the message.
 */
#include "logging/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "logging/line_formatter.h"
#include "util/utf8.h"

namespace quorvel::logging {
namespace {

spdlog::level::level_enum to_spdlog(std::optional<Level> level) {
  if (!level) {
    return spdlog::level::off;
  }
  switch (*level) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  // Reached only for a value outside the enum's named levels.
  return spdlog::level::off;
}

// One spdlog logger per target, made on first use with the target's level.
class Facility {
 public:
  Facility(LogSettings settings, std::shared_ptr<spdlog::sinks::sink> sink)
      : settings_(std::move(settings)), sink_(std::move(sink)) {
    sink_->set_formatter(std::make_unique<LineFormatter>(settings_.colour));
  }

  std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    const std::lock_guard lock(mutex_);
    // The transparent comparator lets a string_view be looked up without building a string.
    auto found = loggers_.find(target);
    if (found == loggers_.end()) {
      auto logger = std::make_shared<spdlog::logger>(std::string(target), sink_);
      // The level is fixed here, so each target's level is looked up in the filter only once for
      // the life of the process.
      logger->set_level(to_spdlog(settings_.filter.most_verbose_for(target)));
      // Every line is flushed as soon as it is written.
      logger->flush_on(spdlog::level::trace);
      found = loggers_.emplace(std::string(target), std::move(logger)).first;
    }
    return found->second;
  }

 private:
  LogSettings settings_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
};

std::mutex install_mutex;
std::atomic<Facility*> facility{nullptr};  // set once, never freed: threads log until exit

spdlog::level::level_enum spdlog_level(Level level) { return to_spdlog(level); }

}  // namespace

LogSettings settings_from_environment() {
  LogSettings settings;
  if (const char* filter = std::getenv("QUORVEL_LOG"); filter != nullptr && util::is_valid_utf8(filter)) {
    // An unset, non-UTF-8 or unparsable QUORVEL_LOG keeps the default Info filter.
    if (auto parsed = LevelFilter::parse(filter)) {
      settings.filter = std::move(*parsed);
    }
  }
  const char* no_color = std::getenv("NO_COLOR");
  // Colour stays on when NO_COLOR is unset, empty or not valid UTF-8; any other value turns it
  // off.
  settings.colour = no_color == nullptr || *no_color == '\0' || !util::is_valid_utf8(no_color);
  return settings;
}

std::expected<void, std::string> install(const LogSettings& settings, std::shared_ptr<spdlog::sinks::sink> sink) {
  const std::lock_guard lock(install_mutex);
  if (facility.load() != nullptr) {
    return std::unexpected("a global default trace dispatcher has already been set");
  }
  if (!sink) {
    sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  }
  // The release store pairs with the acquire loads in enabled and write, so they see a fully built
  // facility.
  facility.store(new Facility(settings, std::move(sink)), std::memory_order_release);
  return {};
}

bool enabled(Level level, std::string_view target) {
  Facility* installed = facility.load(std::memory_order_acquire);
  // Even this check makes and keeps a logger for a target it has not seen.
  return installed != nullptr && installed->logger_for(target)->should_log(spdlog_level(level));
}

void write(Level level, std::string_view target, std::string_view message) {
  if (Facility* installed = facility.load(std::memory_order_acquire)) {
    installed->logger_for(target)->log(spdlog_level(level), message);
  }
}

}  // namespace quorvel::logging
