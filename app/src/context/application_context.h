#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/access_control.h"
#include "context/embedded_assets.h"
#include "context/semantic_version.h"

// "Context" as web-view shells name what the build fixes for them: the
// package, windows, embedded page, its policy and the resolved access table.
namespace quorvel::context {

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A window the shell creates at start-up. Every setting not named here is the
// shell's default: visible and focused when created, framed, resizable, with a
// taskbar button, not on top, scripts on, zoom keys off.
struct WindowDefinition {
  std::string label;
  std::string url;  // a path among the application's own assets, not a URL
  std::string title;
  double width = 0;  // logical pixels of the content area
  double height = 0;
  bool center = false;
};

struct ContextConfig {
  std::string product_name;
  std::string version;  // the text; PackageInfo holds it parsed
  std::string identifier;
  WindowDefinition main_window;  // the only window
  std::string content_security_policy;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // row by row, red, green, blue, alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything the web-view shell needs to start, fixed when the program is
// built. Read-only once built.
struct ApplicationContext {
  ContextConfig config;
  PackageInfo package_info;
  WindowIcon default_window_icon;
  PageAccessControl access_control;
  EmbeddedAssetSource assets;
  std::array<std::string_view, 3> page_api_scripts;  // run in this order before the page's own scripts
};

// Builds the context around the asset source. Reads no file, setting or
// environment variable.
ApplicationContext build_generated_context(EmbeddedAssetSource assets);

// Builds the context into `place` and returns it; start-up calls this once on
// the thread that exists only to build the context.
std::optional<ApplicationContext>& build_generated_context_thunk(EmbeddedAssetSource assets,
                                                                 std::optional<ApplicationContext>& place);

}  // namespace quorvel::context
