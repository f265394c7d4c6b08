/*
 * Runs start-up and then a save against unusual things placed at config.json: a FIFO, a link to a
 * device, a folder, files at and over the size limit, bytes that are not UTF-8, unparsable text,
 * links into a dotfiles folder, and an unreadable file. Each run happens in a child process with a
 * deadline, so a hang or crash shows up as text. For every case the test compares the settings
 * start-up ends with and its WARN lines, then what lies at config.json, config.json.bak and the
 * link target, after start-up and again after the save. UnusualFileCase's defaults describe the
 * plain outcome, so each case lists only where it differs.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/startup.h"
#include "settings/compact_writer.h"
#include "settings/config_file.h"
#include "settings/config_file_reader.h"
#include "settings/pretty_writer.h"
#include "settings/text_reader.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"
#include "util/quoted.h"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::ChildUser;

// Start-up reads a settings file in milliseconds; a FIFO that blocked it would never return.
constexpr auto kDeadline = std::chrono::seconds(30);

// Default member initialisers run in declaration order, so file, backup and linked are all derived
// from the folder given first.
struct Paths {
  fs::path folder;
  fs::path file = folder / "config.json";
  fs::path backup = folder / "config.json.bak";
  // Two levels above the settings folder, which is where the relative target ../../dotfiles
  // reaches from a link at config.json.
  fs::path linked = folder.parent_path().parent_path() / "dotfiles" / "quorvel.json";  // a dotfile manager's copy
};

// What lies at a path, links not followed; a file's bytes when they are few.
std::string found_at(const fs::path& path) {
  // Links are not followed, so a link is reported by its target text and a link to a device is
  // never read.
  switch (fs::symlink_status(path).type()) {
    case fs::file_type::not_found:
      return "nothing";
    case fs::file_type::symlink:
      return "link to " + fs::read_symlink(path).string();
    case fs::file_type::fifo:
      return "FIFO";
    case fs::file_type::character:
      return "device";
    case fs::file_type::directory:
      return "folder";
    case fs::file_type::regular: {
      const std::string bytes = testing::read_file(path);
      // Large files are reported by size only; for example, a padded file one byte over the limit
      // shows as "1048577 bytes".
      return bytes.size() > 4096 ? fmt::format("{} bytes", bytes.size()) : bytes;
    }
    default:
      return "something else";
  }
}

// What start-up logged about the settings file.
enum class Said { Nothing, Unparsable, KeptAndReplaced, LeftUnreplaced };

// Builds the expected warning text. For LeftUnreplaced, `problem` fills both the read error and
// the replace error, so those cases expect the same error for both.
std::string warning(Said said, const Paths& paths, const std::string& problem) {
  const std::string file = util::quoted(paths.file.string());
  const std::string backup = util::quoted(paths.backup.string());
  switch (said) {
    case Said::Nothing:
      return "";
    case Said::Unparsable:
      return fmt::format(
          "Settings file {} cannot be parsed: {}; using the defaults and leaving it as it is until a save, which "
          "first keeps it at {}",
          file, problem, backup);
    case Said::KeptAndReplaced:
      return fmt::format("Settings file {} cannot be read: {}; kept a copy at {} and wrote the defaults in its place",
                         file, problem, backup);
    case Said::LeftUnreplaced:
      return fmt::format(
          "Settings file {} cannot be read: {}; using the defaults and leaving it as it is, since it could not be "
          "replaced: {}",
          file, problem, problem);
  }
  return "";
}

// Runs `body` in a child of `user`; a child that hangs or dies says so in
// place of its text, so that the other cases still run.
std::string in_child(ChildUser user, const std::function<std::string()>& body) {
  try {
    return testing::run_in_child(body, user, kDeadline);
  } catch (const std::runtime_error& failed) {
    return failed.what();
  }
}

// Start-up's state building: the settings it ends with, then every WARN line
// without its time stamp.
std::string start_up(ChildUser user) {
  // Runs in a child, so a FIFO that blocks is ended by kDeadline, and the unprivileged case can
  // run as another user.
  return in_child(user, [] {
    const testing::LogCapture log;
    const AppState state = app::build_app_state();
    std::string told = write_app_config_json(*state.config->lock());
    for (const std::string& line : log.lines()) {
      if (line.contains(" WARN ")) {
        // Drops everything up to the first space (the time stamp) and keeps that space, which is
        // why the expected text reads "\n WARN ...".
        told += "\n" + line.substr(line.find(' ') + 1);
      }
    }
    return told;
  });
}

std::string save(ChildUser user, const AppConfig& config) {
  return in_child(user, [&] {
    const auto saved = save_config_file(config);
    return saved ? std::string("saved") : saved.error();
  });
}

// What start-up ends with when the file holds {"cooldown_secs": 30}, once padding or a link around
// that record is handled.
std::string record_with_cooldown_30() {
  AppConfig config;
  config.cooldown_secs = 30;
  return write_app_config_json(config);
}

// A record padded with spaces to `size` bytes.
std::string padded_record(std::size_t size) {
  std::string text = R"({"cooldown_secs": 30})";
  // Trailing spaces keep the record parsable, so size alone decides whether it loads:
  // kConfigFileLimit bytes loads, one byte more is refused.
  text.resize(size, ' ');
  return text;
}

struct UnusualFileCase {
  std::string name;
  std::function<void(const Paths&)> make;
  ChildUser user = ChildUser::Same;
  // After start-up: the settings it runs on, what it said, config.json and its copy.
  std::string record = write_app_config_json(AppConfig{});
  Said said = Said::Nothing;
  std::string problem = "";
  std::string file_after_start = "";
  std::string backup_after_start = "nothing";
  // After a save: its outcome, config.json, its copy and the link's target.
  std::string save_result = "saved";
  // Left empty, the saved text is what config.json is expected to hold.
  std::optional<std::string> file_after_save = std::nullopt;  // the saved text unless given
  std::string backup_after_save = "nothing";
  std::string linked_after_save = "nothing";
};

TEST(ConfigFileUnusual, StartUpFinishesKeepsWhatItCannotUseAndSavesKeepItToo) {
  AppConfig saved;
  saved.cooldown_secs = 45;
  saved.agents.claude = false;
  const std::string saved_text = write_pretty_app_config_json(saved);
  const std::string default_text = write_pretty_app_config_json(AppConfig{});
  // Each UTF-8 case appends its own bytes and a closing quote and brace, so only those bytes keep
  // the text from reading as a record.
  const std::string bad_note = R"({"cooldown_secs": 30, "note": "caf)";  // a record up to its one bad byte
  const std::string unparsable = R"({"cooldown_secs": 30,})";
  const auto write_config = [](std::string bytes) {
    return [bytes](const Paths& paths) { testing::write_file(paths.file, bytes); };
  };
  const auto link_to_linked = [](std::string bytes) {
    return [bytes](const Paths& paths) {
      testing::write_file(paths.linked, bytes);
      fs::create_directories(paths.folder);
      // The relative target is what found_at reports, which is why it must equal link_text.
      fs::create_symlink("../../dotfiles/quorvel.json", paths.file);
    };
  };
  const std::string link_text = "link to ../../dotfiles/quorvel.json";

  const UnusualFileCase cases[] = {
      {.name = "a FIFO",
       .make =
           [](const Paths& paths) {
             fs::create_directories(paths.folder);
             ASSERT_EQ(::mkfifo(paths.file.c_str(), 0644), 0);
           },
       .said = Said::Unparsable,
       .problem = "not a regular file",
       .file_after_start = "FIFO",
       .backup_after_save = "FIFO"},
      {.name = "a link to /dev/zero",
       .make =
           [](const Paths& paths) {
             fs::create_directories(paths.folder);
             fs::create_symlink("/dev/zero", paths.file);
           },
       .said = Said::Unparsable,
       .problem = "not a regular file",
       .file_after_start = "link to /dev/zero",
       .backup_after_save = "link to /dev/zero"},
      {.name = "a folder, which no save can replace",
       .make = [](const Paths& paths) { fs::create_directories(paths.file); },
       .said = Said::LeftUnreplaced,
       .problem = "Is a directory (os error 21)",
       .file_after_start = "folder",
       .save_result = "Is a directory (os error 21)",
       .file_after_save = "folder"},
      {.name = "a file over the size limit",
       .make = write_config(padded_record(kConfigFileLimit + 1)),
       .said = Said::Unparsable,
       .problem = "larger than 1048576 bytes",
       .file_after_start = "1048577 bytes",
       .backup_after_save = "1048577 bytes"},
      {.name = "a file at the size limit",
       .make = write_config(padded_record(kConfigFileLimit)),
       .record = record_with_cooldown_30(),
       .file_after_start = "1048576 bytes"},
      {.name = "a byte that is never UTF-8",
       .make = write_config(bad_note + "\xff\"}"),
       .said = Said::KeptAndReplaced,
       .problem = "stream did not contain valid UTF-8",
       .file_after_start = default_text,
       .backup_after_start = bad_note + "\xff\"}",
       .backup_after_save = bad_note + "\xff\"}"},
      {.name = "a surrogate encoded raw",
       .make = write_config(bad_note + "\xed\xa0\x80\"}"),
       .said = Said::KeptAndReplaced,
       .problem = "stream did not contain valid UTF-8",
       .file_after_start = default_text,
       .backup_after_start = bad_note + "\xed\xa0\x80\"}",
       .backup_after_save = bad_note + "\xed\xa0\x80\"}"},
      {.name = "an overlong slash, over an older copy",
       .make =
           [&](const Paths& paths) {
             testing::write_file(paths.file, bad_note + "\xc0\xaf\"}");
             testing::write_file(paths.backup, "an older copy");
           },
       .said = Said::KeptAndReplaced,
       .problem = "stream did not contain valid UTF-8",
       .file_after_start = default_text,
       .backup_after_start = bad_note + "\xc0\xaf\"}",
       .backup_after_save = bad_note + "\xc0\xaf\"}"},
      {.name = "an unparsable file",
       .make = write_config(unparsable),
       .said = Said::Unparsable,
       .problem = read_app_config_json(unparsable).error(),
       .file_after_start = unparsable,
       .backup_after_save = unparsable},
      {.name = "a linked record",
       .make = link_to_linked(R"({"cooldown_secs": 30})"),
       .record = record_with_cooldown_30(),
       .file_after_start = link_text,
       .file_after_save = link_text,
       .linked_after_save = saved_text},
      {.name = "a linked unparsable file",
       .make = link_to_linked(unparsable),
       .said = Said::Unparsable,
       .problem = read_app_config_json(unparsable).error(),
       .file_after_start = link_text,
       .file_after_save = link_text,
       .backup_after_save = unparsable,
       .linked_after_save = saved_text},
      {.name = "a file nobody may read, in a folder anybody may change",
       .make =
           [](const Paths& paths) {
             testing::write_file(paths.file, R"({"cooldown_secs": 30})");
             fs::permissions(paths.file, fs::perms::none);
             fs::permissions(paths.folder, fs::perms::all);
             // Walks up to the root, where has_relative_path becomes false, and opens only folders
             // named quorvel-test-* or .config to others, so the unprivileged child can reach the
             // settings folder.
             for (fs::path above = paths.folder.parent_path(); above.has_relative_path(); above = above.parent_path()) {
               if (above.filename().string().starts_with("quorvel-test-") || above.filename() == ".config") {
                 fs::permissions(above, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
               }
             }
           },
       .user = ChildUser::Unprivileged,
       .said = Said::LeftUnreplaced,
       .problem = "Permission denied (os error 13)",
       .file_after_start = R"({"cooldown_secs": 30})",
       .save_result = "Permission denied (os error 13)",
       .file_after_save = R"({"cooldown_secs": 30})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempHome home;
    // Each case gets a fresh temporary home, so no case sees another's files.
    const Paths paths{.folder = home.config() / "Quorvel"};
    c.make(paths);

    std::string expected_start = c.record;
    if (c.said != Said::Nothing) {
      // Warnings come from the belvik_lib::settings target, after the timestamp-stripped " WARN "
      // prefix.
      expected_start += "\n WARN belvik_lib::settings: " + warning(c.said, paths, c.problem);
    }
    EXPECT_EQ(start_up(c.user), expected_start);
    EXPECT_EQ(found_at(paths.file), c.file_after_start);
    EXPECT_EQ(found_at(paths.backup), c.backup_after_start);

    EXPECT_EQ(save(c.user, saved), c.save_result);
    EXPECT_EQ(found_at(paths.file), c.file_after_save.value_or(saved_text));
    EXPECT_EQ(found_at(paths.backup), c.backup_after_save);
    // Only cases that made the dotfiles folder check the link target and that no temporary file
    // was left beside it.
    if (fs::exists(paths.linked.parent_path())) {
      EXPECT_EQ(found_at(paths.linked), c.linked_after_save);
      EXPECT_EQ(found_at(paths.linked.parent_path() / "quorvel.json.tmp"), "nothing");
    }
    if (c.save_result == "saved") {  // a failed rename leaves its temporary file, as any failed save does
      EXPECT_EQ(found_at(paths.folder / "config.json.tmp"), "nothing");
    }
    // The device that one case links to must still be a device, so no save replaced it through the
    // link.
    EXPECT_EQ(found_at("/dev/zero"), "device");
  }
}

}  // namespace
}  // namespace quorvel::settings
