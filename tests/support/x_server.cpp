#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quorvel::testing {
namespace {

// Reads the display number the server writes once it accepts connections.
std::string read_display_number(int fd) {
  std::string number;
  char c = 0;
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 20'000) > 0 && read(fd, &c, 1) == 1 && c != '\n') {
    number += c;
  }
  return number;
}

}  // namespace

XServer::XServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Only the writing end goes to the server.
  fcntl(fds[1], F_SETFD, 0);
  try {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  const std::string number = read_display_number(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
  unsetenv("DISPLAY");
  server_.reset();
}

}  // namespace quorvel::testing
