/*
 * Keeps every formatted log line of the test process in memory. One recording sink is installed
 * the first time any LogCapture is made or read, at trace level and without colour. After that,
 * each LogCapture only clears and reads that shared sink. Lines are stored without their trailing
 * newline and searched by substring.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "logging/log.h"

namespace quorvel::testing {
namespace {

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
  }

 protected:
  // base_sink takes its mutex before calling this, so lines_ is guarded by the same lock as
  // lines() and clear(). The formatter ends each line with a newline, which is dropped so tests
  // compare bare text.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

std::shared_ptr<RecordingSink> recording_sink() {
  // A function-local static is made only once, even when threads race to it. If install fails, the
  // throw leaves it unmade, so the next call tries again.
  static const std::shared_ptr<RecordingSink> sink = [] {
    auto made = std::make_shared<RecordingSink>();
    logging::LogSettings settings;
    settings.filter = *logging::LevelFilter::parse("trace");
    settings.colour = false;
    if (!logging::install(settings, made)) {
      throw std::logic_error("the test process installed logging elsewhere");
    }
    return made;
  }();
  return sink;
}

}  // namespace

LogCapture::LogCapture() { recording_sink()->clear(); }

std::vector<std::string> LogCapture::lines() const { return recording_sink()->lines(); }

bool LogCapture::contains(const std::string& text) const {
  const auto all = lines();
  return std::ranges::any_of(all, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::size_t LogCapture::count(const std::string& text) const {
  const auto all = lines();
  // Counts lines, not matches: a line holding `text` twice adds one.
  return static_cast<std::size_t>(
      std::ranges::count_if(all, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

bool holds_control_byte(std::string_view line) {
  // The cast keeps bytes of 0x80 and up, as in UTF-8 text, from counting. A tab counts, since it
  // is below 0x20.
  return std::ranges::any_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace quorvel::testing
