/*
 * Implements the platform-neutral half of the shell: it keeps the set of known window labels, each
 * window's event subscriptions and close handlers, and routes page bridge messages, while every
 * platform action goes through the `_impl` hooks. A page message is parsed once, authorized, then
 * sent either to the built-in commands table or to the program's command handler. `emit` checks
 * the payload and then hops to the main thread, where `deliver` runs a script only in windows that
 * listen to that event. The platform side must call `window_created` before any request for a
 * label, `page_replaced` on navigation and `window_destroyed` at the end.
 */
#include "shell/shell_base.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "logging/targets.h"

namespace quorvel::shell {
namespace {

// Returned by `request` and `set_window_event_handler` for labels that `window_created` never
// registered or `window_destroyed` already removed.
constexpr std::string_view kWindowNotFound = "window not found";
// JSON text answered by commands that have no result value.
constexpr std::string_view kNull = "null";

// A shell command's result, written once as the JSON text the page receives.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The part after "plugin:{family}|", as error texts name the command.
std::string_view short_name(std::string_view command) {
  // "plugin:shell|open" gives "open"; a name without a bar comes back whole.
  const auto bar = command.find('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

// Example: key "path", command "plugin:shell|open", reason "expected a string, found number" gives
// "invalid args `path` for command `open`: expected a string, found number".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, short_name(command), reason);
}

const Json* find_arg(const Json& args, std::string_view key) {
  // A non-object argument value such as an array has no keys, so every lookup in it reports the
  // key as missing.
  if (!args.is_object()) {
    return nullptr;
  }
  const auto found = args.find(std::string(key));
  // An explicit null counts as absent, so {"body": null} behaves like an object without "body".
  return found == args.end() || found->is_null() ? nullptr : &*found;
}

// The argument, or the page's error text when it is missing or of another kind.
std::expected<const Json*, std::string> required(const Json& args, std::string_view key, std::string_view command,
                                                 bool (Json::*is_kind)() const noexcept, std::string_view kind) {
  const auto* value = find_arg(args, key);
  if (value == nullptr) {
    return std::unexpected(
        invalid_args(key, command, fmt::format("command {} missing required key {}", short_name(command), key)));
  }
  // `is_kind` is a json member predicate such as `is_string`; `type_name` gives json's own kind
  // word for the error text.
  if (!(value->*is_kind)()) {
    return std::unexpected(invalid_args(key, command, fmt::format("expected {}, found {}", kind, value->type_name())));
  }
  return value;
}

template <typename T>
std::expected<T, std::string> required_value(const Json& args, std::string_view key, std::string_view command,
                                             bool (Json::*is_kind)() const noexcept, std::string_view kind) {
  const auto value = required(args, key, command, is_kind, kind);
  if (!value) {
    return std::unexpected(value.error());
  }
  // The kind check above guarantees that this conversion matches the stored type.
  return (*value)->get<T>();
}

std::expected<std::string, std::string> required_string(const Json& args, std::string_view key,
                                                        std::string_view command) {
  return required_value<std::string>(args, key, command, &Json::is_string, "a string");
}

std::expected<std::uint64_t, std::string> required_id(const Json& args, std::string_view key,
                                                      std::string_view command) {
  // Only unsigned numbers pass: a page id of -1 is stored as a signed integer and is refused with
  // "expected a handler id, found number".
  return required_value<std::uint64_t>(args, key, command, &Json::is_number_unsigned, "a handler id");
}

// The page's "open" is limited to addresses a browser, mail or phone program
// handles; paths and other schemes could start arbitrary handlers.
bool may_open(std::string_view uri) {
  const auto colon = uri.find(':');
  // No colon means a bare word or a relative path, and neither is opened.
  if (colon == std::string_view::npos) {
    return false;
  }
  std::string scheme(uri.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};
  return std::ranges::find(kSchemes, scheme) != kSchemes.end();
}

}  // namespace

// For /usr/bin/quorvel this checks /usr/share/quorvel and otherwise falls back to /usr/bin. The
// error_code overload turns a failed check into the fallback instead of an exception.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  auto installed = folder.parent_path() / "share" / "quorvel";
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) {
    return installed;
  }
  return folder;
}

ShellBase::ShellBase(ShellConfig config) : config_(std::move(config)) {}

void ShellBase::emit(std::string_view event, std::string_view payload_json) {
  // The bridge parses the payload: text it could not parse never goes out.
  // Checked without building the value, and passed on as it was written.
  if (!Json::accept(payload_json)) {
    logging::error(logging::targets::kShell, "event {} not emitted: the payload is not JSON", event);
    return;
  }
  // The views are copied into owned strings because the caller's text may be gone by the time the
  // main thread runs the lambda.
  run_on_main_thread_impl([this, name = std::string(event), text = std::string(payload_json)] { deliver(name, text); });
}

void ShellBase::deliver(const std::string& event, const std::string& payload_json) {
  // Both go in as string literals: the bridge parses the payload itself.
  const auto script = fmt::format("window.__QUORVEL__ && window.__QUORVEL__.__deliver({}, {});", json_text(event),
                                  json_text(payload_json));
  // The script runs at most once per window, however many of that window's handlers subscribed to
  // the event.
  for (const auto& [label, subscriptions] : subscriptions_) {
    if (std::ranges::any_of(subscriptions, [&](const auto& entry) { return entry.second == event; })) {
      evaluate_script_impl(label, script);
    }
  }
}

std::expected<void, std::string> ShellBase::request(std::string_view label, WindowRequest request) {
  // The label is checked here so the platform hook only ever sees windows it created.
  if (!windows_.contains(label)) {
    return std::unexpected(std::string(kWindowNotFound));
  }
  return window_request_impl(label, request);
}

std::expected<void, std::string> ShellBase::show_window(std::string_view label) {
  return request(label, WindowRequest::Show);
}
std::expected<void, std::string> ShellBase::hide_window(std::string_view label) {
  return request(label, WindowRequest::Hide);
}
std::expected<void, std::string> ShellBase::unminimize_window(std::string_view label) {
  return request(label, WindowRequest::Unminimize);
}
std::expected<void, std::string> ShellBase::focus_window(std::string_view label) {
  return request(label, WindowRequest::Focus);
}

std::expected<void, std::string> ShellBase::set_window_event_handler(std::string_view label,
                                                                     WindowEventHandler handler) {
  if (!windows_.contains(label)) {
    return std::unexpected(std::string(kWindowNotFound));
  }
  // A later call replaces the earlier handler of the same window.
  window_event_handlers_.insert_or_assign(std::string(label), std::move(handler));
  return {};
}

std::expected<void, std::string> ShellBase::minimize_window(std::string_view label) {
  return request(label, WindowRequest::Minimize);
}

std::expected<void, std::string> ShellBase::build_tray(TrayDefinition tray) { return build_tray_impl(std::move(tray)); }

bool ShellBase::tray_icon_shown() const { return tray_icon_shown_impl(); }

std::optional<RgbaImage> ShellBase::default_window_icon() const {
  // Empty pixel data means no icon was configured.
  if (config_.default_window_icon.rgba.empty()) {
    return std::nullopt;
  }
  return config_.default_window_icon;
}

std::optional<std::filesystem::path> ShellBase::resource_dir() const {
  const auto executable = executable_path_impl();
  // When the executable's path cannot be found, there is no resource folder to derive.
  if (!executable) {
    return std::nullopt;
  }
  return resource_dir_for(*executable);
}

void ShellBase::exit(int code) {
  // Quitting is posted to the main thread, which lets `exit` be called from any thread.
  run_on_main_thread_impl([this, code] { quit_impl(code); });
}

void ShellBase::window_created(std::string_view label) { windows_.emplace(label); }

// A new page brings its own handler ids, so the old page's subscriptions are dropped.
void ShellBase::page_replaced(std::string_view label) {
  if (const auto found = subscriptions_.find(label); found != subscriptions_.end()) {
    subscriptions_.erase(found);
  }
}

bool ShellBase::close_requested(std::string_view label) {
  const auto found = window_event_handlers_.find(label);
  if (found == window_event_handlers_.end()) {
    // With no handler registered, the close goes ahead.
    return true;
  }
  // A copy: the handler may replace itself.
  const auto handler = found->second;
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  handler(*this, label, event);
  // True lets the window close; the handler vetoes by calling `prevent_close`.
  return !event.close_prevented();
}

void ShellBase::window_destroyed(std::string_view label) {
  // After this, requests and handler changes for the label answer "window not found".
  page_replaced(label);
  if (const auto found = window_event_handlers_.find(label); found != window_event_handlers_.end()) {
    window_event_handlers_.erase(found);
  }
  if (const auto found = windows_.find(label); found != windows_.end()) {
    windows_.erase(found);
  }
}

CommandResult ShellBase::handle_page_message(std::string_view label, std::string_view origin,
                                             std::string_view message_json) {
  // The call's one parse: the commands read their arguments from this value.
  const auto message = Json::parse(message_json, nullptr, false);
  // With exceptions turned off, bad text comes back as a discarded value instead of throwing.
  if (message.is_discarded()) {
    return std::unexpected("invalid bridge message: not JSON");
  }
  // The message must be an object whose "cmd" is a string.
  const auto* command = message.is_object() ? find_arg(message, "cmd") : nullptr;
  if (command == nullptr || !command->is_string()) {
    return std::unexpected("invalid bridge message: no command name");
  }
  const auto& name = command->get_ref<const std::string&>();
  // Missing or null args read as an empty object, so each command reports the exact key it lacks.
  static const Json kNoArgs = Json::object();
  const auto* args = find_arg(message, "args");
  const auto& arguments = args == nullptr ? kNoArgs : *args;

  // Access control decides from the command, the window and the page's origin; its refusal text
  // goes back to the page unchanged.
  const auto route = config_.access_control.authorize(name, label, origin);
  if (!route) {
    return std::unexpected(route.error());
  }
  if (*route == CommandRoute::ShellCommand) {
    return run_shell_command(label, name, arguments);
  }
  // A missing handler, or a handler that returns nullopt for the name, both end as "not found".
  auto result = config_.command_handler ? config_.command_handler(*this, name, arguments) : std::nullopt;
  if (!result) {
    return std::unexpected(fmt::format("Command {} not found", name));
  }
  return std::move(*result);
}

CommandResult ShellBase::run_shell_command(std::string_view label, std::string_view command, const Json& args) {
  // Built once on first use. The three app queries share `package_query`, which picks its answer
  // from the suffix.
  static const std::map<std::string_view, ShellCommand> kCommands = {
      {"plugin:event|listen", &ShellBase::listen},
      {"plugin:event|unlisten", &ShellBase::unlisten},
      {"plugin:app|name", &ShellBase::package_query},
      {"plugin:app|version", &ShellBase::package_query},
      {"plugin:app|identifier", &ShellBase::package_query},
      {"plugin:notification|is_permission_granted", &ShellBase::permission_granted},
      {"plugin:notification|request_permission", &ShellBase::request_permission},
      {"plugin:notification|notify", &ShellBase::notify},
      {"plugin:shell|open", &ShellBase::open},
  };
  const auto found = kCommands.find(command);
  if (found == kCommands.end()) {
    return std::unexpected(fmt::format("Command {} is not supported", command));
  }
  // Calls the chosen member function on this shell.
  return (this->*found->second)(label, command, args);
}

// The page names each of its handlers by a number of its own, and ends a
// subscription by that number.
CommandResult ShellBase::listen(std::string_view label, std::string_view command, const Json& args) {
  auto event = required_string(args, "event", command);
  if (!event) {
    return std::unexpected(event.error());
  }
  auto handler = required_id(args, "handler", command);
  if (!handler) {
    return std::unexpected(handler.error());
  }
  // The window's map is created on its first listen. Listening again with the same id replaces
  // that id's event. Id 7 answers with the JSON text "7".
  subscriptions_[std::string(label)].insert_or_assign(*handler, std::move(*event));
  return json_text(*handler);
}

CommandResult ShellBase::unlisten(std::string_view label, std::string_view command, const Json& args) {
  auto handler = required_id(args, "eventId", command);
  if (!handler) {
    return std::unexpected(handler.error());
  }
  // An unknown window or id still answers null, so repeating an unlisten is harmless.
  if (const auto found = subscriptions_.find(label); found != subscriptions_.end()) {
    found->second.erase(*handler);
  }
  return std::string(kNull);
}

CommandResult ShellBase::package_query(std::string_view, std::string_view command, const Json&) {
  const auto query = short_name(command);
  if (query == "name") {
    return json_text(config_.package.name);
  }
  if (query == "version") {
    return json_text(config_.package.version);
  }
  // Any other suffix reaching here is "identifier", as the command table allows no other.
  return json_text(config_.package.identifier);
}

// Desktop notifications need no permission on this platform.
CommandResult ShellBase::permission_granted(std::string_view, std::string_view, const Json&) { return "true"; }
CommandResult ShellBase::request_permission(std::string_view, std::string_view, const Json&) { return R"("granted")"; }

// The options are the notification's title, or an object with its title and
// an optional body.
CommandResult ShellBase::notify(std::string_view, std::string_view command, const Json& args) {
  const auto* options = find_arg(args, "options");
  if (options != nullptr && options->is_string()) {
    // A plain string is the title, and the body stays empty.
    send_notification_impl(options->get<std::string>(), "");
    return std::string(kNull);
  }
  // Anything else must be an object: {"options": 5} is refused with "expected a title or an
  // object, found number".
  const auto object = required(args, "options", command, &Json::is_object, "a title or an object");
  if (!object) {
    return std::unexpected(object.error());
  }
  auto title = required_string(**object, "title", command);
  if (!title) {
    return std::unexpected(title.error());
  }
  std::string body;
  // A body that is present but not a string is an error, not ignored.
  if (find_arg(**object, "body") != nullptr) {
    auto text = required_string(**object, "body", command);
    if (!text) {
      return std::unexpected(text.error());
    }
    body = std::move(*text);
  }
  send_notification_impl(*title, body);
  return std::string(kNull);
}

CommandResult ShellBase::open(std::string_view, std::string_view command, const Json& args) {
  auto path = required_string(args, "path", command);
  if (!path) {
    return std::unexpected(path.error());
  }
  // Any non-null "with" is refused, even one naming the default program.
  if (find_arg(args, "with") != nullptr) {
    return std::unexpected(invalid_args("with", command, "opening with a chosen program is not allowed"));
  }
  if (!may_open(*path)) {
    return std::unexpected(
        fmt::format("Not allowed to open {}: only http, https, mailto and tel addresses are opened", *path));
  }
  // The platform's failure text is passed to the page as the rejection.
  auto opened = open_uri_impl(*path);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return std::string(kNull);
}

}  // namespace quorvel::shell
