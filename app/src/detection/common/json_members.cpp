/*
 * Keeps one optional member per asked-for key, in a vector parallel to the key span. The reader
 * writes through slot, and the rules read through find and the first-key-text helpers. Keys are
 * found by linear search, so a key listed twice resolves to its first position.
 */
#include "detection/common/json_members.h"

#include <algorithm>
#include <cassert>

#include "util/unicode_text.h"

namespace quorvel::detection {

std::optional<std::size_t> JsonMembers::index_of(std::string_view key) const {
  const auto found = std::ranges::find(keys_, key);
  return found == keys_.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - keys_.begin()));
}

std::optional<JsonMember>* JsonMembers::slot(std::string_view key) {
  const auto index = index_of(key);
  return index ? &members_[*index] : nullptr;
}

const JsonMember* JsonMembers::find(std::string_view key) const {
  const auto index = index_of(key);
  assert(index && "a rule looks only at the keys it asked for");
  // Both a key not asked for (once the assert is compiled out) and a known but absent key give
  // null.
  return index && members_[*index] ? &*members_[*index] : nullptr;
}

std::optional<std::string_view> JsonMembers::first_key_text(std::initializer_list<std::string_view> keys) const {
  for (const auto key : keys) {
    const JsonMember* member = find(key);
    if (member == nullptr) {
      continue;
    }
    // A present member that is not a string ends the search instead of trying the next key.
    if (member->type != JsonType::String) {
      return std::nullopt;
    }
    return member->text;
  }
  return std::nullopt;
}

std::string JsonMembers::lowered_first_key_text(std::initializer_list<std::string_view> keys) const {
  const auto text = first_key_text(keys);
  return text ? util::to_lower(*text) : std::string();
}

}  // namespace quorvel::detection
