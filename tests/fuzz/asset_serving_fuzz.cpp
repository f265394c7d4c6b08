// The page origin's request paths, any bytes: every answer is one of the
// embedded page files, whole, and only an HTML file carries the policy.
#include <set>
#include <string>

#include "context/application_context.h"
#include "context/asset_serving.h"
#include "context/embedded_asset_data.h"
#include "fuzz_input.h"

namespace {

using quorvel::fuzzing::check;
namespace context = quorvel::context;

// Built once per process; it keeps each embedded file's decompressed contents, not its name, split
// into HTML and non-HTML sets, so a response body can be matched whole by a set lookup.
struct Page {
  context::ApplicationContext context = context::build_generated_context(context::embedded_asset_source());
  std::set<std::string> files;
  std::set<std::string> html_files;

  Page() {
    for (const auto& asset : context.assets.iter()) {
      auto bytes = context.assets.get(asset.key);
      check(bytes.has_value(), "every embedded file decompresses");
      (asset.key.ends_with(".html") ? html_files : files).insert(*bytes);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the context is built and every file decompressed only on the first input rather
  // than on each one.
  static const Page page;
  const auto response = context::serve_asset(page.context, quorvel::fuzzing::input_text(data, size));
  check(response.status == 200, "the page always has index.html to fall back on");
  check(!response.content_type.empty(), "every answer has a content type");
  const bool html = page.html_files.contains(response.body);
  check(html || page.files.contains(response.body), "the body is one embedded file, whole");
  bool policy = false;
  // Any one non-empty Content-Security-Policy header sets the flag, so header order and repeated
  // headers do not change the verdict.
  for (const auto& [name, value] : response.headers) {
    policy = policy || (name == "Content-Security-Policy" && !value.empty());
  }
  check(policy == html, "HTML, and only HTML, carries the policy");
  return 0;
}
