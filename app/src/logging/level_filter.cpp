/*
 * Parses comma-separated filter text into a default level plus a list of per-target levels, then
 * answers, per target, which level passes. parse walks the text one comma at a time, trims each
 * directive and sends it to the level-word table or the target check; one bad directive rejects
 * the whole text. most_verbose_for picks the longest covering target entry, falling back to the
 * default, and allows compares a line's level against that.
 */
#include "logging/level_filter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvel::logging {
namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // ranges::equal also compares lengths, so "inf" does not match "info".
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Whether `word` names a level; `level` is then that level, or empty for "off".
bool parse_level_word(std::string_view word, std::optional<Level>& level) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> words{{
      {"trace", Level::Trace},
      {"debug", Level::Debug},
      {"info", Level::Info},
      {"warn", Level::Warn},
      {"error", Level::Error},
  }};
  for (const auto& [name, named] : words) {
    if (equals_ignoring_case(word, name)) {
      // On a miss `level` is left as it was, so an unrecognised word never clears an earlier
      // default.
      level = named;
      return true;
    }
  }
  if (equals_ignoring_case(word, "off")) {
    level.reset();
    return true;
  }
  return false;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::ranges::none_of(target, [](char c) {
    return c == ' ' || c == '\t' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}';
  });
}

// Matches only on a "::" boundary: "belvik_lib" covers "belvik_lib" and "belvik_lib::detection"
// but not "belvik_libx".
bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) {
    return false;
  }
  const std::string_view rest = target.substr(prefix.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter filter;
  // Empty pieces between commas are skipped, but "", " " or ",," as a whole yield no filter.
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view directive = trim(text.substr(0, comma));
    if (!directive.empty()) {
      any = true;
      const std::size_t equals = directive.find('=');
      if (equals == std::string_view::npos) {
        // A bare level word sets every other target's level; a bare target
        // admits everything it logs.
        if (!parse_level_word(directive, filter.default_level_)) {
          if (!valid_target(directive)) {
            return std::nullopt;
          }
          filter.target_levels_.emplace_back(std::string(directive), Level::Trace);
        }
      } else {
        const std::string_view target = trim(directive.substr(0, equals));
        std::optional<Level> level;
        if (!valid_target(target) || !parse_level_word(trim(directive.substr(equals + 1)), level)) {
          return std::nullopt;
        }
        // An "off" level stores an empty level, which silences this target and every target below
        // it.
        filter.target_levels_.emplace_back(std::string(target), level);
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    text.remove_prefix(comma + 1);
  }
  if (!any) {
    return std::nullopt;
  }
  return filter;
}

LevelFilter LevelFilter::info() {
  LevelFilter filter;
  filter.default_level_ = Level::Info;
  return filter;
}

std::optional<Level> LevelFilter::most_verbose_for(std::string_view target) const {
  const std::pair<std::string, std::optional<Level>>* best = nullptr;
  for (const auto& entry : target_levels_) {
    // Later directives for the same target replace earlier ones.
    if (covers(entry.first, target) && (best == nullptr || entry.first.size() >= best->first.size())) {
      best = &entry;
    }
  }
  // With no bare level word, as in "belvik_lib=debug" alone, every uncovered target is off. With
  // "info,belvik_lib::detection=debug", "belvik_lib::detection::claude" gets Debug and
  // "belvik_lib::context" gets Info.
  return best != nullptr ? best->second : default_level_;
}

bool LevelFilter::allows(Level level, std::string_view target) const {
  const auto most_verbose = most_verbose_for(target);
  // Levels are ordered Trace to Error, so under an Info filter a Warn line passes and a Debug line
  // does not.
  return most_verbose.has_value() && level >= *most_verbose;
}

}  // namespace quorvel::logging
