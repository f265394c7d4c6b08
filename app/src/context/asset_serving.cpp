/*
 * Serves page requests from the embedded assets. The request path is stripped, percent-decoded and
 * turned into lookup keys, which are tried in a fixed order ending in index.html. The first hit is
 * typed by content_type_for. HTML hits get a Content-Security-Policy header built from the base
 * policy plus that asset's hashes.
 */
#include "context/asset_serving.h"

#include <optional>

#include "context/content_type.h"
#include "context/csp_policy.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "util/quoted.h"
#include "util/utf8.h"

namespace quorvel::context {
namespace {

// -1 marks a non-hex character, which percent_decode treats as no escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, "a%2Fb" becomes "a/b", while "%G1" and a trailing "%4" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The requested path: without query, fragment, one trailing "/" and one
// leading "/", percent-decoded; the empty path is "index.html".
std::string requested_path_of(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  // Decoding can yield invalid UTF-8, so the text is made valid before it becomes a key.
  std::string decoded = util::to_utf8_lossy(percent_decode(path));
  if (decoded.empty()) {
    return "index.html";
  }
  if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  return decoded;
}

// "/" and then the path's parts joined with "/"; "\" separates parts too.
std::string key_of(std::string_view path) {
  std::string key = "/";
  key += path;
  for (char& c : key) {
    if (c == '\\') {
      c = '/';
    }
  }
  return key;
}

}  // namespace

AssetResponse serve_asset(const ApplicationContext& context, std::string_view request_path) {
  const std::string path = requested_path_of(request_path);
  // For "/settings/" the path is "settings" and the keys are "/settings", "/settings.html",
  // "/settings/index.html", then "/index.html". The last key makes any unknown path answer with
  // index.html and status 200.
  const std::string candidates[] = {key_of(path), key_of(path + ".html"), key_of(path + "/index.html"),
                                    key_of("index.html")};
  for (const std::string& key : candidates) {
    std::optional<std::string> bytes = context.assets.get(key);
    if (!bytes) {
      logging::debug(logging::targets::kContext, "Asset {} not found", util::quoted(key));
      continue;
    }
    AssetResponse response;
    // Typed by the requested path, not by the key found, so "settings" served from settings.html
    // is still sniffed as HTML.
    response.content_type = content_type_for(path, *bytes);
    response.body = std::move(*bytes);
    if (key.ends_with(".html")) {
      response.headers.emplace_back(
          "Content-Security-Policy",
          policy_with_hashes(context.config.content_security_policy, context.assets.policy_hashes(key)));
    }
    return response;
  }
  logging::error(logging::targets::kContext, "Cannot serve {}: the page assets hold no index.html",
                 util::quoted(request_path));
  return AssetResponse{.status = 404, .content_type = "text/plain", .body = {}, .headers = {}};
}

}  // namespace quorvel::context
