/*
 * Assembles the fixed start-up context from constants: the single main window, the product
 * identity, the base content security policy, the embedded icon, the resolved access table and the
 * page API scripts. Only the asset source comes from the caller.
 */
#include "context/application_context.h"

#include <utility>

#include "context/app_version.h"
#include "context/default_window_icon.h"
#include "context/page_api_scripts.h"

namespace quorvel::context {
namespace {

constexpr std::string_view product_name = "Quorvel";
constexpr std::string_view identifier = "dev.quorvel.app";
// Base policy only: serve_asset appends hash sources to script-src and style-src for each HTML
// page.
constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
    "connect-src 'self'";

// A built-in version that does not parse is a defect of the build: caught here.
static_assert(parse_semantic_version(app_version).has_value());

}  // namespace

ApplicationContext build_generated_context(EmbeddedAssetSource assets) {
  // Made on its own: nested in the designated initialiser below, GCC 12's
  // optimiser takes its strings for uninitialised (-Wmaybe-uninitialized).
  WindowDefinition main_window{
      .label = "main", .url = "index.html", .title = "Quorvel", .width = 480, .height = 640, .center = true};
  ContextConfig config{
      .product_name = std::string(product_name),
      .version = std::string(app_version),
      .identifier = std::string(identifier),
      .main_window = std::move(main_window),
      .content_security_policy = std::string(content_security_policy),
  };
  PackageInfo package_info{
      .name = std::string(product_name),
      .version = *parse_semantic_version(app_version),
      .authors = "you",
      .description = "Quorvel - AI agent completion & permission sound notifications",
      .package_name = "belvik",
  };
  return ApplicationContext{
      .config = std::move(config),
      .package_info = std::move(package_info),
      .default_window_icon = {.rgba = default_window_icon_rgba,
                              .width = default_window_icon_size,
                              .height = default_window_icon_size},
      .access_control = shell::program_access_control(),
      .assets = assets,
      .page_api_scripts = page_api_scripts(),
  };
}

std::optional<ApplicationContext>& build_generated_context_thunk(EmbeddedAssetSource assets,
                                                                 std::optional<ApplicationContext>& place) {
  // emplace replaces any context already held in `place`, and the returned reference is the
  // caller's own optional.
  place.emplace(build_generated_context(assets));
  return place;
}

}  // namespace quorvel::context
