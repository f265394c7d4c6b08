#pragma once

// The members of a JSON line as a parsed tree of the whole value gives them:
// the reference that the event-driven look-up must agree with. Header-only, so
// that the fuzz targets, which do not link the test support, share it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "detection/common/json_line.h"
#include "detection/common/json_scanner.h"

namespace quorvel::testing {

inline std::string describe_member(const detection::JsonMember* member) {
  if (member == nullptr) {
    return "absent";
  }
  switch (member->type) {
    case detection::JsonType::String:
      return "string " + nlohmann::json(member->text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case detection::JsonType::Object:
      return "object";
    case detection::JsonType::EmptyArray:
      return "empty array";
    case detection::JsonType::Array:
      return "array";
    case detection::JsonType::Other:
      return "other";
  }
  return "?";
}

inline std::optional<detection::JsonMember> tree_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto found = object.find(key);
  if (found == object.end()) {
    return std::nullopt;
  }
  if (found->is_string()) {
    return detection::JsonMember{detection::JsonType::String, found->get<std::string>()};
  }
  if (found->is_object()) {
    return detection::JsonMember{detection::JsonType::Object, {}};
  }
  if (found->is_array()) {
    return detection::JsonMember{found->empty() ? detection::JsonType::EmptyArray : detection::JsonType::Array, {}};
  }
  return detection::JsonMember{detection::JsonType::Other, {}};
}

inline std::optional<std::string> members_difference(const nlohmann::json& tree, const detection::JsonMembers& members,
                                                     std::span<const std::string_view> keys, std::string_view where) {
  for (const auto key : keys) {
    const auto expected = tree_member(tree, key);
    const std::string want = describe_member(expected ? &*expected : nullptr);
    const std::string got = describe_member(members.find(key));
    if (want != got) {
      return std::string(where) + std::string(key) + ": tree " + want + ", look-up " + got;
    }
  }
  return std::nullopt;
}

// The look-up of `line` fed to the scanner in two pieces, cut at `cut`, as a
// file read in chunks is.
inline std::optional<detection::JsonLook> read_in_two_pieces(std::string_view line, const detection::JsonKeys& keys,
                                                             std::size_t cut) {
  detection::JsonMemberScanner scanner(keys);
  cut = std::min(cut, line.size());
  scanner.feed(line.substr(0, cut));
  scanner.feed(line.substr(cut));
  return scanner.finish();
}

// How the look-up of `line` differs from the tree's, or nothing when they
// agree; with `cut`, the look-up is fed the line in two pieces cut there.
// A line counts as JSON for the tree when it parses whole, holds no NUL byte
// (the parser would end the text there) and starts with no byte-order mark.
inline std::optional<std::string> json_look_difference(std::string_view line, const detection::JsonKeys& keys,
                                                       std::optional<std::size_t> cut = std::nullopt) {
  const bool misread = line.find('\0') != std::string_view::npos || line.starts_with("\xEF\xBB\xBF");
  const auto tree = misread ? nlohmann::json(nlohmann::json::value_t::discarded)
                            : nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  const auto look = cut ? read_in_two_pieces(line, keys, *cut) : detection::read_json_line(line, keys);
  if (tree.is_discarded() != !look) {
    return std::string("tree says ") + (tree.is_discarded() ? "not JSON" : "JSON") + ", look-up disagrees";
  }
  if (!look) {
    return std::nullopt;
  }
  if (auto difference = members_difference(tree, look->members, keys.keys, "")) {
    return difference;
  }
  if (keys.inner.empty()) {
    return std::nullopt;
  }
  const auto inner = tree_member(tree, keys.inner);
  const bool inner_object = inner && inner->type == detection::JsonType::Object;
  if (inner_object != look->inner.has_value()) {
    return "inner object: tree " + std::string(inner_object ? "has" : "has none") + ", look-up disagrees";
  }
  if (!inner_object) {
    return std::nullopt;
  }
  return members_difference(tree[std::string(keys.inner)], *look->inner, keys.inner_keys, "inner ");
}

}  // namespace quorvel::testing
