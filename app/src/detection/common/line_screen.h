#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace quorvel::detection {

// Whether the rules compare texts as they are or lower-cased.
enum class LetterCase { Exact, Lowered };

// The only characters besides ASCII whose lower-case form holds ASCII letters:
// U+0130 (to "i" and a combining dot) and U+212A, the Kelvin sign (to "k").
inline constexpr std::array<std::string_view, 2> kLowersToAscii = {"\xC4\xB0", "\xE2\x84\xAA"};

// A quick and sure proof that a line holds nothing a detector's rules look
// for, so that the JSON parse and the lower-casing, which cost far more than
// the look itself, are spent only on lines that may match. When the screen
// lets a line through, the rules run on it unchanged.
//
// It looks for each whole JSON string value the rules compare, with its
// quotes, and for each phrase anywhere, case-insensitively when lowered. That
// is sound because:
// 1. A JSON string's escapes other than \u stand for quotes, backslashes,
//    slashes and control characters only, so a value holding none of those,
//    and any text inside such a value, is spelled in the line as it is; a \u
//    escape can spell any letter, so a line holding one always goes through.
// 2. Lower-casing keeps ASCII runs in place and turns only the characters of
//    kLowersToAscii into ASCII letters: a line holding one always goes through.
class LineScreen {
 public:
  using Texts = std::initializer_list<std::span<const std::string_view>>;

  // `values` are whole JSON string values, `phrases` texts anywhere in a line;
  // in lower case when the rules lower-case, each at least two bytes long.
  consteval LineScreen(LetterCase letter_case, Texts values, Texts phrases) : letter_case_(letter_case) {
    for (const auto list : values) {
      for (const auto text : list) {
        add(text, true);
      }
    }
    for (const auto list : phrases) {
      for (const auto text : list) {
        add(text, false);
      }
    }
    if (count_ == 0) {
      throw "a screen needs a text to look for";
    }
    // A window of the shortest text's length moves on by as much as the pair
    // of bytes at its end allows: that pair cannot end a text's first `shortest_`
    // bytes any closer to the window's end.
    for (std::size_t pair = 0; pair < shifts_.size(); ++pair) {
      shifts_[pair] = static_cast<std::uint8_t>(shortest_ - 1);
    }
    for (std::size_t i = 0; i < count_; ++i) {
      for (std::size_t end = 1; end < shortest_; ++end) {
        auto& shift = shifts_[pair_slot(byte_of(texts_[i], end - 1), byte_of(texts_[i], end))];
        shift = std::min(shift, static_cast<std::uint8_t>(shortest_ - 1 - end));
      }
    }
  }

  // False only when the rules cannot match the line.
  bool may_match(std::string_view line) const;

 private:
  struct Text {
    std::string_view text;
    bool quoted = false;
    constexpr std::size_t size() const { return text.size() + (quoted ? 2 : 0); }
  };

  static constexpr std::size_t kCapacity = 32;

  static constexpr unsigned char byte_of(const Text& text, std::size_t at) {
    if (text.quoted) {
      return at == 0 || at == text.text.size() + 1 ? '"' : static_cast<unsigned char>(text.text[at - 1]);
    }
    return static_cast<unsigned char>(text.text[at]);
  }

  // Pairs of bytes share 4096 slots; pairs that share one take the smaller shift.
  static constexpr std::size_t pair_slot(unsigned char first, unsigned char second) {
    return (static_cast<std::size_t>(first) << 4 ^ second) & 0xFFF;
  }

  consteval void add(std::string_view text, bool quoted) {
    const Text entry{text, quoted};
    if (count_ == kCapacity || entry.size() < 2 || entry.size() > 255) {
      throw "a screen takes at most 32 texts of 2 to 255 bytes";
    }
    for (const char c : text) {
      if (letter_case_ == LetterCase::Lowered && c >= 'A' && c <= 'Z') {
        throw "the texts of a lowered screen are in lower case";
      }
      // What an escape other than \u stands for would make the spelling in the line differ.
      if (quoted && (c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20)) {
        throw "a JSON value holds no character that an escape stands for";
      }
    }
    texts_[count_++] = entry;
    shortest_ = std::min(shortest_, entry.size());
  }

  template <LetterCase kCase>
  bool holds_a_text(std::string_view line) const;
  template <LetterCase kCase>
  bool holds_text_at(std::string_view line, std::size_t at) const;

  LetterCase letter_case_;
  std::array<Text, kCapacity> texts_{};
  std::size_t count_ = 0;
  std::size_t shortest_ = 255;
  std::array<std::uint8_t, 4096> shifts_{};
};

// Exactly whether the lower-cased text contains `needle` (ASCII, lower case),
// without lower-casing the text where its ASCII letters alone decide.
bool lowered_contains(std::string_view text, std::string_view needle);

}  // namespace quorvel::detection
