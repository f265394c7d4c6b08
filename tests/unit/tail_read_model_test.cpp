#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "detection/common/tail_read.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::ManualClock;
using testing::TempDir;
using testing::write_file;

// The file as the rules see it, kept in memory beside the real one: its bytes
// (none when it does not exist), the offset the map should hold for it, and
// its unfinished last line: the file's length when it was seen and since when.
struct Model {
  std::optional<std::string> file;
  std::optional<std::uint64_t> offset;
  std::optional<std::pair<std::uint64_t, std::chrono::milliseconds>> unfinished;

  // What one look at time `now` must give, and the offset it must leave.
  std::string look(const TailReadRules& rules, std::chrono::milliseconds now) {
    // A line that stood long enough is read as it stands; one seen growing waits again.
    std::optional<std::uint64_t> stood;
    if (unfinished && file && unfinished->first == file->size()) {
      if (now - unfinished->second < kUnfinishedLineWait) {
        return "";
      }
      stood = file->size();
    }
    unfinished.reset();
    if (!file) {
      return "";
    }
    const std::uint64_t size = file->size();
    std::uint64_t from = offset.value_or(0);
    if (size < from) {
      offset = 0;
      if (rules.shrink == ShrinkRule::ResetAndSkip) {
        return "";
      }
      from = 0;
    }
    if (from >= size) {
      return "";
    }
    const std::uint64_t wanted = rules.window ? std::min<std::uint64_t>(size - from, *rules.window) : size - from;
    std::string bytes = file->substr(from, wanted);
    const auto last_break = bytes.rfind('\n');
    const std::uint64_t lines = last_break == std::string::npos ? 0 : last_break + 1;
    const bool window_cut = from + wanted < size;
    std::uint64_t taken = lines;
    if (window_cut && lines == 0) {
      taken = wanted;  // a line longer than the window
    } else if (!window_cut && stood) {
      taken = *stood - from;
    }
    bytes.resize(taken);
    if (rules.decoding == Decoding::Strict && !util::is_valid_utf8(bytes)) {
      return "";
    }
    if (!window_cut && taken < wanted) {
      unfinished = {size, now};
    }
    offset = from + bytes.size();
    return rules.decoding == Decoding::Lossy ? util::to_utf8_lossy(bytes) : bytes;
  }
};

// Appended text made of pieces that make decoding matter: line ends, two- and
// three-byte characters, an invalid byte, and cuts that split a character
// between two appends.
class Chunks {
 public:
  explicit Chunks(std::uint32_t seed) : random_(seed) {}

  std::string next(std::size_t max_pieces) {
    static const std::string pieces[] = {"a", "line", "\n", "\r\n", "\xc3\xa9", "\xe2\x82\xac", "\xff", " "};
    std::string text;
    const auto count = std::uniform_int_distribution<std::size_t>(0, max_pieces)(random_);
    for (std::size_t i = 0; i < count; ++i) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random_)];
    }
    if (!text.empty() && chance(4)) {
      text.resize(std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random_));
    }
    return text;
  }

  std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
  bool chance(unsigned one_in) { return below(one_in) == 0; }

 private:
  std::mt19937 random_;
};

enum class Op { Append, Truncate, Rewrite, Delete, Recreate, Wait, Look };

// One run: random changes to a real file and looks at it, each look checked
// against the model. Returns the history when they part, for the failure message.
std::optional<std::string> diverges(const fs::path& path, const TailReadRules& rules, std::uint32_t seed,
                                    std::size_t steps, std::size_t max_pieces) {
  Chunks random(seed);
  Model model;
  const ManualClock clock;
  const FileOffsets offsets(clock);
  std::string history;
  for (std::size_t step = 0; step < steps; ++step) {
    // Looks come as often as all changes and waits together.
    const auto op = random.chance(2) ? Op::Look : static_cast<Op>(random.below(6));
    switch (op) {
      case Op::Append: {
        const auto bytes = random.next(max_pieces);
        append_file(path, bytes);
        model.file = model.file.value_or("") + bytes;
        history += " append " + std::to_string(bytes.size());
        break;
      }
      case Op::Truncate:
        if (model.file) {
          model.file->resize(random.below(model.file->size() + 1));
          fs::resize_file(path, model.file->size());
          history += " truncate to " + std::to_string(model.file->size());
        }
        break;
      case Op::Rewrite:
        // Other bytes in the same length: only what lies past the offset is new.
        if (model.file) {
          std::string bytes = random.next(max_pieces);
          bytes.resize(model.file->size(), 'z');
          write_file(path, bytes);
          model.file = bytes;
          history += " rewrite";
        }
        break;
      case Op::Delete:
        fs::remove(path);
        model.file.reset();
        history += " delete";
        break;
      case Op::Recreate: {
        fs::remove(path);
        const auto bytes = random.next(max_pieces);
        write_file(path, bytes);
        model.file = bytes;
        history += " recreate " + std::to_string(bytes.size());
        break;
      }
      case Op::Wait: {
        // Around the time an unfinished line must stand.
        const auto by = std::chrono::milliseconds(random.below(3) * 1000);
        clock.advance(by);
        history += " wait " + std::to_string(by.count()) + " ms";
        break;
      }
      case Op::Look: {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
        const std::string wanted = model.look(rules, now);
        const std::string got = read_new_text(path, offsets, rules);
        history += " look " + std::to_string(wanted.size());
        if (got != wanted || offsets.offset(path) != model.offset) {
          return history + " (the look gave " + std::to_string(got.size()) + " bytes, offset " +
                 std::to_string(offsets.offset(path).value_or(0)) + ", the model " +
                 std::to_string(model.offset.value_or(0)) + ")";
        }
        break;
      }
    }
  }
  return std::nullopt;
}

std::string described(const TailReadRules& rules) {
  return (rules.window ? "window " + std::to_string(*rules.window) : std::string("no window")) +
         (rules.shrink == ShrinkRule::ResetAndRead ? ", reset-and-read" : ", reset-and-skip") +
         (rules.decoding == Decoding::Lossy ? ", lossy" : ", strict");
}

// Every pairing of the rules, over thousands of short runs on small files with
// small windows, so that windows cut lines and characters all the time.
TEST(TailReadModel, LooksGiveExactlyWhatTheRulesSay) {
  const TempDir dir;
  const auto path = dir.path() / "agent.jsonl";
  std::uint32_t seed = 1;
  for (const auto shrink : {ShrinkRule::ResetAndRead, ShrinkRule::ResetAndSkip}) {
    for (const auto decoding : {Decoding::Lossy, Decoding::Strict}) {
      for (const std::optional<std::size_t> window : {std::optional<std::size_t>(5), std::optional<std::size_t>(17),
                                                      std::optional<std::size_t>(), std::optional<std::size_t>()}) {
        const TailReadRules rules{.window = window, .shrink = shrink, .decoding = decoding};
        for (int run = 0; run < 300; ++run, ++seed) {
          fs::remove(path);
          const auto history = diverges(path, rules, seed, 40, 6);
          ASSERT_FALSE(history) << described(rules) << ", seed " << seed << ":" << *history;
        }
      }
    }
  }
}

// The real window, with appends of up to three windows between looks.
TEST(TailReadModel, TheWindowSplitsLargeAppendsIntoSteps) {
  const TempDir dir;
  const auto path = dir.path() / "agent.log";
  for (const auto shrink : {ShrinkRule::ResetAndRead, ShrinkRule::ResetAndSkip}) {
    const TailReadRules rules{.shrink = shrink};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      fs::remove(path);
      const auto history = diverges(path, rules, seed, 30, kTailReadWindow);
      ASSERT_FALSE(history) << described(rules) << ", seed " << seed << ":" << *history;
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
