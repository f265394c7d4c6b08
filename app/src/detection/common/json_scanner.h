#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/common/json_member_tracker.h"
#include "detection/common/json_members.h"

namespace quorvel::detection {

// Reads one JSON value (RFC 8259, UTF-8) in pieces of any size, keeping only
// the members asked for. Values under other keys are checked and passed over
// without being stored, so a value of any size costs the kept members, one bit
// per open object or array, and a few hundred bytes. It accepts exactly the
// texts the JSON library accepts, less those holding a byte-order mark in
// front or a NUL byte; as there, a number must round to a finite double.
class JsonMemberScanner {
 public:
  explicit JsonMemberScanner(const JsonKeys& keys);

  // Takes the next bytes of the text. False once no continuation can make the
  // text one JSON value; later bytes are then ignored.
  bool feed(std::string_view bytes);

  // The members when the bytes fed are exactly one JSON value, apart from
  // JSON white space around it.
  std::optional<JsonLook> finish();

 private:
  enum class State : std::uint8_t {
    Value,         // a value must come
    ValueOrClose,  // right after '['
    KeyOrClose,    // right after '{'
    Key,           // after ',' in an object
    Colon,
    CommaOrClose,
    End,  // the value is complete: only white space may follow
    String,
    Literal,
    Number,
    Failed,
  };
  // Where a string is inside itself.
  enum class InString : std::uint8_t { Plain, Escape, Hex, HighBackslash, HighU, LowHex, Utf8 };
  enum class NumberPart : std::uint8_t { Minus, Zero, Int, Point, Fraction, E, ExponentSign, Exponent };

  void start_value(unsigned char byte);
  std::size_t scan_string(std::string_view bytes, std::size_t at);
  bool string_byte(unsigned char byte);
  bool hex_digit(unsigned char byte);
  void end_string();
  void keep(std::string_view decoded);
  void keep_code_point(char32_t code_point);
  bool number_byte(unsigned char byte);
  void number_digit(unsigned char digit);
  bool number_is_finite() const;
  void end_scalar(JsonType type);
  void open(bool object);
  void close();
  void after_value();
  bool fail();

  State state_ = State::Value;
  std::vector<bool> open_objects_;  // true for an object, false for an array, innermost last
  JsonMemberTracker tracker_;
  std::size_t key_capacity_;  // a key longer than every key asked for is none of theirs

  // The string being read, and what of it is kept.
  InString in_string_ = InString::Plain;
  bool string_is_key_ = false;
  bool keep_text_ = false;
  std::string text_;
  char32_t code_unit_ = 0;
  char32_t high_surrogate_ = 0;
  int hex_digits_ = 0;
  int utf8_left_ = 0;
  unsigned char utf8_low_ = 0x80;
  unsigned char utf8_high_ = 0xBF;

  // The literal being read: what is still to come of it.
  std::string_view literal_rest_;

  // The number being read: enough of its value to tell whether it is finite.
  NumberPart number_part_ = NumberPart::Minus;
  bool number_nonzero_ = false;       // a non-zero digit has shown
  std::int64_t number_order_ = 0;     // the decimal order of its first non-zero digit, before the exponent
  std::int64_t number_exponent_ = 0;  // saturated
  bool exponent_negative_ = false;
  std::array<char, 309> leading_digits_{};  // the first significant digits: decide at the order of DBL_MAX
  std::size_t leading_count_ = 0;
};

}  // namespace quorvel::detection
