// Serves the embedded settings page over HTTP on 127.0.0.1 through the
// program's own serving function, so a browser sees exactly the bytes, types
// and policy header the shell would give it. Prints its origin on the first
// line of standard output and runs until standard input closes.
//
//   quorvel_page_server                      serve
//   quorvel_page_server --page-api-scripts   print the page-API scripts as a JSON array
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "context/application_context.h"
#include "context/asset_serving.h"
#include "context/embedded_asset_data.h"

namespace {

using quorvel::context::ApplicationContext;

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request head up to the blank line; empty when the peer sends none.
std::string read_request_head(int socket) {
  std::string head;
  std::array<char, 4096> buffer{};
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (received <= 0) {
      return {};
    }
    head.append(buffer.data(), static_cast<std::size_t>(received));
  }
  return head;
}

std::string status_line(int status) {
  switch (status) {
    case 200:
      return "HTTP/1.1 200 OK\r\n";
    case 404:
      return "HTTP/1.1 404 Not Found\r\n";
    default:
      return "HTTP/1.1 405 Method Not Allowed\r\n";
  }
}

void answer(int socket, const ApplicationContext& context) {
  const std::string head = read_request_head(socket);
  const std::size_t method_end = head.find(' ');
  const std::size_t target_end = head.find(' ', method_end + 1);
  if (method_end == std::string::npos || target_end == std::string::npos || head.substr(0, method_end) != "GET") {
    send_all(socket, status_line(405) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const auto response =
      quorvel::context::serve_asset(context, head.substr(method_end + 1, target_end - method_end - 1));
  std::string reply = status_line(response.status);
  reply += "Content-Type: " + response.content_type + "\r\n";
  reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    reply += name + ": " + value + "\r\n";
  }
  reply += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  reply += response.body;
  send_all(socket, reply);
}

int serve(const ApplicationContext& context) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("quorvel_page_server");
    return 1;
  }
  std::cout << "http://127.0.0.1:" << ntohs(address.sin_port) << std::endl;

  // The test that started us is gone when our standard input closes.
  std::thread([] {
    std::array<char, 256> buffer{};
    while (::read(STDIN_FILENO, buffer.data(), buffer.size()) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) {
      continue;
    }
    // A connection of its own thread: a browser may open one and send nothing.
    std::thread([connection, &context] {
      answer(connection, context);
      ::close(connection);
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ApplicationContext context =
      quorvel::context::build_generated_context(quorvel::context::embedded_asset_source());
  if (argc == 2 && std::string_view(argv[1]) == "--page-api-scripts") {
    nlohmann::json scripts = nlohmann::json::array();
    for (const std::string_view script : context.page_api_scripts) {
      scripts.push_back(std::string(script));
    }
    std::cout << scripts.dump() << "\n";
    return 0;
  }
  return serve(context);
}
