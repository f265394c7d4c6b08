#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::testing {

// Installs the logging facility once per test process, at every level and
// without colour, keeping the formatted lines for the test to read.
class LogCapture {
 public:
  LogCapture();  // clears what earlier tests of the process logged

  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;      // any line holding `text`
  std::size_t count(const std::string& text) const;  // the lines holding `text`
};

}  // namespace quorvel::testing
