#include "shell/gtk/gtk_shell.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "logging/targets.h"
#include "platform/executable_path.h"
#include "shell/access_control.h"
#include "shell/gtk/desktop_loss.h"
#include "shell/gtk/page_guard.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/tray.h"

namespace quorvel::shell::gtk {
namespace {

constexpr const char* kScheme = "quorvel";
constexpr const char* kBridgeHandler = "quorvel";

bool automation_requested() {
  const char* value = std::getenv("QUORVEL_TEST_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

void run_task(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string origin = "null";  // of the page last committed in the view
};

struct GtkShell::State {
  std::thread::id main_thread = std::this_thread::get_id();
  bool automation = automation_requested();
  WebKitWebContext* web_context = nullptr;
  GApplication* application = nullptr;  // a GtkApplication: windows, notifications, "quit"
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  std::unique_ptr<Tray> tray;
  bool loop_running = false;
  bool quit_requested = false;
  int exit_code = 0;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_page_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer data);
  static gboolean on_loop_ready(gpointer data);
  static void on_quit_action(GSimpleAction* action, GVariant* parameter, gpointer data);
};

GtkShell::GtkShell(ShellConfig config) : ShellBase(std::move(config)), state_(std::make_unique<State>()) {}

GtkShell::~GtkShell() {
  state_->tray.reset();
  for (auto& [label, window] : state_->windows) {
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    g_signal_handlers_disconnect_by_data(window->content, window.get());
    g_object_unref(window->content);
    gtk_widget_destroy(window->window);
  }
  if (state_->application != nullptr) {
    g_object_unref(state_->application);
  }
  g_object_unref(state_->web_context);
}

void GtkShell::prepare_environment() {
  // WebKit's own monitor of the system's memory wakes every few seconds for
  // the program's whole life, to tell the page's process to free caches; one
  // small settings page gains nothing from it. That process still checks
  // its own memory. A user's own setting is kept.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(ShellConfig config, GApplication* application) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot start GTK: no display");
  }
  end_with_the_desktop();
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(config)));
  auto& state = *shell->state_;

  state.web_context = webkit_web_context_new();
  // The app's origin: registered before the first load; secure, so the page
  // is a secure context; CORS-enabled, so same-origin fetches work. Not
  // local: local schemes answer same-origin fetches as CORS responses.
  webkit_web_context_register_uri_scheme(state.web_context, kScheme, State::on_scheme_request, shell.get(), nullptr);
  auto* security = webkit_web_context_get_security_manager(state.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (state.automation) {
    webkit_web_context_set_automation_allowed(state.web_context, TRUE);
    g_signal_connect(state.web_context, "automation-started", G_CALLBACK(State::on_automation_started), shell.get());
  }

  const auto& identifier = shell->config().package.identifier;
  if (application != nullptr && GTK_IS_APPLICATION(application)) {
    state.application = G_APPLICATION(g_object_ref(application));
  } else if (g_application_id_is_valid(identifier.c_str())) {
    // Not unique: only the program claims its session (SingleInstance).
    state.application = G_APPLICATION(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    GError* error = nullptr;
    if (!g_application_register(state.application, nullptr, &error)) {
      logging::warn(logging::targets::kShell, "notifications unavailable: {}", error->message);
      g_error_free(error);
      g_clear_object(&state.application);
    }
  } else {
    logging::warn(logging::targets::kShell, "notifications unavailable: invalid application id {}", identifier);
  }
  // Exported on the bus with the application: the desktop's own "Quit" (GNOME's
  // dash and overview) activates it, the one way out when no tray is shown.
  if (state.application != nullptr && shell->config().on_quit) {
    auto* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(State::on_quit_action), shell.get());
    g_action_map_add_action(G_ACTION_MAP(state.application), G_ACTION(quit));
    g_object_unref(quit);
  }
  return shell;
}

void GtkShell::State::on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  shell->config().on_quit(*shell);
}

void GtkShell::run() {
  for (const auto& definition : config().windows) {
    create_window(definition);
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, State::on_loop_ready, this, nullptr);
  if (!state_->quit_requested) {
    state_->loop_running = true;
    gtk_main();
    state_->loop_running = false;
  }
  // The tray goes first: it sends the replies still queued on the bus (the
  // one to the "Quit" click), as does the application's connection (the one
  // to its "quit" action). Threads of the program may still run: end the
  // process without running static destructors under them, after writing out
  // what was logged.
  state_->tray.reset();
  if (auto* bus = state_->application == nullptr ? nullptr : g_application_get_dbus_connection(state_->application)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::fflush(nullptr);
  std::_Exit(state_->exit_code);
}

gboolean GtkShell::State::on_loop_ready(gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (shell->config().setup) {
    shell->config().setup(*shell);
  }
  return G_SOURCE_REMOVE;
}

void GtkShell::create_window(const WindowDefinition& definition) {
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = definition.label;
  // A window of the application, so the desktop knows whose it is
  // (_GTK_APPLICATION_ID, matched with the menu entry of that name).
  window->window = state_->application != nullptr ? gtk_application_window_new(GTK_APPLICATION(state_->application))
                                                  : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, definition.title.c_str());
  gtk_window_set_default_size(gtk_window, definition.width, definition.height);
  if (definition.center) {
    gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  }
  if (auto* icon = pixbuf_from(config().default_window_icon)) {
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
  }

  window->content = webkit_user_content_manager_new();
  // User scripts run in the order they were added; the policy does not apply to them.
  for (const auto& source : config().page_scripts) {
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, kBridgeHandler, nullptr);
  g_signal_connect(window->content, "script-message-with-reply-received::quorvel", G_CALLBACK(State::on_page_message),
                   window.get());

  // WebKitWebDriver drives only views made for it.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state_->web_context,
                                              "user-content-manager", window->content, "is-controlled-by-automation",
                                              state_->automation ? TRUE : FALSE, nullptr));
  // One small static page needs no compositing: without it the page's web
  // process takes half the memory, and Mesa's software renderer is not used.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(State::on_load_changed), window.get());
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->window, "delete-event", G_CALLBACK(State::on_delete), window.get());
  g_signal_connect(window->window, "destroy", G_CALLBACK(State::on_destroy), window.get());

  auto path = std::string_view(definition.url);
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  const auto uri = fmt::format("{}/{}", kAppOrigin, path);
  guard_page(window->view, uri);
  webkit_web_view_load_uri(window->view, uri.c_str());

  gtk_widget_show_all(window->window);
  gtk_window_present(gtk_window);
  window_created(definition.label);
  state_->windows.emplace(definition.label, std::move(window));
}

void GtkShell::State::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const auto fail = [&](const std::string& reason) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (origin_of(uri) != kAppOrigin) {
    fail(fmt::format("no such host: {}", uri));
    return;
  }
  // The path with its query, as the serving function reads it.
  auto path = uri.substr(uri.find("://") + 3);
  const auto slash = path.find_first_of("/?#");
  path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);

  if (!shell->config().serve_asset) {
    fail("no asset server");
    return;
  }
  const auto response = shell->config().serve_asset(path);
  auto* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::State::on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                          gpointer data) {
  auto* window = static_cast<Window*>(data);
  gchar* text = jsc_value_to_json(message, 0);
  const auto result = window->shell->handle_page_message(window->label, window->origin, text == nullptr ? "" : text);
  g_free(text);
  if (result) {
    // Sent as text for the bridge to parse: an object WebKit carries across to
    // the page does not keep its keys in the order the command wrote them.
    auto* value = jsc_value_new_string(jsc_value_get_context(message), result->c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
  }
  return TRUE;
}

void GtkShell::State::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  // The origin of a call is the origin of the page committed in the view:
  // WebKitGTK tells the handler nothing about the calling frame, and the
  // bridge is injected into the top frame only.
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  window->origin = origin_of(uri == nullptr ? "" : uri);
  window->shell->page_replaced(window->label);
}

gboolean GtkShell::State::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  return window->shell->close_requested(window->label) ? FALSE : TRUE;
}

void GtkShell::State::on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  auto* shell = window->shell;
  const std::string label = window->label;
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_object_unref(window->content);
  shell->window_destroyed(label);
  shell->state_->windows.erase(label);
}

void GtkShell::State::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// The driver is given the first window's view instead of a new one, so it
// drives the program's own window.
WebKitWebView* GtkShell::State::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const auto& definitions = shell->config().windows;
  if (definitions.empty()) {
    return nullptr;
  }
  const auto found = shell->state_->windows.find(definitions.front().label);
  return found == shell->state_->windows.end() ? nullptr : found->second->view;
}

void GtkShell::run_on_main_thread_impl(std::function<void()> task) {
  if (std::this_thread::get_id() == state_->main_thread) {
    task();
    return;
  }
  // An idle source always runs on the loop's thread; g_main_context_invoke
  // would run the task right here whenever the loop did not hold its context.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        run_task(data);
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::evaluate_script_impl(std::string_view label, const std::string& script) {
  const auto found = state_->windows.find(label);
  if (found == state_->windows.end()) {
    return;
  }
  webkit_web_view_evaluate_javascript(found->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> GtkShell::window_request_impl(std::string_view label, WindowRequest request) {
  auto* window = state_->windows.find(label)->second->window;
  switch (request) {
    case WindowRequest::Show:
      gtk_widget_show(window);
      break;
    case WindowRequest::Hide:
      gtk_widget_hide(window);
      break;
    case WindowRequest::Unminimize:
      gtk_window_deiconify(GTK_WINDOW(window));
      break;
    case WindowRequest::Focus:
      gtk_window_present(GTK_WINDOW(window));
      break;
    case WindowRequest::Minimize:
      gtk_window_iconify(GTK_WINDOW(window));
      break;
  }
  return {};
}

std::expected<void, std::string> GtkShell::build_tray_impl(TrayDefinition tray) {
  if (state_->tray) {
    return std::unexpected("the tray is already built");
  }
  auto built = Tray::create(std::move(tray), *this);
  if (!built) {
    return std::unexpected(built.error());
  }
  state_->tray = std::move(*built);
  return {};
}

bool GtkShell::tray_icon_shown_impl() const { return state_->tray && state_->tray->shown(); }

void GtkShell::send_notification_impl(const std::string& title, const std::string& body) {
  if (state_->application == nullptr) {
    logging::warn(logging::targets::kShell, "notification not shown: notifications unavailable");
    return;
  }
  auto* notification = g_notification_new(title.c_str());
  if (!body.empty()) {
    g_notification_set_body(notification, body.c_str());
  }
  g_application_send_notification(state_->application, nullptr, notification);
  g_object_unref(notification);
}

std::expected<void, std::string> GtkShell::open_uri_impl(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    auto text = fmt::format("cannot open {}: {}", uri, error->message);
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::optional<std::filesystem::path> GtkShell::executable_path_impl() const { return platform::executable_path(); }

void GtkShell::quit_impl(int code) {
  state_->exit_code = code;
  state_->quit_requested = true;
  if (state_->loop_running) {
    gtk_main_quit();
  }
}

}  // namespace quorvel::shell::gtk
