#include "detection/common/walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "detection/common/folder_listing.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<fs::path> walked(const fs::path& root, std::size_t depth, std::optional<std::size_t> entries) {
  std::vector<fs::path> files;
  walk_root_files(root, depth, entries, [&](const fs::path& path) { files.push_back(path); });
  return files;
}

// The files of a pre-order walk in listing order, the order a walk without a limit promises.
void listed_files(const fs::path& folder, std::vector<fs::path>& files) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    } else if (entry.is_directory()) {
      listed_files(entry.path(), files);
    }
  }
}

TEST(Walk, GivesFilesInListingOrderEachFolderFollowedByItsContents) {
  const TempDir dir;
  for (const char* name : {"a/1.log", "a/x/2.log", "a/x/y/3.log", "b/4.log", "5.log", "c/6.log", "c/d/7.log"}) {
    write_file(dir.path() / name, "");
  }
  std::vector<fs::path> expected;
  listed_files(dir.path(), expected);
  ASSERT_EQ(expected.size(), 7U);
  EXPECT_EQ(walked(dir.path(), 5, std::nullopt), expected);
}

// With a limit, entries come newest first across every folder listed so far;
// a folder is reached when it is the newest that waits.
TEST(Walk, WithALimitGoesNewestFirst) {
  const TempDir dir;
  const auto& root = dir.path();
  const std::pair<const char*, std::int64_t> files[] = {
      {"a/1.log", 100}, {"a/2.log", 400}, {"b/3.log", 300}, {"4.log", 200}, {"b/c/5.log", 50}};
  for (const auto& [name, time] : files) {
    write_file(root / name, "");
    testing::set_modified_time(root / name, time);
  }
  for (const auto& [name, time] : {std::pair{"a", 500}, std::pair{"b", 350}, std::pair{"b/c", 360}}) {
    testing::set_modified_time(root / name, time);
  }
  EXPECT_EQ(walked(root, 5, 500), (std::vector<fs::path>{root / "a/2.log", root / "b/3.log", root / "4.log",
                                                         root / "a/1.log", root / "b/c/5.log"}));
  // The root, "a", "a/2.log", "b", "b/c", "b/3.log": the limit leaves out the oldest.
  EXPECT_EQ(walked(root, 5, 6), (std::vector<fs::path>{root / "a/2.log", root / "b/3.log"}));
}

// A listing with a limit keeps the newest entries, newest first: the project
// folders worked in lately, however many there are.
TEST(FolderListing, ALimitKeepsTheNewestEntriesNewestFirst) {
  const TempDir dir;
  for (const auto& [name, time] :
       {std::pair{"a", 300}, std::pair{"b", 100}, std::pair{"c", 400}, std::pair{"d", 200}}) {
    fs::create_directory(dir.path() / name);
    testing::set_modified_time(dir.path() / name, time);
  }
  std::vector<fs::path> taken;
  const auto take = [&](const fs::directory_entry& entry) { taken.push_back(entry.path()); };
  for_each_entry(dir.path(), 2, take);
  EXPECT_EQ(taken, (std::vector<fs::path>{dir.path() / "c", dir.path() / "a"}));
  taken.clear();
  for_each_entry(dir.path(), std::nullopt, take);
  EXPECT_EQ(taken.size(), 4U);
  taken.clear();
  for_each_entry(dir.path() / "missing", 2, take);
  EXPECT_TRUE(taken.empty());
}

// Months of sessions in day folders, more than the limit reaches: today's
// session, in a folder made today, is the first file met.
TEST(Walk, TheLimitNeverHidesTheNewestSession) {
  const TempDir dir;
  const auto sessions = dir.path() / "sessions";
  std::int64_t time = 1'700'000'000;
  for (int day = 1; day <= 28; ++day) {
    for (int month = 1; month <= 6; ++month) {
      const auto folder = sessions / "2025" / std::to_string(month) / std::to_string(day);
      for (int i = 0; i < 4; ++i) {
        const auto file = folder / ("rollout-" + std::to_string(i) + ".jsonl");
        write_file(file, "");
        testing::set_modified_time(file, time);
      }
      testing::set_modified_time(folder, time++);
      testing::set_modified_time(folder.parent_path(), time++);
    }
  }
  testing::set_modified_time(sessions / "2025", time++);
  write_file(sessions / "2025/12/17/rollout-today.jsonl", "");
  ASSERT_GT(walked(sessions, 6, std::nullopt).size(), 400U);
  const auto first = walked(sessions, 6, 20);
  EXPECT_EQ(first.front(), sessions / "2025/12/17/rollout-today.jsonl");
}

TEST(Walk, StopsAtTheDepthLimit) {
  const TempDir dir;
  const auto& root = dir.path();
  write_file(root / "d1.log", "");
  write_file(root / "a/d2.log", "");
  write_file(root / "a/b/d3.log", "");
  const std::pair<std::size_t, std::vector<fs::path>> cases[] = {
      {0, {}},
      {1, {root / "d1.log"}},
      {2, {root / "d1.log", root / "a/d2.log"}},
      {3, {root / "d1.log", root / "a/d2.log", root / "a/b/d3.log"}},
  };
  for (const auto& [depth, files] : cases) {
    auto got = walked(root, depth, std::nullopt);
    std::ranges::sort(got);
    auto want = files;
    std::ranges::sort(want);
    EXPECT_EQ(got, want) << "depth " << depth;
  }
}

TEST(Walk, CountsTheRootFoldersAndFilesAgainstTheEntryLimit) {
  const TempDir flat;
  for (int i = 0; i < 600; ++i) {
    write_file(flat.path() / ("f" + std::to_string(i) + ".log"), "");
  }
  EXPECT_EQ(walked(flat.path(), 5, 500).size(), 499U);  // the root is the first entry
  EXPECT_EQ(walked(flat.path(), 5, std::nullopt).size(), 600U);

  const TempDir nested;
  write_file(nested.path() / "only/one.log", "");
  write_file(nested.path() / "only/two.log", "");
  EXPECT_EQ(walked(nested.path(), 5, 3).size(), 1U);  // root, "only", then one file
  EXPECT_EQ(walked(nested.path(), 5, 2).size(), 0U);
}

TEST(Walk, FollowsOnlyARootLinkAndNeverHandsOnLinks) {
  const TempDir dir;
  const auto real = dir.path() / "real";
  write_file(real / "kept.log", "");
  write_file(dir.path() / "elsewhere/outside.log", "");
  fs::create_symlink(real / "kept.log", real / "file-link.log");
  fs::create_directory_symlink(dir.path() / "elsewhere", real / "folder-link");
  fs::create_directory_symlink(real, real / "loop");
  fs::create_symlink(real / "missing", real / "dangling.log");
  const auto root_link = dir.path() / "root-link";
  fs::create_directory_symlink(real, root_link);

  EXPECT_EQ(walked(real, 5, 500), std::vector<fs::path>{real / "kept.log"});
  EXPECT_EQ(walked(root_link, 5, 500), std::vector<fs::path>{root_link / "kept.log"});
}

TEST(Walk, ARootThatIsAFileOrMissingOrALoop) {
  const TempDir dir;
  write_file(dir.path() / "hooks.log", "");
  fs::create_symlink(dir.path() / "self", dir.path() / "self");
  EXPECT_EQ(walked(dir.path() / "hooks.log", 5, 500), std::vector<fs::path>{dir.path() / "hooks.log"});
  EXPECT_TRUE(walked(dir.path() / "absent", 5, 500).empty());
  EXPECT_TRUE(walked(dir.path() / "self", 5, 500).empty());
}

// Permission bits stop root from nothing: the walks run as a user without privileges.
TEST(Walk, PassesOverAFolderThatCannotBeListed) {
  const TempDir dir;
  write_file(dir.path() / "locked/hidden.log", "");
  write_file(dir.path() / "open/seen.log", "");
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir.path() / "locked", fs::perms::none);
  const auto listed = [](const std::vector<fs::path>& paths) {
    std::string text;
    for (const auto& path : paths) {
      text += path.string() + "\n";
    }
    return text;
  };
  EXPECT_EQ(testing::run_unprivileged([&] { return listed(walked(dir.path(), 5, 500)); }),
            listed({dir.path() / "open/seen.log"}));
  EXPECT_EQ(testing::run_unprivileged([&] { return listed(walked(dir.path() / "locked", 5, 500)); }), "");
}

// Two roots of one cycle, one inside the other: the inner one is listed once,
// so both walks see it as it was then.
TEST(Walk, RootsSharingListingsSeeAFolderAsItWasFirstListed) {
  const TempDir dir;
  const auto inner = dir.path() / "User" / "workspaceStorage";
  write_file(inner / "a/state.json", "");
  write_file(dir.path() / "main.log", "");
  FolderListings listings;
  std::vector<fs::path> outer_files;
  walk_root_files(
      dir.path(), 6, 500, [&](const fs::path& path) { outer_files.push_back(path); }, &listings);
  std::ranges::sort(outer_files);
  EXPECT_EQ(outer_files,
            (std::vector<fs::path>{dir.path() / "User/workspaceStorage/a/state.json", dir.path() / "main.log"}));

  write_file(inner / "b/state.json", "");  // after the cycle's listing
  std::vector<fs::path> inner_files;
  walk_root_files(
      inner, 6, 500, [&](const fs::path& path) { inner_files.push_back(path); }, &listings);
  EXPECT_EQ(inner_files, std::vector<fs::path>{inner / "a/state.json"});
  EXPECT_EQ(walked(inner, 6, 500).size(), 2U);  // the next cycle lists afresh
}

}  // namespace
}  // namespace quorvel::detection
