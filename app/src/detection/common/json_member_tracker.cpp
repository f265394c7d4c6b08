/*
 * Collects, while a JSON scanner walks one value, the top-level members whose keys were asked for,
 * plus the members of one chosen inner object. key points a pending slot at the member to fill,
 * and the next value or open fills it. open and close keep the depth, so only keys at depth 1, and
 * keys at depth 2 inside the inner object, are recorded.
 */
#include "detection/common/json_member_tracker.h"

#include <utility>

namespace quorvel::detection {

void JsonMemberTracker::value(JsonType type, std::string* text) {
  // A remembered empty array becomes an Array as soon as any value arrives at its element depth.
  if (open_array_ != nullptr && depth_ == open_array_depth_) {
    open_array_->type = JsonType::Array;  // it has an element
    open_array_ = nullptr;
  }
  if (pending_ != nullptr) {
    *pending_ = JsonMember{type, text != nullptr ? std::move(*text) : std::string()};
    if (type == JsonType::EmptyArray) {
      open_array_ = &pending_->value();
      // The array opens at the current depth, so its elements arrive one level deeper.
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
}

void JsonMemberTracker::open(JsonType type) {
  value(type);
  ++depth_;
}

void JsonMemberTracker::close() {
  --depth_;
  // An array closed before any element stays recorded as EmptyArray.
  if (open_array_ != nullptr && depth_ + 1 == open_array_depth_) {
    open_array_ = nullptr;  // closed without an element
  }
  if (depth_ == 1) {
    inner_open_ = false;
  }
}

void JsonMemberTracker::key(std::string_view key) {
  if (depth_ == 1) {
    pending_ = look_.members.slot(key);
    // Marks the top-level key whose object's members are also wanted.
    pending_inner_ = !keys_.inner.empty() && key == keys_.inner;
  } else if (depth_ == 2 && inner_open_) {
    pending_ = look_.inner->slot(key);
  }
}

}  // namespace quorvel::detection
