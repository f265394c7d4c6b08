#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::detection {

// The members of a JSON object that a rule asks about: `keys` of the top-level
// object, and `inner_keys` of its member `inner` when that is an object (the
// envelope of a Codex line keeps its kind there).
struct JsonKeys {
  std::span<const std::string_view> keys;
  std::string_view inner = {};
  std::span<const std::string_view> inner_keys = {};
};

// As much of a member's value as the rules look at: its type, and its text
// when it is a string.
enum class JsonType { String, Object, EmptyArray, Array, Other };
struct JsonMember {
  JsonType type = JsonType::Other;
  std::string text;
};

// The members found under the keys asked for. A key given twice counts with
// its last value, as it does in a parsed tree.
class JsonMembers {
 public:
  explicit JsonMembers(std::span<const std::string_view> keys) : keys_(keys), members_(keys.size()) {}

  // The member under `key`, which must be one of the keys asked for; none when absent.
  const JsonMember* find(std::string_view key) const;

  // The text of the first key of `keys` that is present, when that member is a
  // string. A present member of another type ends the look-up with nothing.
  std::optional<std::string_view> first_key_text(std::initializer_list<std::string_view> keys) const;

  // The same text lower-cased, or empty when no key gives one: what the rules compare.
  std::string lowered_first_key_text(std::initializer_list<std::string_view> keys) const;

  // Where the reader puts the value under the key, or none for a key not asked for.
  std::optional<JsonMember>* slot(std::string_view key);

 private:
  std::optional<std::size_t> index_of(std::string_view key) const;

  std::span<const std::string_view> keys_;
  std::vector<std::optional<JsonMember>> members_;
};

// What one JSON value holds under the keys: `members` stays empty for a value
// that is not an object; `inner` is there when the member `inner` is an object.
struct JsonLook {
  JsonMembers members;
  std::optional<JsonMembers> inner;
};

}  // namespace quorvel::detection
