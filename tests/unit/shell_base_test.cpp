// test-labels: threads
#include "shell/shell_base.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::shell {
namespace {

using json = Json;

// The shared shell logic over a backend that records what it is asked; tasks
// handed to the main thread wait until the test runs them.
class FakeShell final : public ShellBase {
 public:
  explicit FakeShell(ShellConfig config) : ShellBase(std::move(config)) {
    window_created("main");
    window_created("settings");
    window_created("other");
  }
  using ShellBase::close_requested;
  using ShellBase::handle_page_message;
  using ShellBase::page_replaced;
  using ShellBase::window_destroyed;

  // The queue is swapped out under the lock and the tasks run after the lock is released, so a
  // task may queue further work without deadlocking; that work waits for the next call.
  void run_main_thread_tasks() {
    std::vector<std::function<void()>> tasks;
    {
      const std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
      task();
    }
  }

  // Each vector records, in order, what the base forwards to the backend, for the tests to
  // compare.
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::string> requests;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened;
  std::vector<int> quit_codes;
  std::optional<std::filesystem::path> executable;

 private:
  // Queues rather than runs, so a test can see that work sent from another thread has not happened
  // yet.
  void run_on_main_thread_impl(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void evaluate_script_impl(std::string_view label, const std::string& script) override {
    scripts.emplace_back(label, script);
  }
  std::expected<void, std::string> window_request_impl(std::string_view label, WindowRequest request) override {
    // The name is picked by the enumerator's integer value, which relies on the WindowRequest
    // values running from 0 to 4 in this order.
    constexpr std::string_view kNames[] = {"show", "hide", "unminimize", "focus", "minimize"};
    requests.push_back(fmt::format("{} {}", kNames[static_cast<int>(request)], label));
    return {};
  }
  std::expected<void, std::string> build_tray_impl(TrayDefinition) override { return {}; }
  bool tray_icon_shown_impl() const override { return false; }
  void send_notification_impl(const std::string& title, const std::string& body) override {
    notifications.emplace_back(title, body);
  }
  std::expected<void, std::string> open_uri_impl(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::optional<std::filesystem::path> executable_path_impl() const override { return executable; }
  void quit_impl(int code) override { quit_codes.push_back(code); }

  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

// A shell with the program's own access control and a command handler that records every command
// it reaches.
struct Fixture {
  std::vector<std::string> handled;
  std::unique_ptr<FakeShell> shell;

  Fixture() {
    ShellConfig config;
    config.package = {"Quorvel", "0.1.1", "dev.quorvel.Test"};
    // Answers "echo" with its args and fails "fail". Every other command is declined by returning
    // nullopt, which the base reports as not found (the get_configs case).
    config.command_handler = [this](Shell&, std::string_view command,
                                    const json& args) -> std::optional<CommandResult> {
      handled.emplace_back(command);
      if (command == "echo") {
        return args.dump();
      }
      if (command == "fail") {
        return std::unexpected("it failed");
      }
      return std::nullopt;
    };
    // The refusals below follow the real access rules; value() throws if they cannot be built,
    // which ends the test.
    config.access_control = program_access_control().value();
    shell = std::make_unique<FakeShell>(std::move(config));
  }

  // Hands one raw message to the base as if the page in window `label`, loaded from `origin`, had
  // sent it.
  CommandResult call(std::string_view label, std::string_view origin, std::string_view message) {
    return shell->handle_page_message(label, origin, message);
  }
};

TEST(ShellBase, AnswersPageCallsAsThePageSeesThem) {
  Fixture fixture;
  struct Case {
    std::string_view label;
    std::string_view origin;
    std::string_view message;
    std::optional<std::string_view> result;  // JSON; nothing when refused
    std::string_view error = "";
  };
  constexpr std::string_view kLocal = kAppOrigin;
  // The cases show several rules. A message without args is treated as an empty object, so echo
  // returns "{}". The window "other" may run program commands but not plugin:event|listen. The
  // plugin:app and plugin:notification calls are answered by the base without the handler.
  // Argument errors name the key and the command in one fixed format, and malformed messages fail
  // before any command lookup.
  const Case cases[] = {
      {"main", kLocal, R"({"cmd":"echo","args":{"a":[1,"x"],"b":null}})", R"({"a":[1,"x"],"b":null})"},
      {"main", kLocal, R"({"cmd":"echo"})", "{}"},
      {"other", kLocal, R"({"cmd":"fail","args":{}})", std::nullopt, "it failed"},
      {"main", kLocal, R"({"cmd":"get_configs"})", std::nullopt, "Command get_configs not found"},
      {"main", "https://example.com", R"({"cmd":"echo"})", std::nullopt, "Command echo not allowed by ACL"},
      {"main", kLocal, R"({"cmd":"plugin:window|set_size","args":{}})", std::nullopt,
       "Command plugin:window|set_size not allowed by ACL"},
      {"other", kLocal, R"({"cmd":"plugin:event|listen","args":{"event":"x"}})", std::nullopt,
       "Command plugin:event|listen not allowed by ACL"},
      {"main", kLocal, R"({"cmd":"plugin:path|join","args":{}})", std::nullopt,
       "Command plugin:path|join is not supported"},
      {"main", kLocal, R"({"cmd":"plugin:app|version"})", R"("0.1.1")"},
      {"main", kLocal, R"({"cmd":"plugin:app|name"})", R"("Quorvel")"},
      {"main", kLocal, R"({"cmd":"plugin:notification|is_permission_granted"})", "true"},
      {"main", kLocal, R"({"cmd":"plugin:notification|notify","args":{"options":{"title":"Hi","body":"there"}}})",
       "null"},
      {"main", kLocal, R"({"cmd":"plugin:notification|notify","args":{"options":"Hello"}})", "null"},
      {"main", kLocal, R"({"cmd":"plugin:notification|notify","args":{}})", std::nullopt,
       "invalid args `options` for command `notify`: command notify missing required key options"},
      {"main", kLocal, R"({"cmd":"plugin:notification|notify","args":{"options":{"body":"there"}}})", std::nullopt,
       "invalid args `title` for command `notify`: command notify missing required key title"},
      {"main", kLocal, R"({"cmd":"plugin:notification|notify","args":{"options":{"title":"Hi","body":3}}})",
       std::nullopt, "invalid args `body` for command `notify`: expected a string, found number"},
      {"main", kLocal, R"({"cmd":"plugin:event|listen","args":{"handler":1}})", std::nullopt,
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"main", kLocal, R"({"cmd":"plugin:event|listen","args":{"event":"x"}})", std::nullopt,
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"main", kLocal, R"({"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":"1"}})", std::nullopt,
       "invalid args `eventId` for command `unlisten`: expected a handler id, found string"},
      {"main", kLocal, R"({"cmd":"plugin:shell|open","args":{"path":"https://example.com","with":"xterm"}})",
       std::nullopt, "invalid args `with` for command `open`: opening with a chosen program is not allowed"},
      {"main", kLocal, R"({"args":{}})", std::nullopt, "invalid bridge message: no command name"},
      {"main", kLocal, R"({"cmd":7})", std::nullopt, "invalid bridge message: no command name"},
      {"main", kLocal, R"([1,2])", std::nullopt, "invalid bridge message: no command name"},
      {"main", kLocal, R"({"cmd":"echo")", std::nullopt, "invalid bridge message: not JSON"},
  };
  // The trace names the message, window and origin, so a failing case can be found in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.message << " from " << c.label << " at " << c.origin);
    const auto answer = fixture.call(c.label, c.origin, c.message);
    if (c.result) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(*answer, *c.result);
    } else {
      ASSERT_FALSE(answer.has_value()) << *answer;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // Refused calls never reach the program; the one notification went out.
  EXPECT_EQ(fixture.handled, (std::vector<std::string>{"echo", "echo", "fail", "get_configs"}));
  // A string options value is taken as the title, with an empty body.
  EXPECT_EQ(fixture.shell->notifications,
            (std::vector<std::pair<std::string, std::string>>{{"Hi", "there"}, {"Hello", ""}}));
  // The one shell open case is refused for its "with" argument, so nothing is opened.
  EXPECT_TRUE(fixture.shell->opened.empty());
}

TEST(ShellBase, EventsReachTheListeningWindowsOnTheMainThread) {
  Fixture fixture;
  auto& shell = *fixture.shell;
  // Subscribes window `label` to `event` the way the page's bridge would, returning the page's
  // handler id.
  const auto listen = [&](std::string_view label, std::string_view event, int handler) {
    return fixture.call(
        label, kAppOrigin,
        json{{"cmd", "plugin:event|listen"}, {"args", {{"event", event}, {"handler", handler}}}}.dump());
  };
  EXPECT_EQ(listen("main", "agent-event", 1), "1") << "the page's handler id comes back";
  ASSERT_TRUE(listen("main", "a\"b", 2));
  ASSERT_TRUE(listen("settings", "agent-event", 1));

  // Emitting from another thread only queues delivery; nothing is evaluated until
  // run_main_thread_tasks runs on this thread.
  std::thread([&] { shell.emit("agent-event", R"({"type":"Finished","agent":"claude"})"); }).join();
  EXPECT_TRUE(shell.scripts.empty()) << "delivered off the main thread";
  shell.run_main_thread_tasks();
  // With no listener for this event, no script is produced.
  shell.emit("tray-toggle", "null");  // nobody listens
  shell.emit("a\"b", "[1]");
  shell.run_main_thread_tasks();
  // Both the event name and its payload are passed as JSON string literals, and the guard makes
  // the script do nothing in a page without the bridge object.
  const std::string agent_event =
      R"(window.__QUORVEL__ && window.__QUORVEL__.__deliver("agent-event", "{\"type\":\"Finished\",\"agent\":\"claude\"}");)";
  EXPECT_EQ(shell.scripts, (std::vector<std::pair<std::string, std::string>>{
                               {"main", agent_event},
                               {"settings", agent_event},
                               {"main", R"(window.__QUORVEL__ && window.__QUORVEL__.__deliver("a\"b", "[1]");)"},
                           }));

  // Ended subscriptions, a new page and a payload that is not JSON deliver nothing.
  shell.scripts.clear();
  const testing::LogCapture log;
  // Unlisten with eventId 1 from main ends only main's subscription; settings keeps its own
  // handler 1.
  ASSERT_TRUE(fixture.call("main", kAppOrigin,
                           R"({"cmd":"plugin:event|unlisten","args":{"event":"agent-event","eventId":1}})"));
  // Drops every subscription of settings, so the next emit reaches no window.
  shell.page_replaced("settings");
  shell.emit("agent-event", "{}");
  shell.run_main_thread_tasks();
  // Settings listens again, but the payload that follows is not JSON, so emit refuses it and logs
  // instead of delivering.
  ASSERT_TRUE(listen("settings", "agent-event", 1));
  shell.emit("agent-event", "{not json");
  shell.run_main_thread_tasks();
  EXPECT_TRUE(shell.scripts.empty());
  EXPECT_TRUE(log.contains("event agent-event not emitted: the payload is not JSON"));
}

// Only http, https, mailto and tel are opened, and the scheme match ignores case (HTTP). Paths,
// file URLs, other schemes and the empty string are refused with a fixed message.
TEST(ShellBase, OpensOnlyWebMailAndPhoneAddresses) {
  Fixture fixture;
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/a?b", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"", false},
  };
  std::vector<std::string> expected_opened;
  for (const auto& [path, opens] : cases) {
    const auto answer =
        fixture.call("main", kAppOrigin, json{{"cmd", "plugin:shell|open"}, {"args", {{"path", path}}}}.dump());
    EXPECT_EQ(answer.has_value(), opens) << path;
    if (opens) {
      expected_opened.emplace_back(path);
    } else {
      EXPECT_EQ(answer.error(),
                fmt::format("Not allowed to open {}: only http, https, mailto and tel addresses are opened", path));
    }
  }
  EXPECT_EQ(fixture.shell->opened, expected_opened);
}

TEST(ShellBase, CloseRequestsAndWindowRequestsFollowTheWindows) {
  Fixture fixture;
  auto& shell = *fixture.shell;
  // With no handler set, a close request is allowed to proceed.
  EXPECT_TRUE(shell.close_requested("main")) << "without a handler a window closes";

  std::vector<std::string> seen;
  // The handler gets the shell and the label, so it can act on the window. Here it cancels the
  // close and hides the window instead.
  ASSERT_TRUE(shell.set_window_event_handler("main", [&](Shell& s, std::string_view label, WindowEvent& event) {
    seen.emplace_back(label);
    event.prevent_close();
    (void)s.hide_window(label);
  }));
  // false means the close was prevented; the hide went to the backend as "hide main".
  EXPECT_FALSE(shell.close_requested("main"));
  EXPECT_EQ(seen, std::vector<std::string>{"main"});
  EXPECT_EQ(shell.requests, std::vector<std::string>{"hide main"});

  // Setting a handler for an unregistered label fails rather than storing it.
  EXPECT_EQ(shell.set_window_event_handler("absent", {}).error(), "window not found");
  // Forgets the window and its handler: show now fails, and a close request goes through without
  // calling the handler, so seen stays at one.
  shell.window_destroyed("main");
  EXPECT_EQ(shell.show_window("main").error(), "window not found");
  EXPECT_TRUE(shell.close_requested("main"));
  EXPECT_EQ(seen.size(), 1U);
}

TEST(ShellBase, ExitIsCarriedOutOnTheMainThread) {
  Fixture fixture;
  // exit() called from another thread only queues the quit; the backend's quit runs on the main
  // thread, with the code unchanged.
  std::thread([&] { fixture.shell->exit(5); }).join();
  EXPECT_TRUE(fixture.shell->quit_codes.empty());
  fixture.shell->run_main_thread_tasks();
  EXPECT_EQ(fixture.shell->quit_codes, std::vector<int>{5});
}

TEST(ShellBase, ResourceFolderIsTheInstalledShareFolderOrTheExecutablesFolder) {
  const testing::TempDir root;
  std::filesystem::create_directories(root.path() / "bin");
  // With no share folder yet, the folder holding the executable is used.
  EXPECT_EQ(resource_dir_for(root.path() / "bin" / "quorvel"), root.path() / "bin");
  std::filesystem::create_directories(root.path() / "share" / "quorvel");
  // Once <prefix>/share/quorvel exists beside the executable's bin folder, it is preferred.
  EXPECT_EQ(resource_dir_for(root.path() / "bin" / "quorvel"), root.path() / "share" / "quorvel");

  Fixture fixture;
  // Without a known executable path, there is no resource folder.
  EXPECT_EQ(fixture.shell->resource_dir(), std::nullopt);
  fixture.shell->executable = root.path() / "bin" / "quorvel";
  EXPECT_EQ(fixture.shell->resource_dir(), root.path() / "share" / "quorvel");
}

}  // namespace
}  // namespace quorvel::shell
