/*
 * Each writer appends to a string it does not own. key() puts a comma before every member except
 * the first. A nested writer shares the same string, so its end() must come before the parent
 * writes its next member.
 */
#include "settings/compact_object_writer.h"

#include "settings/scalar_text.h"

namespace quorvel::settings {

CompactObjectWriter::CompactObjectWriter(std::string& out) : out_(&out) { *out_ += '{'; }

void CompactObjectWriter::bool_member(std::string_view key, bool value) {
  this->key(key);
  append_bool_json(*out_, value);
}

void CompactObjectWriter::f32_member(std::string_view key, float value) {
  this->key(key);
  append_f32_json(*out_, value);
}

void CompactObjectWriter::u64_member(std::string_view key, std::uint64_t value) {
  this->key(key);
  append_u64_json(*out_, value);
}

CompactObjectWriter CompactObjectWriter::object_member(std::string_view key) {
  this->key(key);
  return CompactObjectWriter(*out_);
}

void CompactObjectWriter::end() { *out_ += '}'; }

void CompactObjectWriter::key(std::string_view key) {
  if (!empty_) {
    *out_ += ',';
  }
  // Example: two members come out as {"a":true,"b":1}.
  empty_ = false;
  *out_ += '"';
  *out_ += key;
  *out_ += "\":";
}

}  // namespace quorvel::settings
