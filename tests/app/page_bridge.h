#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "support/webdriver.h"

namespace quorvel::testing {

// Runs each [command, args] of `calls` through the page's bridge at once and
// answers, in order, {"ok": result} or {"error": rejection}.
inline nlohmann::json invoke_all(WebDriverSession& driver, const nlohmann::json& calls) {
  constexpr std::string_view kInvokeAll = R"js(
    const done = arguments[arguments.length - 1];
    const invoke = window.__QUORVEL__.core.invoke;
    Promise.all(arguments[0].map(([command, args]) =>
        invoke(command, args).then((ok) => ({ ok }), (error) => ({ error }))))
      .then(done);
  )js";
  auto answers = driver.execute_async(kInvokeAll, nlohmann::json::array({calls}));
  return answers ? *answers : nlohmann::json{{"driver error", answers.error()}};
}

// Calls `command` `times` times at once through the page's bridge and answers,
// for each reply, its keys as the page's script sees them, in their order: an
// object as [[key, keys of its value], ...], an array as the keys of each
// element, anything else as null. A test's JSON values keep no key order, so
// the page lists them.
inline nlohmann::json reply_key_orders(WebDriverSession& driver, std::string_view command, int times) {
  constexpr std::string_view kKeyOrders = R"js(
    const [command, times, done] = arguments;
    const keys = (value) => Array.isArray(value) ? value.map(keys)
        : value !== null && typeof value === "object" ? Object.entries(value).map(([key, v]) => [key, keys(v)])
        : null;
    const invoke = window.__QUORVEL__.core.invoke;
    Promise.all(Array.from({ length: times }, () => invoke(command).then(keys)))
      .then(done, (error) => done({ error }));
  )js";
  auto orders = driver.execute_async(kKeyOrders, nlohmann::json::array({command, times}));
  return orders ? *orders : nlohmann::json{{"driver error", orders.error()}};
}

}  // namespace quorvel::testing
