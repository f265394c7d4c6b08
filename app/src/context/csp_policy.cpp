/*
 * Rewrites a policy directive by directive, normalising white space. Script hash sources are
 * appended to script-src and style hash sources to style-src.
 */
#include "context/csp_policy.h"

#include <vector>

namespace quorvel::context {
namespace {

// Splits on ASCII white space; empty or all-blank text gives no words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = text.find_first_not_of(" \t\n\f\r");
  while (start != std::string_view::npos) {
    const std::size_t end = text.find_first_of(" \t\n\f\r", start);
    words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(" \t\n\f\r", end);
  }
  return words;
}

}  // namespace

std::string policy_with_hashes(std::string_view policy, std::span<const CspHashSource> hashes) {
  std::string result;
  std::size_t start = 0;
  // The "<=" lets the loop read the text after the last semicolon, or the whole policy when there
  // is none. start then passes the end, which stops the loop. Empty directives such as those in
  // ";;" are dropped.
  while (start <= policy.size()) {
    const std::size_t semicolon = policy.find(';', start);
    const std::size_t end = semicolon == std::string_view::npos ? policy.size() : semicolon;
    const std::vector<std::string_view> words = words_of(policy.substr(start, end - start));
    start = end + 1;
    if (words.empty()) {
      continue;
    }
    if (!result.empty()) {
      result += "; ";
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) {
        result += ' ';
      }
      result += words[i];
    }
    // The first word is matched case-sensitively, so a directive written "Script-Src" gets no
    // hashes.
    const bool script = words.front() == "script-src";
    const bool style = words.front() == "style-src";
    for (const CspHashSource& hash : hashes) {
      if ((script && hash.kind == CspHashKind::Script) || (style && hash.kind == CspHashKind::Style)) {
        result += ' ';
        result += hash.source;
      }
    }
  }
  return result;
}

}  // namespace quorvel::context
