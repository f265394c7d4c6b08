#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::settings {

// Writes one JSON object with no whitespace into a string: "{" when made,
// members separated by ",", "}" at end(). Keys are the program's own plain
// ASCII names and are written as given.
class CompactObjectWriter {
 public:
  explicit CompactObjectWriter(std::string& out);

  void bool_member(std::string_view key, bool value);
  void f32_member(std::string_view key, float value);
  void u64_member(std::string_view key, std::uint64_t value);
  // Starts a member whose value is an object; finish it with its own end().
  CompactObjectWriter object_member(std::string_view key);

  void end();

 private:
  void key(std::string_view key);

  std::string* out_;
  bool empty_ = true;
};

}  // namespace quorvel::settings
