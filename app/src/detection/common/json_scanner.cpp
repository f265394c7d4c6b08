/*
 * Validates one JSON text, fed in pieces of any size, with a byte-at-a-time state machine, and
 * reports its structure to a JsonMemberTracker, which decides which string values are kept. feed
 * dispatches on state_: strings, literals and numbers keep their progress in their own fields so
 * they can span pieces, while structural bytes move between the Value, Key, Colon and CommaOrClose
 * states. open_objects_ records which bracket closes next. A number is checked for rounding to a
 * finite double without converting it, using the decimal order of its first significant digit and
 * its leading digits. feed may be called any number of times, then finish once to end a trailing
 * number and hand over the tracker's look.
 */
#include "detection/common/json_scanner.h"

#include <algorithm>
#include <limits>

namespace quorvel::detection {
namespace {

// Half-way between DBL_MAX and 2^1024, 2^1024 - 2^970: a number of order 308
// is finite exactly when its 309 leading digits are less (the half-way value
// itself rounds to even, which is infinity).
constexpr std::string_view kOverflowDigits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416"
    "692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959"
    "622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
// A number whose first significant digit has this decimal order needs the digit comparison; a
// lower order is always finite and a higher one never is.
constexpr std::int64_t kOverflowOrder = 308;
// Exponent digits saturate here, which keeps number_exponent_ * 10 and its sum with number_order_
// well inside std::int64_t.
constexpr std::int64_t kExponentCeiling = std::int64_t{1} << 40;  // far past any order a double reaches

// Only these four bytes count as JSON white space; any other, such as a form feed outside a
// string, fails.
bool is_json_white_space(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// A byte a string holds as it is: printable ASCII other than the quote and the backslash.
bool is_plain_string_byte(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// The inner member's name and the inner keys count too, since one key buffer serves both levels.
std::size_t longest_key(const JsonKeys& keys) {
  std::size_t longest = keys.inner.size();
  for (const auto key : keys.keys) {
    longest = std::max(longest, key.size());
  }
  for (const auto key : keys.inner_keys) {
    longest = std::max(longest, key.size());
  }
  return longest;
}

}  // namespace

// One byte more than the longest key: a longer key is cut to that length, so it still differs from
// each key asked for while the buffer stays bounded.
JsonMemberScanner::JsonMemberScanner(const JsonKeys& keys) : tracker_(keys), key_capacity_(longest_key(keys) + 1) {}

// Failed is sticky: feed's loop stops at once, and every later feed returns false without reading.
bool JsonMemberScanner::fail() {
  state_ = State::Failed;
  return false;
}

bool JsonMemberScanner::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ != State::Failed) {
    if (state_ == State::String) {
      // scan_string takes as many string bytes as it can and returns the position after them, so a
      // long plain run costs one call.
      at = scan_string(bytes, at);
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (state_ == State::Number) {
      // A byte the grammar does not take ends the number only if the number is complete and
      // finite: "-", "1.", "1e", "1e+" and "2e308" all fail here.
      if (number_byte(byte)) {
        ++at;
      } else if (number_is_finite() && number_part_ != NumberPart::Minus && number_part_ != NumberPart::Point &&
                 number_part_ != NumberPart::E && number_part_ != NumberPart::ExponentSign) {
        end_scalar(JsonType::Other);  // the byte that ended the number is read again after it
      } else {
        fail();
      }
      continue;
    }
    if (state_ == State::Literal) {
      // literal_rest_ views a string literal, so it stays valid from one feed call to the next.
      if (byte != static_cast<unsigned char>(literal_rest_.front())) {
        fail();
        continue;
      }
      literal_rest_.remove_prefix(1);
      ++at;
      if (literal_rest_.empty()) {
        end_scalar(JsonType::Other);
      }
      continue;
    }
    // Structural bytes are consumed here; the states handled above advance at themselves.
    ++at;
    if (is_json_white_space(byte)) {
      continue;
    }
    switch (state_) {
      case State::ValueOrClose:
        // A ']' closes only right after '['; after a comma the state is Value, so "[1,]" fails.
        if (byte == ']') {
          close();
        } else {
          start_value(byte);
        }
        break;
      case State::Value:
        start_value(byte);
        break;
      case State::KeyOrClose:
      case State::Key:
        // A '}' is taken only right after '{', so a trailing comma in an object fails too.
        if (byte == '}' && state_ == State::KeyOrClose) {
          close();
        } else if (byte == '"') {
          state_ = State::String;
          string_is_key_ = true;
          // Keys are always collected, capped at key_capacity_, since the tracker needs them to
          // place the value that follows.
          keep_text_ = true;
          in_string_ = InString::Plain;
          text_.clear();
        } else {
          fail();
        }
        break;
      case State::Colon:
        state_ = byte == ':' ? State::Value : State::Failed;
        break;
      case State::CommaOrClose:
        if (byte == ',') {
          // after_value sets CommaOrClose only while a container is open, so back() has an element
          // here.
          state_ = open_objects_.back() ? State::Key : State::Value;
        } else if (byte == (open_objects_.back() ? '}' : ']')) {
          close();
        } else {
          fail();
        }
        break;
      default:  // State::End: nothing but white space may follow the value
        fail();
        break;
    }
  }
  return state_ != State::Failed;
}

std::optional<JsonLook> JsonMemberScanner::finish() {
  if (state_ == State::Number) {
    // A top-level number has no byte after it to end it; the space takes the same path as one, so
    // an incomplete or infinite number still fails.
    feed(" ");  // white space ends the number as the end of the text does
  }
  // An open container, an unfinished string or literal, a failure, or nothing fed at all (state_
  // still Value) gives no result.
  if (state_ != State::End) {
    return std::nullopt;
  }
  return tracker_.take();
}

void JsonMemberScanner::start_value(unsigned char byte) {
  switch (byte) {
    case '{':
      open(true);
      return;
    case '[':
      open(false);
      return;
    case '"':
      state_ = State::String;
      string_is_key_ = false;
      // Whether the text is kept is settled before the string starts; strings that are not kept
      // are still fully validated.
      keep_text_ = tracker_.keeps_next_value();
      in_string_ = InString::Plain;
      text_.clear();
      return;
    case 't':
      literal_rest_ = "rue";
      break;
    case 'f':
      literal_rest_ = "alse";
      break;
    case 'n':
      literal_rest_ = "ull";
      break;
    default:
      if (byte != '-' && !is_digit(byte)) {
        fail();
        return;
      }
      state_ = State::Number;
      number_part_ = NumberPart::Minus;
      number_nonzero_ = false;
      number_order_ = 0;
      number_exponent_ = 0;
      exponent_negative_ = false;
      leading_count_ = 0;
      // The first digit goes through number_byte so that Minus moves on as it would after a sign;
      // a lone "-" stays in Minus and waits for a digit.
      if (byte != '-') {
        number_byte(byte);
      }
      return;
  }
  state_ = State::Literal;
}

void JsonMemberScanner::open(bool object) {
  tracker_.open(object ? JsonType::Object : JsonType::EmptyArray);
  open_objects_.push_back(object);
  state_ = object ? State::KeyOrClose : State::ValueOrClose;
}

void JsonMemberScanner::close() {
  tracker_.close();
  open_objects_.pop_back();
  // A closed container is itself a value in its parent, so the parent's next state follows.
  after_value();
}

void JsonMemberScanner::after_value() { state_ = open_objects_.empty() ? State::End : State::CommaOrClose; }

void JsonMemberScanner::end_scalar(JsonType type) {
  tracker_.value(type, type == JsonType::String && keep_text_ ? &text_ : nullptr);
  after_value();
}

std::size_t JsonMemberScanner::scan_string(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && state_ == State::String) {
    // Inside an escape or a UTF-8 sequence the fast path is skipped, and each byte goes alone
    // through string_byte.
    if (in_string_ == InString::Plain) {
      // Runs of plain bytes, nearly all of a string, are passed (or kept) at once.
      const auto* begin = bytes.data() + at;
      const auto* end = std::find_if_not(begin, bytes.data() + bytes.size(), [](char byte) {
        return is_plain_string_byte(static_cast<unsigned char>(byte));
      });
      if (end != begin) {
        keep(std::string_view(begin, end));
        at += static_cast<std::size_t>(end - begin);
        continue;
      }
    }
    // A quote, a backslash, a control byte or a non-ASCII byte ends the run and is handled alone.
    if (!string_byte(static_cast<unsigned char>(bytes[at]))) {
      fail();
      break;
    }
    ++at;
  }
  return at;
}

void JsonMemberScanner::keep(std::string_view decoded) {
  if (!keep_text_) {
    return;
  }
  if (string_is_key_) {
    // The room left is key_capacity_ minus what is kept, floored at zero, so a full key buffer
    // takes nothing more, even across pieces.
    decoded = decoded.substr(0, key_capacity_ - std::min(key_capacity_, text_.size()));
  }
  text_.append(decoded);
}

void JsonMemberScanner::keep_code_point(char32_t code_point) {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
  if (code_point < 0x80) {
    bytes[size++] = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes[size++] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[size++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes[size++] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[size++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes[size++] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[size++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  keep(std::string_view(bytes.data(), size));
}

bool JsonMemberScanner::hex_digit(unsigned char byte) {
  int digit = 0;
  if (is_digit(byte)) {
    digit = byte - '0';
  } else if (byte >= 'a' && byte <= 'f') {
    digit = byte - 'a' + 10;
  } else if (byte >= 'A' && byte <= 'F') {
    digit = byte - 'A' + 10;
  } else {
    return false;
  }
  // Each hex digit shifts in four bits: "00e9" gives 0xE9 after the fourth digit.
  code_unit_ = (code_unit_ << 4) | static_cast<char32_t>(digit);
  ++hex_digits_;
  return true;
}

// One byte of a string that is not a plain one, or of an escape or a UTF-8
// sequence under way. False when the string cannot go on with it.
bool JsonMemberScanner::string_byte(unsigned char byte) {
  switch (in_string_) {
    case InString::Plain:
      if (byte == '"') {
        end_string();
        return true;
      }
      if (byte == '\\') {
        in_string_ = InString::Escape;
        return true;
      }
      // UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
      utf8_low_ = 0x80;
      utf8_high_ = 0xBF;
      if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_left_ = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_left_ = 2;
        // The second byte's bounds: after E0 at least A0, after ED at most 9F, after F0 at least
        // 90, after F4 at most 8F.
        utf8_low_ = byte == 0xE0 ? 0xA0 : 0x80;
        utf8_high_ = byte == 0xED ? 0x9F : 0xBF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_left_ = 3;
        utf8_low_ = byte == 0xF0 ? 0x90 : 0x80;
        utf8_high_ = byte == 0xF4 ? 0x8F : 0xBF;
      } else {
        return false;  // a control character, a continuation byte, or no UTF-8 at all
      }
      // The raw bytes of a UTF-8 sequence are kept as they come, not decoded.
      keep(std::string_view(reinterpret_cast<const char*>(&byte), 1));
      in_string_ = InString::Utf8;
      return true;
    case InString::Utf8:
      if (byte < utf8_low_ || byte > utf8_high_) {
        return false;
      }
      keep(std::string_view(reinterpret_cast<const char*>(&byte), 1));
      // Only the first continuation byte has narrowed bounds; later ones take any byte from 80 to
      // BF.
      utf8_low_ = 0x80;
      utf8_high_ = 0xBF;
      if (--utf8_left_ == 0) {
        in_string_ = InString::Plain;
      }
      return true;
    case InString::Escape: {
      static constexpr std::string_view kEscaped = "\"\\/bfnrt";
      static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
      if (byte == 'u') {
        in_string_ = InString::Hex;
        code_unit_ = 0;
        hex_digits_ = 0;
        return true;
      }
      // kEscaped and kMeant line up, so 'n' at index 5 maps to the line feed at index 5.
      const auto found = kEscaped.find(static_cast<char>(byte));
      if (found == std::string_view::npos) {
        return false;
      }
      keep(kMeant.substr(found, 1));
      in_string_ = InString::Plain;
      return true;
    }
    case InString::Hex:
      if (!hex_digit(byte)) {
        return false;
      }
      if (hex_digits_ == 4) {
        if (code_unit_ >= 0xDC00 && code_unit_ <= 0xDFFF) {
          return false;  // a low surrogate with no high one before it
        }
        if (code_unit_ >= 0xD800 && code_unit_ <= 0xDBFF) {
          // A high surrogate is held until a backslash, a 'u' and four hex digits bring the low
          // one.
          high_surrogate_ = code_unit_;
          in_string_ = InString::HighBackslash;
          return true;
        }
        keep_code_point(code_unit_);
        in_string_ = InString::Plain;
      }
      return true;
    case InString::HighBackslash:
      // The state moves on before the check; on a wrong byte the false return makes scan_string
      // fail, so the new state is never used.
      in_string_ = InString::HighU;
      return byte == '\\';
    case InString::HighU:
      in_string_ = InString::LowHex;
      code_unit_ = 0;
      hex_digits_ = 0;
      return byte == 'u';
    case InString::LowHex:
      if (!hex_digit(byte)) {
        return false;
      }
      if (hex_digits_ == 4) {
        if (code_unit_ < 0xDC00 || code_unit_ > 0xDFFF) {
          return false;  // a high surrogate must be followed by a low one
        }
        keep_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (code_unit_ - 0xDC00));
        in_string_ = InString::Plain;
      }
      return true;
  }
  return false;
}

void JsonMemberScanner::end_string() {
  // A key goes to the tracker, which picks where the next value goes; a string value ends as a
  // scalar.
  if (string_is_key_) {
    tracker_.key(text_);
    state_ = State::Colon;
    return;
  }
  end_scalar(JsonType::String);
}

void JsonMemberScanner::number_digit(unsigned char digit) {
  // Leading zeros are not stored, so the kept digits start at the first significant one; digits
  // past 309 are dropped, as they cannot change the comparison at order 308.
  if (digit != '0' && !number_nonzero_) {
    number_nonzero_ = true;
  }
  if (number_nonzero_ && leading_count_ < leading_digits_.size()) {
    leading_digits_[leading_count_++] = static_cast<char>(digit);
  }
}

// The number's grammar, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, one
// byte at a time. False for a byte that is no part of it.
bool JsonMemberScanner::number_byte(unsigned char byte) {
  const bool digit = is_digit(byte);
  switch (number_part_) {
    case NumberPart::Minus:
      if (!digit) {
        return false;
      }
      // A leading zero moves to Zero, which takes only '.' or an exponent, so "01" ends at the
      // zero and the 1 then fails in the state after it.
      number_part_ = byte == '0' ? NumberPart::Zero : NumberPart::Int;
      number_digit(byte);
      return true;
    case NumberPart::Int:
      if (digit) {
        // Each further digit of the integer part raises the order of the first one.
        if (number_nonzero_) {
          // For "123" the order goes 0, 1, 2: the first digit stands for 1e2.
          ++number_order_;
        }
        number_digit(byte);
        return true;
      }
      [[fallthrough]];
    case NumberPart::Zero:
      if (byte == '.') {
        number_part_ = NumberPart::Point;
        return true;
      }
      if (byte == 'e' || byte == 'E') {
        number_part_ = NumberPart::E;
        return true;
      }
      return false;
    case NumberPart::Point:
    case NumberPart::Fraction:
      if (digit) {
        // For "0.001" the order falls to -3 before the 1 sets number_nonzero_.
        if (!number_nonzero_) {
          --number_order_;  // a leading zero of the fraction lowers the order of the first non-zero digit
        }
        number_part_ = NumberPart::Fraction;
        number_digit(byte);
        return true;
      }
      // A point must be followed by a digit before an exponent may start.
      if (number_part_ == NumberPart::Fraction && (byte == 'e' || byte == 'E')) {
        number_part_ = NumberPart::E;
        return true;
      }
      return false;
    case NumberPart::E:
      if (byte == '+' || byte == '-') {
        exponent_negative_ = byte == '-';
        number_part_ = NumberPart::ExponentSign;
        return true;
      }
      [[fallthrough]];
    case NumberPart::ExponentSign:
    case NumberPart::Exponent:
      if (!digit) {
        return false;
      }
      number_part_ = NumberPart::Exponent;
      number_exponent_ = std::min(kExponentCeiling, number_exponent_ * 10 + (byte - '0'));
      return true;
  }
  return false;
}

bool JsonMemberScanner::number_is_finite() const {
  if (!number_nonzero_) {
    return true;  // zero, however it is written
  }
  // For "1797e305" the order is 3 + 305 = 308, so the digits decide; "1e309" gives 309 and counts
  // as infinite, while "1e-400" underflows to a finite zero.
  const std::int64_t order = number_order_ + (exponent_negative_ ? -number_exponent_ : number_exponent_);
  if (order != kOverflowOrder) {
    return order < kOverflowOrder;
  }
  // Padding with zeros to 309 digits makes both strings the same length, so the string comparison
  // is numeric. An equal prefix counts as infinite, since the half-way value rounds to infinity
  // and any further digit only raises it.
  std::array<char, 309> digits{};
  std::ranges::fill(digits, '0');
  std::copy_n(leading_digits_.begin(), leading_count_, digits.begin());
  return std::string_view(digits.data(), digits.size()) < kOverflowDigits;
}

}  // namespace quorvel::detection
