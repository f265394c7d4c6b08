#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/child_process.h"

namespace quorvel::testing {

// A WebKitWebDriver session that drives a program's own web view: the driver
// starts `binary` with the test's environment, and the program hands the
// driver its window when automation is allowed (QUORVEL_TEST_AUTOMATION=1).
// Ends the session, and with it the program, and the driver when destroyed.
class WebDriverSession {
 public:
  static std::expected<std::unique_ptr<WebDriverSession>, std::string> start(const std::string& binary);
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // The script's return value. An asynchronous script ends by calling its
  // last argument with the value.
  std::expected<nlohmann::json, std::string> execute(std::string_view script,
                                                     nlohmann::json args = nlohmann::json::array());
  std::expected<nlohmann::json, std::string> execute_async(std::string_view script,
                                                           nlohmann::json args = nlohmann::json::array());
  std::expected<void, std::string> navigate(std::string_view url);
  std::expected<std::string, std::string> current_url();
  // What the web view shows, as the bytes of a PNG image.
  std::expected<std::string, std::string> screenshot();

 private:
  WebDriverSession(std::unique_ptr<ChildProcess> driver, int port) : driver_(std::move(driver)), port_(port) {}
  std::expected<nlohmann::json, std::string> command(std::string_view method, const std::string& path,
                                                     const nlohmann::json* body = nullptr);
  // The text a GET of the session's `endpoint` answers.
  std::expected<std::string, std::string> text_of(const std::string& endpoint);

  std::unique_ptr<ChildProcess> driver_;
  int port_;
  std::string session_;
};

}  // namespace quorvel::testing
