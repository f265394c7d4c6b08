// test-labels: threads
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "detection/agents/antigravity_session.h"
#include "support/agent_runs.h"
#include "support/change_feed_fixtures.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::AntigravityRun;
using testing::append_file;
using testing::set_modified_time;
using testing::write_file;

constexpr std::string_view kAntigravityTarget = "belvik_lib::detection::antigravity";
const std::string kFinding = "{\"type\":\"PLANNER_RESPONSE\",\"source\":\"MODEL\",\"tool_calls\":[]}\n";
const std::string kUserInput = "{\"type\":\"USER_INPUT\",\"text\":\"and now the tests\"}\n";
const std::string kWalkthrough = R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH"})";
constexpr int kHistoryConversations = 1000;
// A new transcript this long or longer is taken from its end.
constexpr std::size_t kReadFromStartBelow = 32768;

// Conversations are named by a hyphenated identifier, which their events carry.
std::string conversation_id(int index) { return fmt::format("{:08x}-0000-4000-8000-{:012x}", index, index); }

class AntigravityChangeFeed : public ::testing::Test {
 protected:
  fs::path root() const { return home_.path() / ".gemini/antigravity"; }
  fs::path conversation(std::string_view id) const { return root() / "brain" / id; }
  fs::path transcript(std::string_view id) const { return conversation(id) / "logs/transcript.jsonl"; }
  fs::path metadata(std::string_view id) const { return conversation(id) / "walkthrough.metadata.json"; }

  // Months of conversations, each with a transcript that ends in a finding
  // and a walkthrough written at a time long past.
  void write_history() const {
    for (int i = 0; i < kHistoryConversations; ++i) {
      const auto id = conversation_id(i);
      write_file(transcript(id), kUserInput + kFinding);
      write_file(metadata(id), kWalkthrough);
      set_modified_time(metadata(id), 1000);
    }
  }

  // A scan's cycle; the sessions it heard.
  static std::multiset<std::string> scan(AntigravityRun& run) {
    EXPECT_TRUE(run.scan());
    return testing::sessions_of(run.arrived());
  }

  const testing::TempHome home_;
};

TEST_F(AntigravityChangeFeed, AHeavyHomeHidesNeitherANewConversationNorHowFarAnOldOneWasRead) {
  write_history();
  AntigravityRun run;
  const auto old = conversation_id(kHistoryConversations / 2);
  const auto small = conversation_id(kHistoryConversations);
  const auto large = conversation_id(kHistoryConversations + 1);
  // A resumed old conversation goes on from its length at start, and its
  // walkthrough, written again, is news.
  append_file(transcript(old), kUserInput);
  write_file(metadata(old), kWalkthrough);
  set_modified_time(metadata(old), 2000);
  // New conversations: a small transcript is read from its start, a large one
  // from its end; a new walkthrough is judged when first seen.
  write_file(transcript(small), kFinding);
  write_file(metadata(small), kWalkthrough);
  set_modified_time(metadata(small), 2000);
  write_file(transcript(large), kFinding + std::string(kReadFromStartBelow, 'x') + "\n");
  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.arrived().empty());  // new files and metadata wait for the scan
  EXPECT_EQ(scan(run), (std::multiset{old, small, small}));

  append_file(transcript(old), kFinding);
  append_file(transcript(large), kFinding);
  set_modified_time(metadata(small), 2001);
  EXPECT_EQ(scan(run), (std::multiset{large, old, small}));
  EXPECT_TRUE(scan(run).empty());
  EXPECT_TRUE(run.stop().empty());
}

TEST_F(AntigravityChangeFeed, LostEventsLoseNoConversation) {
  write_history();
  AntigravityRun run;
  // More events than the kernel queues between two cycles: it drops the rest.
  testing::overflow_change_queue(root() / "noise.txt");
  std::multiset<std::string> heard;
  for (int i = 0; i < 20; ++i) {
    const auto grown = conversation_id(i * (kHistoryConversations / 20));
    append_file(transcript(grown), kFinding);
    const auto added = conversation_id(kHistoryConversations + i);
    write_file(transcript(added), kFinding);
    heard.insert({grown, added});
  }
  const auto rewritten = conversation_id(7);
  set_modified_time(metadata(rewritten), 2000);
  heard.insert(rewritten);
  EXPECT_EQ(scan(run), heard);
  EXPECT_TRUE(scan(run).empty());
}

TEST_F(AntigravityChangeFeed, ALinkedRootRecreatedFoldersAndAHomeOnTmpfsKeepReporting) {
  const auto first = conversation_id(1);
  const auto second = conversation_id(2);
  const auto third = conversation_id(3);
  testing::on_disk_and_tmpfs(home_.path(), [&](const fs::path& place) {
    const auto real = place / "antigravity-data";
    fs::remove_all(root());
    write_file(real / "brain" / first / "logs/transcript.jsonl", "");
    fs::create_directories(root().parent_path());
    fs::create_directory_symlink(real, root());
    const testing::LogCapture log;
    {
      AntigravityRun run;
      append_file(transcript(first), kUserInput + kFinding);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(testing::sessions_of(run.arrived()), std::multiset{first});
      // The conversation folder removed and made again: the shorter transcript is read from its start.
      fs::remove_all(conversation(first));
      EXPECT_TRUE(scan(run).empty());
      write_file(transcript(first), kFinding);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(testing::sessions_of(run.arrived()), std::multiset{first});
      // The brain folder removed and made again, with a new conversation.
      fs::remove_all(root() / "brain");
      EXPECT_TRUE(scan(run).empty());
      write_file(transcript(second), kFinding);
      EXPECT_EQ(scan(run), std::multiset{second});
      // The linked folder itself goes and comes back.
      fs::remove_all(real);
      EXPECT_TRUE(scan(run).empty());
      write_file(real / "brain" / third / "logs/transcript.jsonl", kFinding);
      EXPECT_EQ(scan(run), std::multiset{third});
      append_file(transcript(third), kFinding);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(run.stop(), std::vector{antigravity_event(third)});
    }
    EXPECT_FALSE(log.contains("No change feed"));
  });
}

TEST_F(AntigravityChangeFeed, AFolderTreeDeeperThanTheScanIsNotWatchedAndReportingGoesOn) {
  const auto id = conversation_id(1);
  write_file(transcript(id), "");
  const testing::LogCapture log;
  AntigravityRun run;
  // Deeper than a path may be: the feed watches only as deep as transcripts lie.
  testing::make_nested_folders(conversation(id) / "deep", 2100);
  EXPECT_TRUE(scan(run).empty());
  append_file(transcript(id), kFinding);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(testing::sessions_of(run.arrived()), std::multiset{id});
  const auto newer = conversation_id(2);
  write_file(transcript(newer), kFinding);
  EXPECT_EQ(scan(run), std::multiset{newer});
  EXPECT_FALSE(log.contains("No change feed"));
  run.stop();
  fs::remove_all(conversation(id) / "deep");
}

}  // namespace
}  // namespace quorvel::detection
