#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/application_context.h"

namespace quorvel::context {

struct AssetResponse {
  int status = 200;  // 404 only when not even "index.html" can be served
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request to the application's own origin from the context's
// assets. `request_path` is the path of the request URL, possibly followed by
// a query and a fragment ("/", "/settings/", "/index.html?tab=1#top"). An
// unknown path falls back to "index.html"; HTML responses carry the context's
// policy, with the assets' hash sources added, as "Content-Security-Policy".
// Safe to call from several threads at once.
AssetResponse serve_asset(const ApplicationContext& context, std::string_view request_path);

}  // namespace quorvel::context
