/*
 * Exercises how the settings file is found, loaded and saved under a temporary home. config_dir
 * picks the Quorvel folder when anything by that name exists, falls back to the older Belvik
 * folder, and uses ./Quorvel when HOME is unset. Loads leave parsable and unparsable text alone
 * but replace text that is not UTF-8. Saves go through config.json.tmp, which must not remain
 * after success. Each failure case checks the OS error text and that config.json keeps its bytes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/compact_writer.h"
#include "settings/config_dir.h"
#include "settings/config_file.h"
#include "settings/pretty_writer.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TempHome;

// Reads the file in binary, so BOM and CRLF bytes compare exactly; a missing file reads as an
// empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The exact bytes a first start writes; saves use the same pretty layout.
const std::string default_file = write_pretty_app_config_json(AppConfig{});

// Configs are compared through their compact JSON text.
std::string shown(const AppConfig& config) { return write_app_config_json(config); }

class ConfigFile : public ::testing::Test {
 protected:
  fs::path roaming() const { return home_.config(); }
  fs::path main_folder() const { return roaming() / "Quorvel"; }
  fs::path older_folder() const { return roaming() / "Belvik"; }
  fs::path config_file() const { return main_folder() / "config.json"; }

  // A settings folder holding `bytes` as config.json.
  void given_file(std::string_view bytes) const {
    fs::create_directories(main_folder());
    write_bytes(config_file(), bytes);
  }

  TempHome home_;
};

TEST_F(ConfigFile, FirstStartWritesTheDefaultFile) {
  // With nothing on disk, config_dir names the Quorvel folder, and load_config writes the default
  // file there.
  EXPECT_EQ(config_dir(), main_folder());
  EXPECT_EQ(shown(load_config()), shown(AppConfig{}));
  EXPECT_EQ(read_bytes(config_file()), default_file);
  // The byte count pins the pretty layout exactly.
  EXPECT_EQ(default_file.size(), 323U);
  EXPECT_FALSE(fs::exists(main_folder() / "config.json.tmp"));
}

TEST_F(ConfigFile, ChoosesTheFolderByWhatExists) {
  // When only the older folder exists, both saves and loads use it, and the main folder is not
  // created.
  fs::create_directories(older_folder());
  EXPECT_EQ(config_dir(), older_folder());
  AppConfig saved;
  saved.cooldown_secs = 42;
  ASSERT_TRUE(save_config_file(saved).has_value());
  EXPECT_EQ(read_bytes(older_folder() / "config.json"), write_pretty_app_config_json(saved));
  EXPECT_EQ(load_config().cooldown_secs, 42U);
  EXPECT_FALSE(fs::exists(main_folder()));

  fs::create_symlink(older_folder(), main_folder());  // anything named Quorvel wins, links followed
  EXPECT_EQ(config_dir(), main_folder());
  fs::remove(main_folder());
  // A dangling link named Quorvel does not count, so the older folder is chosen again.
  fs::create_symlink(roaming() / "nowhere", main_folder());
  EXPECT_EQ(config_dir(), older_folder());
  fs::remove(main_folder());

  fs::create_directories(main_folder());
  EXPECT_EQ(config_dir(), main_folder());
  // A real Quorvel folder wins; it has no file, so defaults are loaded and written, and the older
  // folder's 42 is not carried over.
  EXPECT_EQ(load_config().cooldown_secs, 10U);
  EXPECT_TRUE(fs::exists(config_file()));
}

TEST_F(ConfigFile, PlainFileNamedLikeTheFolderFailsEverySave) {
  fs::create_directories(roaming());
  // A plain file named Quorvel still wins config_dir, and saves fail there rather than falling
  // back to the older folder.
  write_bytes(main_folder(), "not a folder");
  fs::create_directories(older_folder());
  EXPECT_EQ(config_dir(), main_folder());
  EXPECT_EQ(shown(load_config()), shown(AppConfig{}));
  const auto saved = save_config_file(AppConfig{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_bytes(main_folder()), "not a folder");
  EXPECT_FALSE(fs::exists(older_folder() / "config.json"));
}

TEST(ConfigFileWithoutRoamingFolder, UsesQuorvelUnderTheCurrentFolder) {
  const TempHome home;
  // With HOME unset there is no roaming folder, so the path is relative to the working directory.
  unsetenv("HOME");
  const TempDir current;
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  EXPECT_EQ(config_dir(), fs::path(".") / "Quorvel");
  EXPECT_EQ(shown(load_config()), shown(AppConfig{}));
  const std::string written = read_bytes(current.path() / "Quorvel" / "config.json");
  // The working directory is restored before the final check; the EXPECTs above are non-fatal, so
  // this line still runs when they fail.
  fs::current_path(before);
  EXPECT_EQ(written, default_file);
}

struct KeptFileCase {
  std::string bytes;
  AppConfig loaded;
};

// Text that reads as a record, or that cannot be parsed, stays as it is.
TEST_F(ConfigFile, LoadsParsableFilesAsTheyAreAndLeavesUnparsableOnesAlone) {
  AppConfig unbounded;
  unbounded.cooldown_secs = 0;
  unbounded.global_volume = 3.0F;
  // Empty text, a BOM, duplicate keys, null and trailing text cannot be parsed and give defaults.
  // The last two parse, and are loaded without bounding (cooldown 0, volume 3), CRLF and tabs
  // included.
  const KeptFileCase cases[] = {
      {"", AppConfig{}},
      {"\xEF\xBB\xBF{\"enabled\":false}", AppConfig{}},
      {R"({"enabled":false,"enabled":false})", AppConfig{}},
      {R"({"enabled":null})", AppConfig{}},
      {"{\"enabled\":false} trailing", AppConfig{}},
      {R"({"cooldown_secs":0,"global_volume":3})", unbounded},
      {"{\r\n\t\"cooldown_secs\": 0, \"global_volume\": 3\r\n}\r\n", unbounded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    given_file(c.bytes);
    EXPECT_EQ(shown(load_config()), shown(c.loaded));
    // In every case the file keeps its bytes.
    EXPECT_EQ(read_bytes(config_file()), c.bytes);
  }
}

TEST_F(ConfigFile, ReplacesAFileThatIsNotUtf8WithTheDefaults) {
  // Unlike unparsable text, a byte that is not valid UTF-8 gets the file replaced with the
  // defaults.
  given_file("{\"enabled\":false,\"note\":\"caf\xe9\"}");
  EXPECT_EQ(shown(load_config()), shown(AppConfig{}));
  EXPECT_EQ(read_bytes(config_file()), default_file);
}

TEST_F(ConfigFile, FolderInPlaceOfTheFileLoadsDefaultsAndStaysAFolder) {
  // A folder at config.json gives defaults on load, is left in place, and makes every save fail.
  fs::create_directories(config_file() / "inside");
  EXPECT_EQ(shown(load_config()), shown(AppConfig{}));
  EXPECT_TRUE(fs::is_directory(config_file() / "inside"));
  const auto saved = save_config_file(AppConfig{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
}

TEST_F(ConfigFile, ArrayFormLoadsAndTheNextSaveWritesTheObjectLayout) {
  given_file("[false]");
  const AppConfig loaded = load_config();
  AppConfig expected;
  expected.enabled = false;
  EXPECT_EQ(shown(loaded), shown(expected));
  EXPECT_EQ(read_bytes(config_file()), "[false]");
  ASSERT_TRUE(save_config_file(loaded).has_value());
  EXPECT_EQ(read_bytes(config_file()), write_pretty_app_config_json(expected));
  // The first 22 bytes check that the saved text opens with the object layout, not the array it
  // was loaded from.
  EXPECT_EQ(read_bytes(config_file()).substr(0, 22), "{\n  \"enabled\": false,\n");
}

TEST_F(ConfigFile, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  given_file("old");
  // A stale temporary file is replaced rather than appended to, and it is gone after the save.
  write_bytes(main_folder() / "config.json.tmp", std::string(4096, 'x'));  // left by an earlier failed save
  AppConfig saved;
  saved.global_volume = 0.35F;
  saved.agents.cursor = false;
  ASSERT_TRUE(save_config_file(saved).has_value());
  EXPECT_EQ(read_bytes(config_file()), write_pretty_app_config_json(saved));
  EXPECT_FALSE(fs::exists(main_folder() / "config.json.tmp"));
  EXPECT_EQ(shown(load_config()), shown(saved));
}

// However the write fails, the error is reported and config.json keeps its text.
TEST_F(ConfigFile, FailedWriteIsAnErrorAndKeepsTheOldFile) {
  given_file(R"({"cooldown_secs":30})");
  const fs::path temporary = main_folder() / "config.json.tmp";

  fs::create_directory(temporary);
  EXPECT_EQ(save_config_file(AppConfig{}).error(), "Is a directory (os error 21)");
  fs::remove(temporary);

  // A file size limit cuts the write short: the rest is refused, never dropped.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit before = limit;
  limit.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &limit);
  const auto saved = save_config_file(AppConfig{});
  // The limit is restored before the ASSERT, which could return early.
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(temporary)) << "the part written stayed behind";

  EXPECT_EQ(read_bytes(config_file()), R"({"cooldown_secs":30})");
  EXPECT_EQ(load_config().cooldown_secs, 30U);
}

// Permission bits stop root from nothing, so the saves run as a user without
// privileges, whom the folders above the settings folder let through.
TEST_F(ConfigFile, ReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
  given_file(R"({"cooldown_secs":30})");
  const fs::path temporary = main_folder() / "config.json.tmp";
  const auto everyone_reads = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  // The home and roaming folders are opened to others so the unprivileged child can reach the
  // settings folder.
  fs::permissions(home_.path(), everyone_reads);
  fs::permissions(roaming(), everyone_reads);
  const auto save_error = [] {
    const auto saved = save_config_file(AppConfig{});
    return saved ? std::string("saved") : saved.error();
  };

  // The temporary file cannot be made.
  fs::permissions(main_folder(), everyone_reads & ~fs::perms::owner_write);
  EXPECT_EQ(testing::run_unprivileged(save_error), "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(temporary));

  // One left by an earlier save cannot be removed to make the new one, and stays as it was.
  fs::permissions(main_folder(), fs::perms::owner_write, fs::perm_options::add);
  write_bytes(temporary, "left over");
  fs::permissions(main_folder(), fs::perms::owner_write, fs::perm_options::remove);
  // The save must remove the leftover before making its own, and it cannot.
  EXPECT_EQ(testing::run_unprivileged(save_error), "Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(temporary), "left over");

  EXPECT_EQ(read_bytes(config_file()), R"({"cooldown_secs":30})");
  EXPECT_EQ(load_config().cooldown_secs, 30U);
  fs::permissions(main_folder(), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ConfigFile, FolderDeletedBetweenSavesIsMadeAgain) {
  AppConfig first;
  first.cooldown_secs = 20;
  ASSERT_TRUE(save_config_file(first).has_value());
  AppConfig second;
  second.cooldown_secs = 40;
  // First only the settings folder is removed, then the whole roaming folder; a save makes every
  // missing folder again.
  for (const fs::path& deleted : {main_folder(), roaming()}) {
    SCOPED_TRACE(deleted.string());
    fs::remove_all(deleted);
    ASSERT_TRUE(save_config_file(second).has_value());
    EXPECT_EQ(read_bytes(config_file()), write_pretty_app_config_json(second));
    EXPECT_FALSE(fs::exists(main_folder() / "config.json.tmp"));
    EXPECT_EQ(load_config().cooldown_secs, 40U);
  }
}

}  // namespace
}  // namespace quorvel::settings
