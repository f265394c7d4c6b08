#pragma once

#include <spdlog/formatter.h>

namespace quorvel::logging {

// One line per event: RFC 3339 UTC time with microseconds, the level five wide,
// the target (the logger's name), ": " and the message.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  bool colour_;
};

}  // namespace quorvel::logging
