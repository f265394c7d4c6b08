#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "detection/common/file_offsets.h"
#include "detection/common/tail_read.h"
#include "detection/common/walk.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::kForgingName;
using testing::kForgingNameShown;
using testing::write_file;

struct TrailCase {
  const char* name;
  std::function<void(const fs::path& file)> act;  // on a file whose name tries to forge a line
  std::string said;                               // what the DEBUG line says after the quoted name
};

// Each per-file decision of the shared file machinery leaves one DEBUG line
// that names the file between quotes, so a hostile name cannot forge a line.
TEST(DetectionTrail, EachDecisionOnAFileLeavesAQuotedDebugLine) {
  const TrailCase cases[] = {
      {"truncated",
       [](const fs::path& file) {
         const FileOffsets offsets;
         write_file(file, "a long first line\n");
         (void)read_new_text(file, offsets, TailReadRules{});
         write_file(file, "short\n");
         EXPECT_EQ(read_new_text(file, offsets, TailReadRules{}), "short\n");
       },
       " is shorter than what was read: reset to its start"},
      {"not UTF-8",
       [](const fs::path& file) {
         write_file(file, "\xff\xfe\n");
         EXPECT_EQ(read_new_text(file, FileOffsets(), TailReadRules{.decoding = Decoding::Strict}), "");
       },
       ": its new text is not UTF-8"},
      {"not a regular file",
       [](const fs::path& file) {
         fs::create_symlink("elsewhere", file);
         walk_root_files(file.parent_path(), 1, std::nullopt, [](const fs::path&) { ADD_FAILURE(); });
       },
       ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const fs::path file = dir.path() / std::string(kForgingName);
    const testing::LogCapture log;
    c.act(file);
    EXPECT_TRUE(log.contains("DEBUG belvik_lib::detection: "));
    EXPECT_TRUE(log.contains("\"" + (dir.path() / std::string(kForgingNameShown)).string() + "\"" + c.said));
    for (const auto& line : log.lines()) {
      EXPECT_FALSE(testing::holds_control_byte(line)) << line;
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
