#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "detection/common/json_members.h"

namespace quorvel::detection {

// Follows the values of a JSON text as a reader meets them and keeps those
// under the keys asked for. Depth counts the open objects and arrays: the
// top-level object's members sit at depth 1, the inner object's at depth 2,
// and everything deeper is only counted.
class JsonMemberTracker {
 public:
  explicit JsonMemberTracker(const JsonKeys& keys) : keys_(keys), look_{JsonMembers(keys.keys), std::nullopt} {}

  // Whether the text of the string value about to be read is kept.
  bool keeps_next_value() const { return pending_ != nullptr; }

  // A complete scalar; `text` is taken for a kept string.
  void value(JsonType type, std::string* text = nullptr);
  void open(JsonType type);  // Object or EmptyArray
  void close();
  void key(std::string_view key);

  JsonLook take() { return std::move(look_); }

 private:
  const JsonKeys& keys_;
  JsonLook look_;
  std::size_t depth_ = 0;
  std::optional<JsonMember>* pending_ = nullptr;  // where the next value goes, if anywhere
  bool pending_inner_ = false;                    // the next value is the inner member's
  bool inner_open_ = false;                       // inside the inner object
  JsonMember* open_array_ = nullptr;              // an array kept as empty until an element shows
  std::size_t open_array_depth_ = 0;
};

}  // namespace quorvel::detection
