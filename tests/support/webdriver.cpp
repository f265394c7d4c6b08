/*
 * Drives WebKitWebDriver for tests. It starts the driver in its own process group on a free
 * loopback port, waits until the driver accepts connections, then opens a session on the given
 * binary. Each command is one HTTP/1.1 request on a fresh connection, read to end of file. The
 * JSON "value" of the answer is unwrapped, and every failure is returned as text. The destructor
 * deletes the session and sends SIGTERM to the driver's whole group.
 */
#include "support/webdriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "support/wait.h"

namespace quorvel::testing {
namespace {

struct Socket {
  // Made in place; on failure fd is -1, and the later bind or connect fails with errno set.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Socket() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port nobody listens on now; the driver takes it a moment later.
std::expected<int, std::string> free_port() {
  // Binding port 0 lets the kernel choose a port, and getsockname reads the choice. The probe
  // closes on return, so the driver can bind that port.
  Socket probe;
  auto address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(probe.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(std::string("no free port: ") + std::strerror(errno));
  }
  return ntohs(address.sin_port);
}

bool connect_to(const Socket& connection, int port) {
  const auto address = loopback(port);
  return connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

struct HttpResponse {
  int status = 0;
  std::string body;
};

// One request on its own connection; the driver closes it after answering.
std::expected<HttpResponse, std::string> http(int port, std::string_view method, const std::string& path,
                                              const std::string& body) {
  Socket connection;
  if (!connect_to(connection, port)) {
    return std::unexpected(std::string("cannot reach the driver: ") + std::strerror(errno));
  }
  const timeval timeout{120, 0};
  // Without a receive timeout, a hung driver would block recv forever. With one, recv fails and
  // the partial answer goes on to the checks below.
  setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string request = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  // MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE; a short send counts
  // as failure.
  if (send(connection.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return std::unexpected("cannot send to the driver");
  }
  std::string answer;
  char buffer[4096];
  ssize_t count = 0;
  // With Connection: close the driver ends its answer by closing, so reading to end of file gets
  // the whole answer without Content-Length.
  while ((count = recv(connection.fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(count));
  }
  const auto head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.") || head_end == std::string::npos) {
    return std::unexpected("bad answer from the driver: " + answer);
  }
  const auto head = std::string_view(answer).substr(0, head_end);
  // A chunked body would still hold its chunk sizes, so it is refused rather than parsed.
  if (head.find("chunked") != std::string_view::npos) {
    return std::unexpected("chunked answers are not read");
  }
  // For "HTTP/1.1 404 Not Found", the three characters after the first space give 404. The body is
  // everything after the blank line.
  return HttpResponse{std::stoi(answer.substr(answer.find(' ') + 1, 3)), answer.substr(head_end + 4)};
}

// Standard base64 (RFC 4648) with padding, as WebDriver sends images.
std::expected<std::string, std::string> base64_decode(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    // Padding ends the input, and anything after it is ignored.
    if (c == '=') {
      break;
    }
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) {
      return std::unexpected("not base64");
    }
    // Each character adds 6 bits, and a byte is taken whenever 8 are held. Four characters give
    // three bytes; three give two, and the 2 bits left over are dropped.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>(bits >> count & 0xFF));
    }
  }
  return bytes;
}

}  // namespace

std::expected<std::unique_ptr<WebDriverSession>, std::string> WebDriverSession::start(const std::string& binary) {
  const auto port = free_port();
  if (!port) {
    return std::unexpected(port.error());
  }
  std::unique_ptr<ChildProcess> driver;
  try {
    // A process group of its own (setsid execs the driver in place), so the
    // program it starts, and that program's helpers, end with it.
    driver = std::make_unique<ChildProcess>(
        std::vector<std::string>{"setsid", "WebKitWebDriver", "--port=" + std::to_string(*port)});
  } catch (const std::system_error& error) {
    return std::unexpected(error.what());
  }
  // Made before the wait so every later failure still runs the destructor, which ends the driver.
  // session_ is empty then, so no DELETE is sent.
  std::unique_ptr<WebDriverSession> session(new WebDriverSession(std::move(driver), *port));
  // Uses a fresh socket per try, since the driver needs a moment after starting before it accepts.
  if (!wait_until([&] { return connect_to(Socket(), *port); })) {
    return std::unexpected("WebKitWebDriver does not listen");
  }
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", nlohmann::json::array()}}}}}}}};
  auto created = session->command("POST", "/session", &capabilities);
  if (!created) {
    return std::unexpected("no session: " + created.error());
  }
  // An answer without sessionId leaves session_ empty.
  session->session_ = created->value("sessionId", "");
  return session;
}

// setsid made the driver a group leader whose group id is its pid, so the negated pid reaches the
// whole group.
WebDriverSession::~WebDriverSession() {
  if (!session_.empty()) {
    (void)command("DELETE", "/session/" + session_);
  }
  // The driver may not have ended the program yet when it answers.
  kill(-driver_->pid(), SIGTERM);
}

std::expected<nlohmann::json, std::string> WebDriverSession::command(std::string_view method, const std::string& path,
                                                                     const nlohmann::json* body) {
  auto response = http(port_, method, path, body == nullptr ? "" : body->dump());
  if (!response) {
    return std::unexpected(response.error());
  }
  auto parsed = nlohmann::json::parse(response->body, nullptr, false);
  // Every WebDriver answer, success or error, wraps its content in "value". A status other than
  // 200 turns that value's error and message into the error text.
  if (parsed.is_discarded() || !parsed.contains("value")) {
    return std::unexpected("not a WebDriver answer: " + response->body);
  }
  auto& value = parsed["value"];
  if (response->status != 200) {
    return std::unexpected(value.value("error", "") + ": " + value.value("message", ""));
  }
  return std::move(value);
}

std::expected<nlohmann::json, std::string> WebDriverSession::execute(std::string_view script, nlohmann::json args) {
  const nlohmann::json body = {{"script", script}, {"args", std::move(args)}};
  return command("POST", "/session/" + session_ + "/execute/sync", &body);
}

std::expected<nlohmann::json, std::string> WebDriverSession::execute_async(std::string_view script,
                                                                           nlohmann::json args) {
  const nlohmann::json body = {{"script", script}, {"args", std::move(args)}};
  return command("POST", "/session/" + session_ + "/execute/async", &body);
}

std::expected<void, std::string> WebDriverSession::navigate(std::string_view url) {
  const nlohmann::json body = {{"url", url}};
  auto done = command("POST", "/session/" + session_ + "/url", &body);
  if (!done) {
    return std::unexpected(done.error());
  }
  return {};
}

std::expected<std::string, std::string> WebDriverSession::text_of(const std::string& endpoint) {
  auto value = command("GET", "/session/" + session_ + endpoint);
  if (!value) {
    return std::unexpected(value.error());
  }
  // For endpoints whose value is a bare string, as /url and /screenshot.
  if (!value->is_string()) {
    return std::unexpected("not a text: " + value->dump());
  }
  return value->get<std::string>();
}

std::expected<std::string, std::string> WebDriverSession::current_url() { return text_of("/url"); }

std::expected<std::string, std::string> WebDriverSession::screenshot() {
  auto image = text_of("/screenshot");
  if (!image) {
    return std::unexpected(image.error());
  }
  // The screenshot arrives as base64 text and is returned as raw image bytes.
  return base64_decode(*image);
}

}  // namespace quorvel::testing
