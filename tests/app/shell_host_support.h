#pragma once

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::testing {

// The shell host of these tests, in a fresh home, with a record file of what
// its handlers saw and a file of its standard output (its log lines).
class ShellHost {
 public:
  enum class Start { Now, ByDriver };

  // `environment` is set in this process, so the host inherits it however it
  // is started.
  explicit ShellHost(const std::vector<std::pair<std::string, std::string>>& environment = {},
                     Start start = Start::Now) {
    setenv("QUORVEL_SHELL_HOST_RECORD", record_path().c_str(), 1);
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    if (start == Start::Now) {
      process_ = std::make_unique<ChildProcess>(std::vector<std::string>{QUORVEL_SHELL_HOST}, output_path());
    }
  }

  ChildProcess& process() { return *process_; }

  // The handler calls so far, a line each ("setup", "menu show", ...).
  std::vector<std::string> records() const {
    std::ifstream file(record_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  bool wait_for_record(const std::string& line) const {
    return wait_until([&] {
      const auto lines = records();
      return std::ranges::find(lines, line) != lines.end();
    });
  }

  std::string output() const {
    std::ifstream file(output_path());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::string record_path() const { return (home_.path() / "record.txt").string(); }
  std::string output_path() const { return (home_.path() / "output.txt").string(); }

  TempHome home_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace quorvel::testing
