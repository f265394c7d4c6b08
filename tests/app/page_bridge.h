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

}  // namespace quorvel::testing
