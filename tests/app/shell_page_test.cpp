// test-labels: x11
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "page_bridge.h"
#include "shell_host_support.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// host is declared before driver, so its environment and record file are set before the
// constructor body lets the driver launch the binary. With Start::ByDriver, ShellHost itself
// starts nothing. A failed start leaves driver null and the reason in error, which each test
// prints when it stops.
struct Driven {
  ShellHost host{{{"QUORVEL_TEST_AUTOMATION", "1"}}, ShellHost::Start::ByDriver};
  std::unique_ptr<WebDriverSession> driver;
  std::string error;

  Driven() {
    auto session = WebDriverSession::start(QUORVEL_SHELL_HOST);
    if (session) {
      driver = std::move(*session);
    } else {
      error = session.error();
    }
  }

  // Dereferences driver, so call it only after the test has asserted that driver is set.
  json invoke_all(const json& calls) { return testing::invoke_all(*driver, calls); }
};

// "inline" false together with "script" true shows the policy at work, and "bridge" being "object"
// shows the bridge existed before page.js ran.
TEST(ShellPage, ServesThePageAtTheAppOriginUnderItsPolicyWithTheBridgeFirst) {
  Driven driven;
  ASSERT_TRUE(driven.driver) << driven.error;
  EXPECT_EQ(driven.driver->current_url().value_or(""), "quorvel://localhost/index.html");
  const auto page = driven.driver->execute(R"js(
    return { title: document.title, origin: location.origin, secure: isSecureContext,
             script: window.pageScriptRan === true, inline: window.inlineRan === true,
             bridge: window.bridgeAtStart };
  )js");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(*page, json::parse(R"({"title": "Shell test page", "origin": "quorvel://localhost", "secure": true,
                                   "script": true, "inline": false, "bridge": "object"})"))
      << "the page's own script runs, its inline script is refused by the policy header";
}

TEST(ShellPage, CallsReachTheProgramAndTheShellAndComeBackWithTheirResultOrText) {
  Driven driven;
  ASSERT_TRUE(driven.driver) << driven.error;
  // The seven calls cover each way a call can end: the program's reply, the program's error, a
  // command nobody handles, two refused by access control, one answered by the shell with the
  // package version, and one the shell does not support. The echo text includes é and U+2028 to
  // check that they round-trip unchanged.
  const auto answers = driven.invoke_all(json::parse(R"([
    ["echo", {"a": [1, "x"], "b": null, "text": "\u00e9\u2028"}],
    ["fail", {}],
    ["get_configs", {}],
    ["plugin:window|set_size", {}],
    ["plugin:shell|execute", {}],
    ["plugin:app|version", {}],
    ["plugin:path|join", {}]
  ])"));
  EXPECT_EQ(answers, json::parse(R"([
    {"ok": {"a": [1, "x"], "b": null, "text": "\u00e9\u2028"}},
    {"error": "it failed on purpose"},
    {"error": "Command get_configs not found"},
    {"error": "Command plugin:window|set_size not allowed by ACL"},
    {"error": "Command plugin:shell|execute not allowed by ACL"},
    {"ok": "0.1.1"},
    {"error": "Command plugin:path|join is not supported"}
  ])"));
}

TEST(ShellPage, RepliesKeepTheKeyOrderTheProgramWrote) {
  Driven driven;
  ASSERT_TRUE(driven.driver) << driven.error;
  // Each key that "ordered" writes, paired with its children's keys, at every depth, in the host
  // literal's order. The same order is expected in all 8 results.
  const json written = json::parse(R"([["zeta", null], ["alpha", [["y", null], ["b", null]]],
                                       ["mid", [[["q", null], ["c", null]]]], ["b", null], ["aa", null]])");
  EXPECT_EQ(reply_key_orders(*driven.driver, "ordered", 8), json(std::vector<json>(8, written)));
}

TEST(ShellPage, EventEmittedFromAnotherThreadReachesTheListener) {
  Driven driven;
  ASSERT_TRUE(driven.driver) << driven.error;
  // The command is sent only after listen resolves, so the event cannot arrive before a listener
  // exists. done receives the payload as JSON text so its key order can be compared.
  const auto payload = driven.driver->execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const { core, event } = window.__QUORVEL__;
    event.listen("test-event", (e) => done(JSON.stringify(e.payload)))
      .then(() => core.invoke("emit_from_thread", { event: "test-event", payload: { type: "Finished", agent: "x" } }))
      .catch((error) => done({ error }));
  )js");
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(*payload, R"({"type":"Finished","agent":"x"})") << "the payload, its keys in their order";
}

TEST(ShellPage, APageOfAnotherOriginNeverLoadsSoTheBridgeStaysWithTheApp) {
  Driven driven;
  ASSERT_TRUE(driven.driver) << driven.error;
  // By script: the driver's own navigation would wait for a load that never comes.
  ASSERT_TRUE(driven.driver->execute("location.href = 'data:text/html,<title>elsewhere</title>';"));
  // The bridge still answers after the navigation attempt, as the app page still does.
  const auto answers = driven.invoke_all(json::parse(R"([["echo", {"said": 1}]])"));
  EXPECT_EQ(answers, json::parse(R"([{"ok": {"said": 1}}])"));
  // A refused load leaves nothing to wait for: give an allowed one of a data:
  // address (a few milliseconds) a stated second to show, then look.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // After the wait, the address is still the app page, so the data: page never replaced it.
  EXPECT_EQ(driven.driver->current_url().value_or(""), "quorvel://localhost/index.html");
}

}  // namespace
}  // namespace quorvel::testing
