/*
 * Runs a table of rows, each planting entries in the settings folder or at the lock's place: links
 * to an outside file, a FIFO at the temporary file, a full tmpfs, a read-only folder, or a plain
 * file where the folder belongs. Each row plants its entries in a fresh TempHome. run_row then
 * runs one action (save from a command, start-up, or taking the instance lock twice) in a child
 * process under kDeadline, as the same user or an unprivileged one. From inside the child it
 * builds one report of the answer, config.json, config.json.bak, leftover .tmp files, the outside
 * file and the warnings logged. The test compares that text with the row's expected report, so a
 * mismatch shows every part at once. A row whose enter step fails is printed as skipped instead.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/instance_lock.h"
#include "app/startup.h"
#include "commands/dispatch.h"
#include "settings/compact_writer.h"
#include "settings/pretty_writer.h"
#include "support/app_state_fixture.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"
#include "util/quoted.h"

// Entries a user (or anyone who can write there) may have left in the
// settings folder or at the lock's place: the program never writes through
// them, never waits on them, says when a save fails, and never runs twice.
namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::ChildUser;

// A save or a start-up takes milliseconds; one stuck on a FIFO never returns.
constexpr auto kDeadline = std::chrono::seconds(30);
// Every row expects these bytes unchanged in the outside file, which shows that nothing was
// written through a link.
constexpr std::string_view kOutsideBytes = "an unrelated file\n";
// kBadBytes would parse but holds one invalid UTF-8 byte, so start-up treats it as unreadable,
// keeps it as the backup and writes defaults; kUnparsable fails instead on its trailing comma.
const std::string kBadBytes = "{\"cooldown_secs\": 30, \"note\": \"caf\xff\"}";  // one byte that is never UTF-8
const std::string kUnparsable = R"({"cooldown_secs": 30,})";
const std::string kRecord = R"({"cooldown_secs": 30})";

struct Paths {
  fs::path home;
  // Members are initialised in declaration order, so every later path is built from the home given
  // by the designated initialiser; home must stay the first member.
  fs::path folder = home / ".config" / "Quorvel";
  fs::path file = folder / "config.json";
  fs::path temporary = folder / "config.json.tmp";
  fs::path backup = folder / "config.json.bak";
  fs::path outside = home / "outside.txt";
  fs::path runtime = home / "runtime";
};

// What lies at a path, links not followed.
std::string found_at(const fs::path& path) {
  // With an error_code, a missing or unreachable path gives a type instead of an exception; an
  // error other than not_found lands in the default branch.
  std::error_code unknown;
  switch (fs::symlink_status(path, unknown).type()) {
    case fs::file_type::not_found:
      return "nothing";
    case fs::file_type::symlink:
      return "link";
    case fs::file_type::fifo:
      return "FIFO";
    case fs::file_type::directory:
      return "folder";
    case fs::file_type::regular:
      // A regular file is shown by its content, so the report compares the exact bytes left on
      // disk.
      return testing::read_file(path);
    default:
      return "something else";
  }
}

// The temporary files left in the settings folder.
std::string temporary_files_in(const fs::path& folder) {
  std::string left;
  std::error_code unknown;
  for (const auto& entry : fs::directory_iterator(folder, unknown)) {
    // Only .tmp names are gathered, and every expected report lists none, so a temporary file left
    // behind fails its row.
    if (entry.path().extension() == ".tmp") {
      left += entry.path().filename().string() + " ";
    }
  }
  return left;
}

std::string warnings(const testing::LogCapture& log) {
  std::string said;
  for (const std::string& line : log.lines()) {
    if (line.contains(" WARN ")) {
      // 6 is the length of " WARN ", so each kept line starts right after the level, at the module
      // name.
      said += line.substr(line.find(" WARN ") + 6) + "\n";
    }
  }
  return said;
}

enum class Act { Save, StartUp, LockTwice };

std::string act(Act action) {
  switch (action) {
    case Act::Save: {
      AppState state = testing::make_app_state(fs::temp_directory_path());
      const auto shell = std::make_shared<testing::RecordingShell>();
      const auto answer =
          commands::dispatch_command("save_config", {{"config", {{"cooldown_secs", 45}}}}, state, shell);
      // Three outcomes are told apart: dispatch returning nothing (no such command), success, and
      // the error text, which rows compare word for word, such as "Permission denied (os error
      // 13)".
      return !answer ? "no such command" : answer->has_value() ? "saved" : answer->error();
    }
    case Act::StartUp:
      // Start-up loads or creates the settings; the compact record of the config it ends with
      // shows what was loaded, the defaults in the unreadable rows.
      return "started on " + write_app_config_json(*app::build_app_state().config->lock());
    case Act::LockTwice: {
      // Both takes happen in one child while first is still alive, so second plays the part of a
      // second copy of the program.
      const auto first = app::InstanceLock::take();
      const auto second = app::InstanceLock::take();
      const auto name = [](app::InstanceLock::State state) {
        switch (state) {
          case app::InstanceLock::State::Held:
            return "held";
          case app::InstanceLock::State::HeldElsewhere:
            return "held elsewhere";
          case app::InstanceLock::State::Unavailable:
            return "unavailable";
        }
        return "";
      };
      return fmt::format("first {}, second {}", name(first.state()), name(second.state()));
    }
  }
  return "";
}

// A tmpfs over the settings folder, in a mount namespace of this child's own
// so it goes with the child, filled up after `config.json` is written.
bool mount_full_tmpfs(const Paths& paths) {
  // unshare(CLONE_NEWNS) alone needs privilege. Without it, a user namespace is created too,
  // mapping only this uid and gid to themselves so files keep their owners; setgroups must be
  // denied before an unprivileged process may write gid_map.
  const bool own_namespace = ::unshare(CLONE_NEWNS) == 0;
  if (!own_namespace) {
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return false;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  // Making the whole tree private keeps the tmpfs from propagating out of this namespace, so it
  // goes away with the child; 64k keeps filling it quick.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", paths.folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    return false;
  }
  // config.json is written before the disk fills, so the failed save has a record that must stay
  // intact.
  testing::write_file(paths.file, kRecord);
  std::ofstream filler(paths.folder / "filler", std::ios::binary);
  const std::string page(4096, 'x');
  // Writes 4 KiB pages until one fails, then clears the stream state and writes single bytes, so
  // the last partial page is used up and no free byte is left.
  while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
  }
  filler.clear();
  while (filler.put('x') && filler.flush()) {
  }
  return true;
}

// One row of the table. make plants entries before the child starts; enter runs first inside the
// child and may return false to skip; user picks the child's identity. By default a row expects no
// backup and no warnings, runs as the same user and enters without further setup.
struct PlantedCase {
  std::string name;
  std::function<void(const Paths&)> make;
  Act action;
  std::string answer;
  std::function<std::string(const Paths&)> config_after;
  std::string backup_after = "nothing";
  std::function<std::string(const Paths&)> warned = [](const Paths&) { return ""; };
  ChildUser user = ChildUser::Same;
  std::function<bool(const Paths&)> enter = [](const Paths&) { return true; };
};

// What a row checks, one part a line, the bytes as they are: they need not be UTF-8.
std::string report(std::string_view answer, std::string_view config, std::string_view backup,
                   std::string_view temporary_files, std::string_view outside, std::string_view warned) {
  return fmt::format("answer: {}\nconfig.json: {}\nconfig.json.bak: {}\ntemporary files: {}\noutside: {}\nwarned: {}",
                     answer, config, backup, temporary_files, outside, warned);
}

// Everything a row checks, seen from inside its child (a row's tmpfs goes with it).
std::string run_row(const PlantedCase& c, const Paths& paths) {
  // A runtime_error from run_in_child has its message returned as the seen text, so the row fails
  // with that message and the remaining rows still run.
  try {
    return testing::run_in_child(
        [&] {
          if (!c.enter(paths)) {
            return std::string("skipped");
          }
          // The capture is made inside the child, so only warnings from this row's action are
          // reported.
          const testing::LogCapture log;
          const std::string answer = act(c.action);
          return report(answer, found_at(paths.file), found_at(paths.backup), temporary_files_in(paths.folder),
                        found_at(paths.outside), warnings(log));
        },
        c.user, kDeadline);
  } catch (const std::runtime_error& failed) {
    return failed.what();
  }
}

TEST(SettingsFolderPlanted, NothingIsWrittenThroughNothingWaitsAndEveryFailureIsLogged) {
  // A successful save writes the pretty form with cooldown_secs 45, and start-up writes the pretty
  // defaults; the start-up answer, by contrast, is compared with the compact record.
  const std::string saved_text = [] {
    AppConfig saved;
    saved.cooldown_secs = 45;
    return write_pretty_app_config_json(saved);
  }();
  const std::string default_text = write_pretty_app_config_json(AppConfig{});
  const std::string default_record = write_app_config_json(AppConfig{});
  // Turns fixed bytes into an expectation that does not depend on the paths.
  const auto text = [](std::string bytes) { return [bytes](const Paths&) { return bytes; }; };
  const auto unreadable_replaced = [](const Paths& paths) {
    return fmt::format(
        "belvik_lib::settings: Settings file {} cannot be read: stream did not contain valid UTF-8; kept a copy at {} "
        "and wrote the defaults in its place\n",
        util::quoted_path(paths.file), util::quoted_path(paths.backup));
  };
  const auto save_failed = [](std::string error) {
    return [error](const Paths& paths) {
      return fmt::format("belvik_lib::settings: Settings could not be saved to {}: {}\n", util::quoted_path(paths.file),
                         error);
    };
  };
  const auto with = [](std::string config, std::function<void(const Paths&)> plant) {
    return [config, plant](const Paths& paths) {
      testing::write_file(paths.file, config);
      plant(paths);
    };
  };
  // A pointer to a Paths member lets one helper plant the link at either the temporary file or the
  // backup.
  const auto link_to_outside = [](fs::path Paths::*at) {
    return [at](const Paths& paths) { fs::create_symlink(paths.outside, paths.*at); };
  };
  // Opening a FIFO for writing blocks until a reader comes, so a row passes only if the save did
  // not wait on it.
  const auto fifo_at_temporary = [](const Paths& paths) { ASSERT_EQ(::mkfifo(paths.temporary.c_str(), 0644), 0); };
  const auto read_only_folder = [](std::optional<std::string> config) {
    return [config](const Paths& paths) {
      fs::create_directories(paths.folder);
      if (config) {
        testing::write_file(paths.file, *config);
      }
      // home and .config stay readable and searchable by everyone, so the unprivileged child can
      // reach the folder; the folder loses only the owner's write bit, and group and others have
      // none.
      const auto everyone_reads = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
      fs::permissions(paths.home, everyone_reads);
      fs::permissions(paths.home / ".config", everyone_reads);
      fs::permissions(paths.folder, everyone_reads & ~fs::perms::owner_write);
    };
  };
  const auto lock_link = [](const Paths& paths) {
    fs::create_directories(paths.runtime);
    // The lock's name in the runtime folder is a link to the outside file; the expected warnings
    // show the link is not followed and the lock falls back to the settings folder.
    fs::create_symlink(paths.outside, paths.runtime / "quorvel.lock");
    setenv("XDG_RUNTIME_DIR", paths.runtime.c_str(), 1);
  };
  const auto lock_fallback = [](const Paths& paths) {
    return fmt::format(
        "quorvel_shell: cannot lock {}: Too many levels of symbolic links; the lock file {} keeps a second copy out "
        "instead\n",
        util::quoted_path(paths.runtime / "quorvel.lock"), util::quoted_path(paths.folder / "quorvel.lock"));
  };

  // Rows in order: links at the temporary file and at the copy, a FIFO, a full file system,
  // read-only folders, and three lock setups without a bus.
  const PlantedCase cases[] = {
      {.name = "a link at the temporary file, saved from a command",
       .make = with(kRecord, link_to_outside(&Paths::temporary)),
       .action = Act::Save,
       .answer = "saved",
       .config_after = text(saved_text)},
      {.name = "a link at the temporary file, at start-up over an unreadable file",
       .make = with(kBadBytes, link_to_outside(&Paths::temporary)),
       .action = Act::StartUp,
       .answer = "started on " + default_record,
       .config_after = text(default_text),
       .backup_after = kBadBytes,
       .warned = unreadable_replaced},
      {.name = "a link at the copy, saved from a command over an unparsable file",
       .make = with(kUnparsable, link_to_outside(&Paths::backup)),
       .action = Act::Save,
       .answer = "saved",
       .config_after = text(saved_text),
       .backup_after = kUnparsable},
      {.name = "a link at the copy, at start-up over an unreadable file",
       .make = with(kBadBytes, link_to_outside(&Paths::backup)),
       .action = Act::StartUp,
       .answer = "started on " + default_record,
       .config_after = text(default_text),
       .backup_after = kBadBytes,
       .warned = unreadable_replaced},
      {.name = "a FIFO at the temporary file, saved from a command",
       .make = with(kRecord, fifo_at_temporary),
       .action = Act::Save,
       .answer = "saved",
       .config_after = text(saved_text)},
      {.name = "a FIFO at the temporary file, at start-up over an unreadable file",
       .make = with(kBadBytes, fifo_at_temporary),
       .action = Act::StartUp,
       .answer = "started on " + default_record,
       .config_after = text(default_text),
       .backup_after = kBadBytes,
       .warned = unreadable_replaced},
      {.name = "a full file system, saved from a command",
       .make = [](const Paths& paths) { fs::create_directories(paths.folder); },
       .action = Act::Save,
       .answer = "No space left on device (os error 28)",
       .config_after = text(kRecord),
       .warned = save_failed("No space left on device (os error 28)"),
       .enter = mount_full_tmpfs},
      {.name = "a read-only folder, saved from a command",
       .make = read_only_folder(kRecord),
       .action = Act::Save,
       .answer = "Permission denied (os error 13)",
       .config_after = text(kRecord),
       .warned = save_failed("Permission denied (os error 13)"),
       .user = ChildUser::Unprivileged},
      {.name = "a read-only folder without a file, at start-up",
       .make = read_only_folder(std::nullopt),
       .action = Act::StartUp,
       .answer = "started on " + default_record,
       .config_after = text("nothing"),
       .warned = save_failed("Permission denied (os error 13)"),
       .user = ChildUser::Unprivileged},
      {.name = "a link at the lock's place, with no bus",
       .make = lock_link,
       .action = Act::LockTwice,
       .answer = "first held, second held elsewhere",
       .config_after = text("nothing"),
       .warned = [&](const Paths& paths) { return lock_fallback(paths) + lock_fallback(paths); }},
      {.name = "no runtime folder, with no bus",
       .make = [](const Paths&) { unsetenv("XDG_RUNTIME_DIR"); },
       .action = Act::LockTwice,
       .answer = "first held, second held elsewhere",
       .config_after = text("nothing"),
       .warned =
           [](const Paths& paths) {
             const std::string line =
                 fmt::format("quorvel_shell: no XDG_RUNTIME_DIR; the lock file {} keeps a second copy out instead\n",
                             util::quoted_path(paths.folder / "quorvel.lock"));
             // Each of the two takes logs its own warning, so the same line is expected twice.
             return line + line;
           }},
      {.name = "a link at the lock's place and no settings folder to be had",
       .make =
           [&](const Paths& paths) {
             lock_link(paths);
             // A plain file at the folder's path makes the fallback lock fail with "Not a
             // directory", so with the runtime lock refused too, both takes are unavailable.
             testing::write_file(paths.folder, "a plain file where the folder belongs");
           },
       .action = Act::LockTwice,
       .answer = "first unavailable, second unavailable",
       .config_after = text("nothing"),
       .warned =
           [](const Paths& paths) {
             const std::string line = fmt::format(
                 "quorvel_shell: Quorvel does not start: without a session bus only a lock file keeps a second copy "
                 "out, and none could be had: cannot lock {}: Too many levels of symbolic links; cannot lock {}: Not "
                 "a directory\n",
                 util::quoted_path(paths.runtime / "quorvel.lock"), util::quoted_path(paths.folder / "quorvel.lock"));
             return line + line;
           }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempHome home;
    const Paths paths{.home = home.path()};
    // The outside file exists before make runs, so a planted link never dangles and a write
    // through it would show.
    testing::write_file(paths.outside, kOutsideBytes);
    c.make(paths);

    // make ran in this process, but the action and every check run in the child, so a row's mounts
    // and namespace end with it.
    const std::string seen = run_row(c, paths);
    if (seen == "skipped") {
      std::cout << "[  SKIPPED ] " << c.name << ": no file system can be mounted here\n";
      continue;
    }
    // Every row expects no temporary files and the outside bytes untouched, whatever else it
    // checks.
    EXPECT_EQ(seen, report(c.answer, c.config_after(paths), c.backup_after, "", kOutsideBytes, c.warned(paths)));
  }
}

}  // namespace
}  // namespace quorvel::settings
