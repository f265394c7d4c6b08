#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

// A parsed level filter: comma-separated directives, each a level word
// ("trace" ... "error", "off") or "target=level". A target directive covers the
// target and every target below it on "::" boundaries; the longest match wins.
class LevelFilter {
 public:
  // The most verbose level that passes for `target`; empty when it is off.
  std::optional<Level> most_verbose_for(std::string_view target) const;
  bool allows(Level level, std::string_view target) const;

  static std::optional<LevelFilter> parse(std::string_view text);
  static LevelFilter info();

 private:
  std::optional<Level> default_level_;
  std::vector<std::pair<std::string, std::optional<Level>>> target_levels_;
};

}  // namespace quorvel::logging
