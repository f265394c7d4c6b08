#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace quorvel::context {

// A version as Semantic Versioning 2.0.0 writes it: MAJOR.MINOR.PATCH, then an
// optional "-" pre-release and an optional "+" build part.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when there is none
  std::string build;        // empty when there is none

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

namespace semantic_version_detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without a leading zero that fits 64 bits.
constexpr std::expected<std::uint64_t, std::string> parse_number(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(std::string("empty version number"));
  }
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected(std::string("leading zero in a version number"));
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) {
      return std::unexpected(std::string("a version number holds a non-digit"));
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected(std::string("version number too large"));
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated, non-empty identifiers; numeric ones in a pre-release part
// must not have a leading zero.
constexpr bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (identifier.empty()) {
      return false;
    }
    bool numeric = true;
    for (const char c : identifier) {
      if (!is_identifier_char(c)) {
        return false;
      }
      numeric = numeric && is_digit(c);
    }
    if (numeric_without_leading_zero && numeric && identifier.size() > 1 && identifier.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

// Moves what follows the first `separator` from `text` into `part`; false
// when that is not a valid identifier list.
constexpr bool take_suffix(std::string_view& text, char separator, bool numeric_without_leading_zero,
                           std::string& part) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    return true;
  }
  part = std::string(text.substr(at + 1));
  text = text.substr(0, at);
  return valid_identifiers(part, numeric_without_leading_zero);
}

}  // namespace semantic_version_detail

constexpr std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  using namespace semantic_version_detail;
  SemanticVersion version;
  if (!take_suffix(text, '+', false, version.build)) {
    return std::unexpected(std::string("invalid build part"));
  }
  if (!take_suffix(text, '-', true, version.pre_release)) {
    return std::unexpected(std::string("invalid pre-release part"));
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected(std::string("expected MAJOR.MINOR.PATCH"));
    }
    const auto number = parse_number(text.substr(0, dot));
    if (!number) {
      return std::unexpected(number.error());
    }
    *fields[i] = *number;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return version;
}

}  // namespace quorvel::context
