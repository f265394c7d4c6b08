#include "detection/common/line_screen.h"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/agents/windsurf.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

constexpr std::array kWords = {"stop"sv, "turn.completed"sv};
constexpr std::array kPhrases = {"task complete"sv};
// Both screens use the same texts and differ only in letter case, so each row of the first test
// checks the two modes against the same line.
constexpr LineScreen kLowered(LetterCase::Lowered, {kWords}, {kPhrases});
constexpr LineScreen kExact(LetterCase::Exact, {kWords}, {kPhrases});

// As the cases below show, kKelvin lower-cases to 'k', and kDottedCapitalI lower-cases to "i"
// followed by a combining dot.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";

TEST(LineScreen, LetsThroughEveryLineThatHoldsATextOrCouldSpellOne) {
  struct Case {
    std::string line;
    bool lowered;
    bool exact;
  };
  // A word only counts with quotes on both sides, so "stopped", non-stop and an unclosed "stop
  // fail. A phrase needs no quotes. In lowered mode, one character from kLowersToAscii is enough
  // to pass, as the row x plus kDottedCapitalI shows.
  const Case cases[] = {
      {R"({"type":"stop"})", true, true},
      {R"({"type":"STOP"})", true, false},
      {R"({"a":1,"type":"Turn.Completed"})", true, false},
      {R"("stop")", true, true},                // the text is the whole line
      {R"({"type":"stopped"})", false, false},  // a value is looked for whole
      {R"({"type":"non-stop"})", false, false},
      {R"(stop "stop)", false, false},
      {"Task Complete.", true, false},
      {"the task complete", true, true},  // at the end of the line
      {"task complet", false, false},
      {R"({"type":"\u0053top"})", true, true},  // an escape may spell any letter
      {R"({"\u0074ype":"x"})", true, true},
      {R"({"type":"s\ttop","text":"a\nb"})", false, false},       // other escapes cannot
      {"tas" + std::string(kKelvin) + " complete", true, false},  // lowers to "task complete"
      {"x" + std::string(kDottedCapitalI), true, false},
      {"caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x9C\x93", false, false},
      {"", false, false},
      {"s", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kLowered.may_match(c.line), c.lowered) << "lowered: " << c.line;
    EXPECT_EQ(kExact.may_match(c.line), c.exact) << "exact: " << c.line;
  }
}

// The filler 't' and the tail pots" reuse the texts' own bytes, so a window that skips ahead on a
// partial match would miss the text at some offsets.
TEST(LineScreen, FindsATextWhereverTheSkippingWindowLands) {
  // Every offset of the text in a line of filler that shares its bytes.
  for (std::size_t before = 0; before < 40; ++before) {
    for (const std::string_view text : {R"("stop")"sv, "task complete"sv, R"("turn.completed")"sv}) {
      std::string line = std::string(before, 't') + std::string(text) + "pots\"";
      EXPECT_TRUE(kLowered.may_match(line)) << line;
      // Replaces the text's last byte. For "stop" that is the closing quote, so the line no longer
      // holds the word and must fail.
      line[before + text.size() - 1] = 'x';
      EXPECT_FALSE(kLowered.may_match(line)) << line;
    }
  }
}

// Against a plain search for every text in random lines made of the texts'
// own bytes, where skipping ahead could miss one.
TEST(LineScreen, AgreesWithAPlainSearchOnRandomLines) {
  const std::string alphabet = "stopTASK.cmle_dun\"\\ ";
  const std::vector<std::string> texts = {R"("stop")", R"("turn.completed")", "task complete", "\\u"};
  // A fixed seed of 7 makes every run draw the same 20000 lines.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // A line grows until it reaches its drawn length of up to 47 bytes. It may overshoot, because
    // a pasted prefix of a text can add up to 15 bytes at once.
    for (auto length = random() % 48; line.size() < length;) {
      line += random() % 8 == 0 ? texts[random() % texts.size()].substr(0, random() % 16)
                                : std::string(1, alphabet[random() % alphabet.size()]);
    }
    std::string lowered = line;
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool holds = std::ranges::any_of(texts, [&](const std::string& text) { return lowered.contains(text); });
    ASSERT_EQ(kLowered.may_match(line), holds) << line;
  }
}

// The screen's promise rests on one fact of Unicode: no character but ASCII
// and the two of kLowersToAscii lower-cases to anything holding ASCII.
TEST(LineScreen, OnlyItsTwoCharactersLowerCaseIntoAscii) {
  // Surrogates are skipped because they have no UTF-8 form.
  for (UChar32 code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
    if (U_IS_SURROGATE(code_point)) {
      continue;
    }
    std::array<char, 4> bytes{};
    std::int32_t length = 0;
    // Four bytes are enough for any code point up to 0x10FFFF, so the unchecked append cannot
    // overrun bytes.
    U8_APPEND_UNSAFE(bytes.data(), length, code_point);
    const std::string character(bytes.data(), static_cast<std::size_t>(length));
    const std::string lowered = util::to_lower(character);
    const bool holds_ascii = std::ranges::any_of(lowered, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (holds_ascii) {
      EXPECT_TRUE(std::ranges::find(kLowersToAscii, character) != kLowersToAscii.end())
          << "U+" << std::hex << code_point;
    }
  }
}

TEST(LineScreen, LoweredContainsAnswersAsLowerCasingWould) {
  struct Case {
    std::string text;
    std::string_view needle;
    bool contains;
  };
  // Both sides are lowered before the search. Ä becomes a non-ASCII ä, so it is no "a", and the
  // combining dot after "i" keeps "id" from matching.
  const Case cases[] = {
      {"role: ASSISTANT", "assistant", true},
      {"an assistan", "assistant", false},
      {"assist ant", "assistant", false},
      {"\xC3\x84ssistant", "assistant", false},  // Ä lowers to ä
      {"", "assistant", false},
      {"tas" + std::string(kKelvin), "task", true},
      {std::string(kDottedCapitalI), "i", true},  // to "i" and a combining dot
      {std::string(kDottedCapitalI) + "d", "id", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowered_contains(c.text, c.needle), c.contains) << c.text;
  }
}

// Lines the screen must never hold back from a detector's rules: the words
// spelled through escapes or through characters that lower-case into them.
TEST(ScreenedLineRules, EscapedAndLookAlikeSpellingsStillMatch) {
  const auto claude = [](std::string_view line) {
    return claude_line_event(line, "run", ClaudeLines::Log).has_value();
  };
  const auto cursor = [](std::string_view line) { return editor_line_matches(kCursorValues, line); };
  const auto windsurf = [](std::string_view line) { return editor_line_matches(kWindsurfValues, line); };
  const std::string kelvin(kKelvin);
  const std::pair<std::function<bool(std::string_view)>, std::string> cases[] = {
      {claude, R"({"hook_event_name":"\u0053top"})"},
      {claude, R"({"\u0074ype":"result"})"},
      {claude, R"({"status":"\u0049dle"})"},
      {claude, R"({"type":"notific\u0061tion"})"},
      {claude, "Tas" + kelvin + " complete"},
      {codex_text_says_finished, R"({"type":"task_\u0063omplete"})"},
      {codex_text_says_finished, "TAS" + kelvin + " COMPLETE"},
      {codex_text_says_finished, R"({"type":"TAS)" + kelvin + R"(_COMPLETE"})"},
      {codex_text_says_finished, "ASSISTANT: here you go"},
      {is_grok_turn_end, R"({"type":"turn_\u0065nded"})"},
      {cursor, R"({"event":"\u0044one"})"},
      {cursor, "Composer tas" + kelvin + " complete"},
      {windsurf, R"({"type":"cascade_\u0064one"})"},
      {windsurf, "Tas" + kelvin + " complete"},
      {windsurf, R"({"agent_action_name":"post_c\u0061scade_response"})"},
      {is_antigravity_finding, R"({"type":"\u0054ASK_COMPLETED"})"},
      {is_antigravity_finding, R"({"type":"PLANNER_RESP\u004fNSE","source":"MODEL"})"},
  };
  for (const auto& [rules, line] : cases) {
    EXPECT_TRUE(rules(line)) << line;
  }
}

}  // namespace
}  // namespace quorvel::detection
