/*
 * Turns permission identifiers into command tables and checks each page call against them. A fixed
 * catalogue of command families lists each family's commands, and a prefix of those commands forms
 * its default set. resolve expands a Capability's permissions in order into full names of the form
 * "plugin:{family}|{command}". Each name goes into an allowed map, with the windows that may call
 * it, or into a denied set. authorize then routes or refuses each call using those tables, the
 * calling window's label and the origin that origin_of derives from the page URL.
 */
#include "shell/access_control.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorvel::shell {
namespace {

using Names = std::string_view;

// Each family lists the commands of its default set first.

constexpr std::array<Names, 15> kAppCommands = {"version",
                                                "name",
                                                "identifier",
                                                "bundle_type",
                                                "shell_version",
                                                "register_listener",
                                                "remove_listener",
                                                "supports_multiple_windows",
                                                "show",
                                                "hide",
                                                "default_window_icon",
                                                "set_theme",
                                                "set_dock_visibility",
                                                "fetch_data_store_identifiers",
                                                "remove_data_store"};
// The first eight, "version" through "supports_multiple_windows", make up core:app:default;
// "show", "hide" and the rest need their own allow permission. first(8) counts positions, so
// reordering the array changes the default set.
constexpr std::span<const Names> kAppDefault = std::span(kAppCommands).first(8);

// Families without a separate default span are listed twice in kCatalogue, so their default set is
// the whole array.
constexpr std::array<Names, 4> kEventCommands = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<Names, 5> kImageCommands = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::array<Names, 22> kMenuCommands = {"new",
                                                 "append",
                                                 "prepend",
                                                 "insert",
                                                 "remove",
                                                 "remove_at",
                                                 "items",
                                                 "get",
                                                 "popup",
                                                 "create_default",
                                                 "set_as_app_menu",
                                                 "set_as_window_menu",
                                                 "set_as_window_list_menu",
                                                 "set_as_help_menu",
                                                 "text",
                                                 "set_text",
                                                 "is_enabled",
                                                 "set_enabled",
                                                 "set_accelerator",
                                                 "is_checked",
                                                 "set_checked",
                                                 "set_icon"};

// Permissions name these in kebab form, for example "core:path:allow-resolve-directory", while the
// command names keep the underscores.
constexpr std::array<Names, 8> kPathCommands = {"resolve_directory", "resolve", "normalize", "join",
                                                "dirname",           "extname", "basename",  "is_absolute"};

constexpr std::array<Names, 1> kResourcesCommands = {"close"};

constexpr std::array<Names, 12> kTrayCommands = {"new",
                                                 "get_by_id",
                                                 "remove_by_id",
                                                 "set_icon",
                                                 "set_menu",
                                                 "set_tooltip",
                                                 "set_title",
                                                 "set_visible",
                                                 "set_temp_dir_path",
                                                 "set_icon_as_template",
                                                 "set_show_menu_on_left_click",
                                                 "rect"};

constexpr std::array<Names, 18> kWebviewCommands = {"get_all_webviews",
                                                    "webview_position",
                                                    "webview_size",
                                                    "internal_toggle_devtools",
                                                    "create_webview",
                                                    "create_webview_window",
                                                    "webview_close",
                                                    "webview_show",
                                                    "webview_hide",
                                                    "set_webview_size",
                                                    "set_webview_position",
                                                    "set_webview_focus",
                                                    "set_webview_zoom",
                                                    "set_webview_background_color",
                                                    "set_webview_auto_resize",
                                                    "reparent",
                                                    "print",
                                                    "clear_all_browsing_data"};
// The first four, ending at "internal_toggle_devtools", are the default set.
constexpr std::span<const Names> kWebviewDefault = std::span(kWebviewCommands).first(4);

// The read-only queries and the internal maximize toggle: the default set.
constexpr std::array<Names, 78> kWindowCommands = {"get_all_windows",
                                                   "scale_factor",
                                                   "inner_position",
                                                   "outer_position",
                                                   "inner_size",
                                                   "outer_size",
                                                   "is_fullscreen",
                                                   "is_minimized",
                                                   "is_maximized",
                                                   "is_focused",
                                                   "is_decorated",
                                                   "is_resizable",
                                                   "is_maximizable",
                                                   "is_minimizable",
                                                   "is_closable",
                                                   "is_visible",
                                                   "is_enabled",
                                                   "is_always_on_top",
                                                   "is_always_on_bottom",
                                                   "is_visible_on_all_workspaces",
                                                   "title",
                                                   "current_monitor",
                                                   "primary_monitor",
                                                   "monitor_from_point",
                                                   "available_monitors",
                                                   "cursor_position",
                                                   "theme",
                                                   "internal_toggle_maximize",
                                                   "show",
                                                   "hide",
                                                   "close",
                                                   "set_focus",
                                                   "center",
                                                   "set_title",
                                                   "create",
                                                   "destroy",
                                                   "maximize",
                                                   "unmaximize",
                                                   "minimize",
                                                   "unminimize",
                                                   "toggle_maximize",
                                                   "request_user_attention",
                                                   "set_resizable",
                                                   "set_maximizable",
                                                   "set_minimizable",
                                                   "set_closable",
                                                   "set_enabled",
                                                   "set_focusable",
                                                   "set_size",
                                                   "set_min_size",
                                                   "set_max_size",
                                                   "set_size_constraints",
                                                   "set_position",
                                                   "set_fullscreen",
                                                   "set_simple_fullscreen",
                                                   "set_decorations",
                                                   "set_shadow",
                                                   "set_effects",
                                                   "set_always_on_top",
                                                   "set_always_on_bottom",
                                                   "set_visible_on_all_workspaces",
                                                   "set_content_protected",
                                                   "set_skip_taskbar",
                                                   "set_cursor_grab",
                                                   "set_cursor_visible",
                                                   "set_cursor_icon",
                                                   "set_cursor_position",
                                                   "set_ignore_cursor_events",
                                                   "start_dragging",
                                                   "start_resize_dragging",
                                                   "set_progress_bar",
                                                   "set_badge_count",
                                                   "set_badge_label",
                                                   "set_overlay_icon",
                                                   "set_icon",
                                                   "set_title_bar_style",
                                                   "set_theme",
                                                   "set_background_color"};
// The 28th entry is "internal_toggle_maximize", so the default set is every query above plus that
// toggle, and no "set_" command.
constexpr std::span<const Names> kWindowDefault = std::span(kWindowCommands).first(28);

constexpr std::array<Names, 16> kNotificationCommands = {"is_permission_granted",
                                                         "request_permission",
                                                         "notify",
                                                         "register_action_types",
                                                         "register_listener",
                                                         "cancel",
                                                         "get_pending",
                                                         "remove_active",
                                                         "get_active",
                                                         "check_permissions",
                                                         "show",
                                                         "batch",
                                                         "list_channels",
                                                         "delete_channel",
                                                         "create_channel",
                                                         "permission_state"};

constexpr std::array<Names, 5> kShellCommands = {"open", "execute", "spawn", "stdin_write", "kill"};
// Only "open" is in shell:default; "execute", "spawn", "stdin_write" and "kill" each need their
// own allow permission.
constexpr std::span<const Names> kShellDefault = std::span(kShellCommands).first(1);

// Order matters: expand tries families in this order and stops at the first one whose prefix fits
// and whose rest names a default or command. The core flag decides both the prefix and whether
// "core:default" includes the family, so notification and shell are left out of it. Names shared
// across families, such as "new" and "set_icon", stay distinct because the family name is part of
// each command name.
constexpr std::array<CommandFamily, 11> kCatalogue = {{
    {"app", true, kAppCommands, kAppDefault},
    {"event", true, kEventCommands, kEventCommands},
    {"image", true, kImageCommands, kImageCommands},
    {"menu", true, kMenuCommands, kMenuCommands},
    {"path", true, kPathCommands, kPathCommands},
    {"resources", true, kResourcesCommands, kResourcesCommands},
    {"tray", true, kTrayCommands, kTrayCommands},
    {"webview", true, kWebviewCommands, kWebviewDefault},
    {"window", true, kWindowCommands, kWindowDefault},
    {"notification", false, kNotificationCommands, kNotificationCommands},
    {"shell", false, kShellCommands, kShellDefault},
}};

// For example, window gives "core:window:" and shell gives "shell:".
std::string permission_prefix(const CommandFamily& family) {
  return family.core ? fmt::format("core:{}:", family.name) : fmt::format("{}:", family.name);
}

// Maps "set_focus" to "set-focus", the form used after "allow-" or "deny-" in a permission
// identifier.
std::string kebab(std::string_view command) {
  std::string text(command);
  std::ranges::replace(text, '_', '-');
  return text;
}

// For example, window with "set_focus" gives "plugin:window|set_focus". The core flag does not
// appear in the name, so the tables key on family and command only.
std::string command_name(const CommandFamily& family, std::string_view command) {
  return fmt::format("{}{}|{}", kShellCommandPrefix, family.name, command);
}

// The commands one permission identifier names, and whether it allows them.
struct PermissionEffect {
  // Default sets always allow; only a matching "deny-" identifier clears this.
  bool allow = true;
  std::vector<std::string> commands;
};

// Maps one identifier to the commands it names. "core:default" gathers the default set of every
// core family. Any other identifier is tried against each family's prefix, and the rest after the
// prefix must be "default" or "allow-"/"deny-" followed by a kebab command. For example,
// "core:window:allow-set-focus" has prefix "core:window:" and rest "allow-set-focus", which yields
// allow with "plugin:window|set_focus". If a prefix fits but the rest matches nothing, the loop
// moves on to later families, and only when none match is it an error.
std::expected<PermissionEffect, std::string> expand(std::span<const CommandFamily> catalogue,
                                                    std::string_view permission) {
  PermissionEffect effect;
  // This needs its own branch because no family's prefix fits it: every core prefix has the form
  // "core:{name}:".
  if (permission == "core:default") {
    for (const auto& family : catalogue) {
      if (family.core) {
        for (const auto command : family.default_set) {
          effect.commands.push_back(command_name(family, command));
        }
      }
    }
    return effect;
  }
  for (const auto& family : catalogue) {
    const auto prefix = permission_prefix(family);
    if (!permission.starts_with(prefix)) {
      continue;
    }
    const auto rest = permission.substr(prefix.size());
    // For example, "notification:default" yields all sixteen notification commands.
    if (rest == "default") {
      for (const auto command : family.default_set) {
        effect.commands.push_back(command_name(family, command));
      }
      return effect;
    }
    for (const auto command : family.commands) {
      // Only an exact match counts, so "allow-set_focus" or "allow-Set-Focus" finds nothing.
      if (rest == "allow-" + kebab(command) || rest == "deny-" + kebab(command)) {
        effect.allow = rest.starts_with("allow-");
        effect.commands.push_back(command_name(family, command));
        return effect;
      }
    }
  }
  // For example, "Permission core:window:allow-fly not found".
  return std::unexpected(fmt::format("Permission {} not found", permission));
}

}  // namespace

// A view of the static array, valid for the whole program.
std::span<const CommandFamily> permission_catalogue() { return kCatalogue; }

// Window allows for show, hide, close, set_focus, center and set_title add to core:default,
// because none of those commands is in the window default set. "notification:default" brings in
// the whole notification family, and "shell:allow-open" brings in only plugin:shell|open.
Capability program_capability() {
  return {
      .windows = {"main", "settings"},
      .permissions = {"core:default", "core:window:allow-show", "core:window:allow-hide", "core:window:allow-close",
                      "core:window:allow-set-focus", "core:window:allow-center", "core:window:allow-set-title",
                      "notification:default", "shell:allow-open"},
  };
}

// Every command from this capability gets the same grant, built from the capability's windows. A
// command named by more than one permission keeps a single grant, because equal grants are
// skipped. A deny-expanded command goes only into denied_, but an allow entry for the same name
// from another permission stays, so a name can be in both tables.
std::expected<AccessControl, std::string> AccessControl::resolve(std::span<const CommandFamily> catalogue,
                                                                 const Capability& capability) {
  AccessControl control;
  // Built once and compared with the defaulted operator==, so two capabilities listing the same
  // windows in the same order produce equal grants.
  const CommandGrant grant{capability.windows};
  for (const auto& permission : capability.permissions) {
    auto effect = expand(catalogue, permission);
    // The first unknown identifier fails the whole resolve, and no partial table is returned.
    if (!effect) {
      return std::unexpected(effect.error());
    }
    for (auto& command : effect->commands) {
      if (!effect->allow) {
        control.denied_.insert(std::move(command));
        continue;
      }
      // operator[] creates an empty grant list for a command not seen before. The name is moved
      // once, on either branch.
      auto& grants = control.allowed_[std::move(command)];
      if (std::ranges::find(grants, grant) == grants.end()) {
        grants.push_back(grant);
      }
    }
  }
  return control;
}

std::expected<CommandRoute, std::string> AccessControl::authorize(std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view origin) const {
  // Every refusal has the same text, so the caller gets no hint of which check failed.
  const auto refused = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", command)); };
  // This is an exact string comparison, so the origin must already be in origin_of's lower-cased
  // form.
  const bool local = origin == kAppOrigin;
  if (!command.starts_with(kShellCommandPrefix)) {
    if (!local) {
      return refused();
    }
    return CommandRoute::ProgramHandler;
  }
  // Denied is checked before allowed, so a deny wins over any allow for the same name, whatever
  // the order of the permissions.
  if (!local || denied_.contains(command)) {
    return refused();
  }
  const auto found = allowed_.find(command);
  if (found == allowed_.end()) {
    return refused();
  }
  // Labels are compared exactly and case-sensitively; any one grant that lists the label is
  // enough.
  const bool granted = std::ranges::any_of(found->second, [&](const CommandGrant& grant) {
    return std::ranges::find(grant.windows, window_label) != grant.windows.end();
  });
  if (!granted) {
    return refused();
  }
  return CommandRoute::ShellCommand;
}

// Fails only if a permission in program_capability() is missing from the catalogue.
std::expected<AccessControl, std::string> program_access_control() {
  return AccessControl::resolve(permission_catalogue(), program_capability());
}

std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return "null";
  }
  auto authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' ends the user information, so "a@b@host" keeps "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) {
    return "null";
  }
  std::string origin = fmt::format("{}://{}", url.substr(0, scheme_end), authority);
  // ASCII-only lower-casing that does not depend on the locale. Digits and ':' are unchanged, and
  // a port is kept even when it is the scheme's default.
  std::ranges::transform(origin, origin.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return origin;
}

}  // namespace quorvel::shell
