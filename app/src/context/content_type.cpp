#include "context/content_type.h"

#include <array>
#include <utility>

namespace quorvel::context {
namespace {

constexpr std::string_view html = "text/html";

// The text after the last "."; a path without one counts whole.
std::string_view extension_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

std::string_view type_by_extension(std::string_view extension) {
  // "svg" is not here: only a name that ends in ".svg" is SVG (below).
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& [known, type] : types) {
    if (known == extension) {
      return type;
    }
  }
  return html;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The HTML signatures of the WHATWG MIME sniffing standard: after leading
// white space, one of these tags (any letter case) ended by a blank or ">".
bool looks_like_html(std::string_view bytes) {
  static constexpr std::array<std::string_view, 17> tags{
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  const std::size_t start = bytes.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos) {
    return false;
  }
  const std::string_view rest = bytes.substr(start);
  for (const std::string_view tag : tags) {
    if (rest.size() <= tag.size()) {
      continue;
    }
    bool matches = true;
    for (std::size_t i = 0; i < tag.size() && matches; ++i) {
      matches = ascii_upper(rest[i]) == tag[i];
    }
    const char end = rest[tag.size()];
    if (matches && (end == ' ' || end == '>')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view content_type_for(std::string_view requested_path, std::string_view bytes) {
  // Only a name that ends in ".svg" skips sniffing: "/svg" has no extension,
  // and an SVG file must not turn into HTML because it opens with a tag.
  if (requested_path.ends_with(".svg")) {
    return "image/svg+xml";
  }
  if (looks_like_html(bytes)) {
    return html;
  }
  return type_by_extension(extension_of(requested_path));
}

}  // namespace quorvel::context
