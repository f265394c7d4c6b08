// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "detection/common/tail_read.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

// Two readers share the offsets while a writer appends: the offsets' lock makes
// them read every byte exactly once together.
TEST(TailReadConcurrency, TwoReadersNeverConsumeTheSameBytes) {
  const testing::TempDir dir;
  const auto path = dir.path() / "hooks.log";
  testing::write_file(path, "");
  const FileOffsets offsets;
  std::atomic<bool> writing = true;
  std::atomic<std::size_t> consumed = 0;
  const auto reader = [&] {
    for (bool last_pass = false;; last_pass = !writing) {
      const auto text = read_new_text(path, offsets, TailReadRules{});
      consumed += text.size();
      if (last_pass && text.empty()) {
        return;
      }
    }
  };
  std::thread first(reader);
  std::thread second(reader);
  std::size_t written = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "{\"type\":\"stop\",\"n\":" + std::to_string(i) + "}\n";
    testing::append_file(path, line);
    written += line.size();
  }
  writing = false;
  first.join();
  second.join();
  EXPECT_EQ(consumed, written);
  EXPECT_EQ(offsets.offset(path), written);
}

}  // namespace
}  // namespace quorvel::detection
