#pragma once

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// The app's own pages are served from this origin; it is the only one that
// counts as local.
inline constexpr std::string_view kAppOrigin = "quorvel://localhost";

// Commands the bridge marks with this prefix belong to the shell and its
// plugins and pass only when the capability grants them.
inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// One family of shell commands, published as "plugin:{name}|{command}". Every
// command has an allow and a deny permission; the default set is a permission
// of its own. Core families' permissions are named "core:{name}:...", plugin
// families' "{name}:...".
struct CommandFamily {
  std::string_view name;
  bool core;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
};

// Every family the shell publishes, core families first.
std::span<const CommandFamily> permission_catalogue();

// What a program grants its pages: windows by label, then permissions by
// identifier ("core:default" bundles the core families' default sets). Every
// grant is for the app's own pages only; a remote page is granted nothing.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// The program's capability: windows "main" and "settings", local pages only.
// Its permissions are those the page was built against, in the catalogue of
// the shell it was written for, so they grant over a hundred commands; this
// shell runs nine of them and answers the rest "Command {} is not supported".
Capability program_capability();

// Who may call one allowed command: window labels, matched exactly.
struct CommandGrant {
  std::vector<std::string> windows;
  bool operator==(const CommandGrant&) const = default;
};

enum class CommandRoute {
  ProgramHandler,  // the program's own command
  ShellCommand,    // a granted shell or plugin command
};

// The resolved allowed and denied command tables, fixed for the process.
class AccessControl {
 public:
  // Fails with the identifier of a permission the catalogue does not know.
  static std::expected<AccessControl, std::string> resolve(std::span<const CommandFamily> catalogue,
                                                           const Capability& capability);

  // Where a page's call goes, or the refusal text the page receives. The
  // program's own commands are accepted from the app's origin only.
  std::expected<CommandRoute, std::string> authorize(std::string_view command, std::string_view window_label,
                                                     std::string_view origin) const;

  const std::map<std::string, std::vector<CommandGrant>, std::less<>>& allowed() const { return allowed_; }
  const std::set<std::string, std::less<>>& denied() const { return denied_; }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
  std::set<std::string, std::less<>> denied_;
};

// The program's table: the catalogue resolved against program_capability().
std::expected<AccessControl, std::string> program_access_control();

// "scheme://host[:port]" of an absolute URL, lower-cased scheme and host;
// "null" (an opaque origin) for anything without an authority, such as data:.
std::string origin_of(std::string_view url);

}  // namespace quorvel::shell
