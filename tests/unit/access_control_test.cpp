#include "shell/access_control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

namespace quorvel::shell {
namespace {

constexpr std::string_view kRemote = "https://example.com";

struct Call {
  std::string_view command;
  std::string_view window;
  std::string_view origin;
  std::optional<CommandRoute> route;  // nothing: refused with the ACL text
};

TEST(AccessControl, DecidesEachCallByNameWindowAndOrigin) {
  const auto control = program_access_control();
  ASSERT_TRUE(control.has_value()) << control.error();
  const Call calls[] = {
      {"plugin:event|listen", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:event|unlisten", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:event|listen", "settings", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:window|set_size", "main", kAppOrigin, std::nullopt},
      {"plugin:window|start_dragging", "main", kAppOrigin, std::nullopt},
      {"plugin:webview|create_webview_window", "main", kAppOrigin, std::nullopt},
      {"plugin:shell|open", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:shell|execute", "main", kAppOrigin, std::nullopt},
      {"plugin:shell|spawn", "main", kAppOrigin, std::nullopt},
      {"plugin:notification|notify", "main", kAppOrigin, CommandRoute::ShellCommand},
      // Granted one by one, default queries, and what stays out.
      {"plugin:window|set_title", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:window|is_visible", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:window|internal_toggle_maximize", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:window|unminimize", "main", kAppOrigin, std::nullopt},
      {"plugin:webview|internal_toggle_devtools", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:app|version", "main", kAppOrigin, CommandRoute::ShellCommand},
      {"plugin:app|set_theme", "main", kAppOrigin, std::nullopt},
      // Exact names only.
      {"plugin:event|Listen", "main", kAppOrigin, std::nullopt},
      {"plugin:event|listen ", "main", kAppOrigin, std::nullopt},
      {"plugin:nothing|listen", "main", kAppOrigin, std::nullopt},
      // Any other window, and exact labels.
      {"plugin:event|listen", "other", kAppOrigin, std::nullopt},
      {"plugin:event|listen", "Main", kAppOrigin, std::nullopt},
      {"plugin:event|listen", "", kAppOrigin, std::nullopt},
      // Remote pages get nothing, the program's own commands included.
      {"plugin:event|listen", "main", kRemote, std::nullopt},
      {"plugin:notification|notify", "main", "null", std::nullopt},
      {"plugin:event|listen", "main", "quorvel://localhost:1234", std::nullopt},
      {"get_config", "main", kRemote, std::nullopt},
      {"get_config", "main", "null", std::nullopt},
      // The program's own commands go to its handler from any window.
      {"get_config", "main", kAppOrigin, CommandRoute::ProgramHandler},
      {"get_config", "other", kAppOrigin, CommandRoute::ProgramHandler},
      {"get_configs", "main", kAppOrigin, CommandRoute::ProgramHandler},
      {"Plugin:event|listen", "main", kAppOrigin, CommandRoute::ProgramHandler},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(::testing::Message() << call.command << " from " << call.window << " at " << call.origin);
    const auto route = control->authorize(call.command, call.window, call.origin);
    if (call.route) {
      ASSERT_TRUE(route.has_value()) << route.error();
      EXPECT_EQ(*route, *call.route);
    } else {
      ASSERT_FALSE(route.has_value());
      EXPECT_EQ(route.error(), fmt::format("Command {} not allowed by ACL", call.command));
    }
  }
}

TEST(AccessControl, ResolvesTheProgramCapabilityInto115Commands) {
  const auto control = program_access_control();
  ASSERT_TRUE(control.has_value()) << control.error();
  const std::map<std::string, std::size_t> expected_per_family = {
      {"app", 8},   {"event", 4},   {"image", 5},   {"menu", 22},         {"path", 8}, {"resources", 1},
      {"tray", 12}, {"webview", 4}, {"window", 34}, {"notification", 16}, {"shell", 1}};
  std::map<std::string, std::size_t> per_family;
  for (const auto& [name, grants] : control->allowed()) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    ++per_family[name.substr(7, name.find('|') - 7)];
    ASSERT_EQ(grants.size(), 1U) << name;
    EXPECT_EQ(grants.front().windows, (std::vector<std::string>{"main", "settings"})) << name;
  }
  EXPECT_EQ(per_family, expected_per_family);
  EXPECT_EQ(control->allowed().size(), 115U);
  EXPECT_TRUE(control->denied().empty());
}

TEST(AccessControl, CatalogueHasTheFamiliesWithTheirCountsAndDefaultSets) {
  const std::map<std::string_view, std::pair<std::size_t, std::size_t>> expected = {
      {"app", {15, 8}},     {"event", {4, 4}},          {"image", {5, 5}},  {"menu", {22, 22}},
      {"path", {8, 8}},     {"resources", {1, 1}},      {"tray", {12, 12}}, {"webview", {18, 4}},
      {"window", {78, 28}}, {"notification", {16, 16}}, {"shell", {5, 1}}};
  std::map<std::string_view, std::pair<std::size_t, std::size_t>> found;
  for (const auto& family : permission_catalogue()) {
    const std::set<std::string_view> commands(family.commands.begin(), family.commands.end());
    EXPECT_EQ(commands.size(), family.commands.size()) << family.name << " names a command twice";
    for (const auto command : family.default_set) {
      EXPECT_TRUE(commands.contains(command)) << family.name << " default " << command;
    }
    found[family.name] = {family.commands.size(), family.default_set.size()};
  }
  EXPECT_EQ(found, expected);
}

TEST(AccessControl, DenyWinsAndUnknownPermissionsFailTheBuild) {
  const auto denied = AccessControl::resolve(
      permission_catalogue(), {.windows = {"main"}, .permissions = {"core:default", "core:event:deny-listen"}});
  ASSERT_TRUE(denied.has_value()) << denied.error();
  EXPECT_EQ(denied->authorize("plugin:event|listen", "main", kAppOrigin).error(),
            "Command plugin:event|listen not allowed by ACL");
  EXPECT_TRUE(denied->authorize("plugin:event|emit", "main", kAppOrigin).has_value());

  const auto unknown =
      AccessControl::resolve(permission_catalogue(), {.windows = {"main"}, .permissions = {"core:window:allow-fly"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Permission core:window:allow-fly not found");
}

TEST(AccessControl, OriginOfUrls) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"quorvel://localhost/index.html", "quorvel://localhost"},
      {"quorvel://localhost", "quorvel://localhost"},
      {"quorvel://localhost?x#y", "quorvel://localhost"},
      {"QUORVEL://LocalHost/", "quorvel://localhost"},
      {"http://user:secret@Example.com:8080/a?b", "http://example.com:8080"},
      {"data:text/html,<p>x</p>", "null"},
      {"about:blank", "null"},
      {"file:///tmp/page.html", "null"},
      {"", "null"},
  };
  for (const auto& [url, origin] : cases) {
    EXPECT_EQ(origin_of(url), origin) << url;
  }
}

}  // namespace
}  // namespace quorvel::shell
