#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace quorvel::testing {

// A private virtual X server for one test, so that what the test does to its
// windows (or a window manager it starts) cannot meet another test's. DISPLAY
// names it while it runs.
class XServer {
 public:
  XServer();  // throws when the server does not come up
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace quorvel::testing
