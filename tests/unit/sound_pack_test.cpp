/*
 * Tests how the sound code finds and lists sound files on disk. has_sound_files looks into the
 * finished and permission category folders. find_sounds_dir_from picks a sounds folder from
 * candidates beside the executable and in the current folder. SoundPlayer lists and plays files
 * per category. Each case builds a small tree with build in a fresh temporary folder, and
 * WorkingDirectory sets the current folder where the relative "sounds" fallback matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sound/player.h"
#include "sound/sounds_dir.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::sound {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One entry of a small folder tree: a path ending in "/" is a folder, one
// with a link target is a symbolic link, anything else an empty file.
struct Entry {
  // Relative to the root given to build.
  std::string path;
  // Stored as given, so a relative target such as "../target.bin" resolves from the link's own
  // folder.
  std::string link_to = {};
};

void build(const fs::path& root, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    const fs::path path = root / entry.path;
    // The parent is created first, so entries may be listed in any order and nest freely.
    fs::create_directories(path.parent_path());
    if (!entry.link_to.empty()) {
      // A link may point at nothing, which is how the broken-link cases are made.
      fs::create_symlink(entry.link_to, path);
    } else if (entry.path.ends_with('/')) {
      fs::create_directories(path);
    } else {
      // Writes one byte, so the file is not empty.
      std::ofstream(path).put('x');
    }
  }
}

// Runs the test from inside a folder of its own, where the relative "sounds" resolves.
class WorkingDirectory {
 public:
  // The destructor restores the previous current folder, so later cases and tests do not run in a
  // removed temporary folder.
  explicit WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
  ~WorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(HasSoundFiles, LooksOnlyAtSoundFilesDirectlyInTheCategoryFolders) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool expected;
  };
  // The cases show the matching rules. The extension check ignores case, and a file named only
  // ".wav" has no extension. Either category folder is enough, and a plain file named finished is
  // ignored. Folders with sound names, files one level deeper, and broken links do not count,
  // while a link to an existing file does.
  const Case cases[] = {
      {"upper-case extension", {{"finished/Done.WAV"}}, true},
      {"no sound extension",
       {{"finished/done.wav.txt"}, {"finished/.wav"}, {"finished/readme"}, {"finished/x."}},
       false},
      {"permission alone, m4a", {{"permission/ping.m4a"}}, true},
      {"one level too deep", {{"finished/deeper/a.wav"}}, false},
      {"only in the folder itself", {{"a.wav"}, {"b.ogg"}}, false},
      {"finished is a file", {{"finished"}, {"permission/x.flac"}}, true},
      {"a folder with a sound name", {{"finished/x.mp3/"}}, false},
      {"extension not UTF-8", {{"finished/a.w\xff"}}, false},
      {"link to a file", {{"target.bin"}, {"finished/chime.ogg", "../target.bin"}}, true},
      {"broken link", {{"finished/chime.ogg", "../missing.bin"}}, false},
      {"nothing at all", {}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    build(dir.path(), c.entries);
    EXPECT_EQ(has_sound_files(dir.path()), c.expected) << c.name;
  }
  // A root that does not exist gives false rather than an error.
  EXPECT_FALSE(has_sound_files("/nonexistent/quorvel"));
}

TEST(FindSoundsDir, TakesTheFirstExistingCandidateInItsCanonicalForm) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // inside the executable's folder "app"; "elsewhere" lies beside it
    std::string expected;        // relative to the temporary root
  };
  // Candidates are tried in order: sounds, resources/sounds, Quorvel/sounds, Belvik/sounds, then
  // any subfolder's sounds. The first that exists as a folder wins even when it is empty, and a
  // link is resolved to its target.
  const Case cases[] = {
      {"an empty sounds folder beats a full one later",
       {{"app/sounds/"}, {"app/resources/sounds/finished/a.wav"}},
       "app/sounds"},
      {"resources", {{"app/resources/sounds/"}}, "app/resources/sounds"},
      {"Quorvel before Belvik", {{"app/Quorvel/sounds/"}, {"app/Belvik/sounds/"}}, "app/Quorvel/sounds"},
      {"Belvik", {{"app/Belvik/sounds/"}}, "app/Belvik/sounds"},
      {"a sounds file is no folder", {{"app/sounds"}, {"app/Belvik/sounds/"}}, "app/Belvik/sounds"},
      {"a pack folder beside the executable", {{"app/pack/sounds/permission/p.wav"}}, "app/pack/sounds"},
      {"reached through a link", {{"elsewhere/real/"}, {"app/sounds", "../elsewhere/real"}}, "elsewhere/real"},
  };
  for (const auto& c : cases) {
    TempDir root;
    build(root.path(), c.entries);
    fs::create_directories(root.path() / "app");
    const WorkingDirectory cwd(root.path() / "app");
    // The result is compared to the canonical path, so links and relative parts are resolved in
    // it.
    EXPECT_EQ(find_sounds_dir_from(root.path() / "app" / "quorvel"), fs::canonical(root.path() / c.expected)) << c.name;
  }
}

TEST(FindSoundsDir, FallsBackToTheRelativeSoundsFolder) {
  TempDir root;
  fs::create_directories(root.path() / "app");
  const WorkingDirectory cwd(root.path());
  // Nothing anywhere: the relative path itself, not canonicalised.
  EXPECT_EQ(find_sounds_dir_from(root.path() / "app" / "quorvel"), fs::path("sounds"));
  EXPECT_EQ(find_sounds_dir_from(std::nullopt), fs::path("sounds"));

  // The current folder's "sounds" counts, also when the executable is unknown or has no folder.
  fs::create_directories(root.path() / "sounds");
  const auto expected = fs::canonical(root.path() / "sounds");
  EXPECT_EQ(find_sounds_dir_from(root.path() / "app" / "quorvel"), expected);
  EXPECT_EQ(find_sounds_dir_from(std::nullopt), expected);
  // A bare file name has an empty parent, and the search still falls back to the current folder.
  EXPECT_EQ(find_sounds_dir_from(fs::path("quorvel")), expected);
}

TEST(FindSoundsDir, ScansOnlyTheFirstTwentyEntriesInListingOrder) {
  TempDir root;
  const fs::path app = root.path() / "app";
  // Twenty-five subfolders, so there are more than the twenty the search looks at.
  for (int i = 0; i < 25; ++i) {
    fs::create_directories(app / ("entry" + std::to_string(i)));
  }
  // The listing order is taken from directory_iterator itself, since it need not be sorted by
  // name.
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(app)) {
    listed.push_back(entry.path());
  }
  const WorkingDirectory cwd(root.path());

  // The twenty-first listed entry lies past the scan, so the search falls back to the relative
  // path.
  fs::create_directories(listed[20] / "sounds");
  EXPECT_EQ(find_sounds_dir_from(app / "quorvel"), fs::path("sounds"));

  // Adding inside an entry leaves the folder's own listing as it was.
  fs::create_directories(listed[19] / "sounds");
  // The twentieth entry is still inside the scan, and its sounds folder is found.
  EXPECT_EQ(find_sounds_dir_from(app / "quorvel"), fs::canonical(listed[19] / "sounds"));
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> result;
  for (const auto& path : paths) {
    result.push_back(path.filename().string());
  }
  return result;
}

// A category folder holding sound files is used; otherwise the root folder's own files are used.
// Names are sorted by bytes, so upper case comes before lower case, and the multi-byte é comes
// after every ASCII name.
TEST(SoundPlayerListFiles, TakesTheCategoryFolderElseTheFolderItselfInByteOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    Names finished;
    Names permission;
  };
  const Case cases[] = {
      {"sorted, others ignored", {{"finished/b.wav"}, {"finished/A.mp3"}, {"finished/c.txt"}}, {"A.mp3", "b.wav"}, {}},
      {"bytes, not letters",
       {{"finished/a.wav"}, {"finished/Z.ogg"}, {"finished/\xc3\xa9.flac"}, {"finished/B.m4a"}},
       {"B.m4a", "Z.ogg", "a.wav", "\xc3\xa9.flac"},
       {}},
      {"no category folder: the folder's own files", {{"x.ogg"}, {"other/y.wav"}}, {"x.ogg"}, {"x.ogg"}},
      {"an empty category folder falls back",
       {{"finished/notes.txt"}, {"permission/p.wav"}, {"x.ogg"}},
       {"x.ogg"},
       {"p.wav"}},
      {"nothing anywhere", {{"finished/deeper/a.wav"}}, {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    build(dir.path(), c.entries);
    const SoundPlayer player(dir.path());
    EXPECT_EQ(names(player.list_files(SoundCategory::Finished)), c.finished) << c.name;
    EXPECT_EQ(names(player.list_files(SoundCategory::Permission)), c.permission) << c.name;
  }
  // A folder that does not exist lists nothing instead of failing.
  const auto listed = SoundPlayer("/nonexistent/quorvel").list_files(SoundCategory::Finished);
  EXPECT_TRUE(listed.empty());
}

TEST(SoundPlayerPlay, WithNothingToPlayRecordsTheSoundsFolderAtOnce) {
  const testing::LogCapture log;
  TempDir dir;
  // The trailing 0xFF byte makes the folder name invalid UTF-8.
  const fs::path sounds = dir.path() / "pack\xff";
  fs::create_directories(sounds / "finished");
  SoundPlayer player(sounds);
  // The finished folder exists but holds no sound, so the error is recorded by play itself.
  player.play(SoundCategory::Finished, 0.8f);

  // In the message the invalid byte appears as the UTF-8 replacement character; the log line
  // quotes the path, but last_error does not.
  const std::string expected = "No sounds found in " + (dir.path() / "pack\xef\xbf\xbd").string();
  EXPECT_EQ(player.last_error(), expected);
  EXPECT_TRUE(log.contains(" WARN belvik_lib::sound::player: No sounds found in \"" +
                           (dir.path() / "pack\xef\xbf\xbd").string() + "\""));

  // The folder it names is the one set last.
  player.set_sounds_dir(dir.path());
  player.play(SoundCategory::Permission, 0.8f);
  EXPECT_EQ(player.last_error(), "No sounds found in " + dir.path().string());
}

}  // namespace
}  // namespace quorvel::sound
