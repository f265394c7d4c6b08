/*
 * Turns a path's last component into UTF-8 text pieces and applies a detector's filter by
 * comparing their lower-cased forms against an extension list and a list of name words.
 */
#include "detection/common/file_name.h"

#include "detection/common/text_match.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

std::optional<std::string> as_text(const std::filesystem::path& part) {
  std::string bytes = part.string();
  // Bytes that are not valid UTF-8 give no text rather than a lossy one.
  if (!util::is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  return bytes;
}

// Text that could not be had is compared as empty.
std::string lower_or_empty(const std::optional<std::string>& text) { return text ? util::to_lower(*text) : ""; }

}  // namespace

std::optional<std::string> file_name_text(const std::filesystem::path& path) { return as_text(path.filename()); }

std::optional<std::string> file_stem_text(const std::filesystem::path& path) { return as_text(path.stem()); }

std::optional<std::string> file_extension_text(const std::filesystem::path& path) {
  if (!path.has_extension()) {
    return std::nullopt;
  }
  auto extension = as_text(path.extension());
  if (extension) {
    // has_extension guarantees that extension() starts with its dot, so ".jsonl" becomes "jsonl"
    // and "log." gives "".
    extension->erase(0, 1);  // the dot
  }
  return extension;
}

bool passes_file_filter(const std::filesystem::path& path, std::span<const std::string_view> extensions,
                        std::span<const std::string_view> name_words) {
  // Either test suffices: "Report.JSONL" is compared as extension "jsonl" and name "report.jsonl".
  return is_one_of(lower_or_empty(file_extension_text(path)), extensions) ||
         contains_any(lower_or_empty(file_name_text(path)), name_words);
}

}  // namespace quorvel::detection
