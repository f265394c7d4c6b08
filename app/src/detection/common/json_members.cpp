#include "detection/common/json_members.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>
#include <istream>
#include <utility>

#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

using Json = nlohmann::json;

// Follows the parser's events and keeps the values under the keys asked for.
// Depth counts the open objects and arrays: the top-level object's members sit
// at depth 1, the inner object's at depth 2, and everything deeper is only
// counted, so a value of any size or depth costs no more than its longest
// single token.
class MemberReader final : public Json::json_sax_t {
 public:
  explicit MemberReader(const JsonKeys& keys) : keys_(keys), look_{JsonMembers(keys.keys), std::nullopt} {}

  bool null() override { return value(JsonType::Other); }
  bool boolean(bool /*value*/) override { return value(JsonType::Other); }
  bool number_integer(number_integer_t /*value*/) override { return value(JsonType::Other); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return value(JsonType::Other); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return value(JsonType::Other); }
  bool string(string_t& text) override { return value(JsonType::String, &text); }
  bool binary(binary_t& /*value*/) override { return value(JsonType::Other); }  // never in JSON text

  bool start_object(std::size_t /*elements*/) override { return open(JsonType::Object); }
  bool start_array(std::size_t /*elements*/) override { return open(JsonType::EmptyArray); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (depth_ == 1) {
      pending_ = look_.members.slot(key);
      pending_inner_ = !keys_.inner.empty() && key == keys_.inner;
    } else if (depth_ == 2 && inner_open_) {
      pending_ = look_.inner->slot(key);
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  JsonLook take() { return std::move(look_); }

 private:
  // A value (a scalar, or the start of an object or array) at the current depth.
  bool value(JsonType type, std::string* text = nullptr) {
    if (open_array_ != nullptr && depth_ == open_array_depth_) {
      open_array_->type = JsonType::Array;  // it has an element
      open_array_ = nullptr;
    }
    if (pending_ != nullptr) {
      *pending_ = JsonMember{type, text != nullptr ? std::move(*text) : std::string()};
      if (type == JsonType::EmptyArray) {
        open_array_ = &pending_->value();
        open_array_depth_ = depth_ + 1;
      }
      pending_ = nullptr;
    }
    if (pending_inner_) {
      // The last of the key's values decides, as in a parsed tree.
      look_.inner.reset();
      if (type == JsonType::Object) {
        look_.inner.emplace(keys_.inner_keys);
        inner_open_ = true;
      }
      pending_inner_ = false;
    }
    return true;
  }

  bool open(JsonType type) {
    value(type);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (open_array_ != nullptr && depth_ + 1 == open_array_depth_) {
      open_array_ = nullptr;  // closed without an element
    }
    if (depth_ == 1) {
      inner_open_ = false;
    }
    return true;
  }

  const JsonKeys& keys_;
  JsonLook look_;
  std::size_t depth_ = 0;
  std::optional<JsonMember>* pending_ = nullptr;  // where the next value goes, if anywhere
  bool pending_inner_ = false;                    // the next value is the inner member's
  bool inner_open_ = false;                       // inside the inner object
  JsonMember* open_array_ = nullptr;              // an array kept as empty until an element shows
  std::size_t open_array_depth_ = 0;
};

template <typename Parse>
std::optional<JsonLook> read_with(const JsonKeys& keys, Parse parse) {
  MemberReader reader(keys);
  if (!parse(reader)) {
    return std::nullopt;
  }
  return reader.take();
}

}  // namespace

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
  return index && members_[*index] ? &*members_[*index] : nullptr;
}

std::optional<std::string_view> JsonMembers::first_key_text(std::initializer_list<std::string_view> keys) const {
  for (const auto key : keys) {
    const JsonMember* member = find(key);
    if (member == nullptr) {
      continue;
    }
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

std::optional<JsonLook> read_json_value(std::string_view text, const JsonKeys& keys) {
  return read_with(keys, [text](MemberReader& reader) { return Json::sax_parse(text.begin(), text.end(), &reader); });
}

std::optional<JsonLook> read_json_value(std::istream& input, const JsonKeys& keys) {
  return read_with(keys, [&input](MemberReader& reader) { return Json::sax_parse(input, &reader); });
}

}  // namespace quorvel::detection
