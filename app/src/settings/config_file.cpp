#include "settings/config_file.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "logging/log.h"
#include "logging/targets.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/config_file_reader.h"
#include "settings/pretty_writer.h"
#include "util/os_error.h"
#include "util/quoted.h"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;  // as many as the system itself follows

fs::path config_file_in(const fs::path& folder) { return folder / "config.json"; }
fs::path backup_file_in(const fs::path& folder) { return folder / "config.json.bak"; }
// Where the new text of `target` waits for its rename: "config.json.tmp".
fs::path temporary_for_save(const fs::path& target) { return fs::path(target).replace_extension("json.tmp"); }
fs::path temporary_for_backup(const fs::path& backup) { return fs::path(backup) += ".tmp"; }

// Where a save puts its text: through symbolic links to the regular file they
// name, or to a file yet to be made, so that a linked settings file stays
// linked. A link to anything else (a device, a FIFO, a folder, a loop) is
// itself what the save replaces.
fs::path save_target(const fs::path& entry) {
  std::error_code unknown;
  fs::path followed = entry;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(followed, unknown)); ++hops) {
    fs::path next = fs::read_symlink(followed, unknown);
    if (hops == kMaxLinkHops || unknown) {
      return entry;
    }
    followed = next.is_absolute() ? next : followed.parent_path() / next;
  }
  const fs::file_status found = fs::symlink_status(followed, unknown);
  if (followed == entry || fs::is_regular_file(found) || found.type() == fs::file_type::not_found) {
    return followed;
  }
  return entry;
}

// Keeps at `backup` whatever `target` holds that is not a record, before a save
// replaces it: the bytes of a regular file are copied; a FIFO, a device or a
// link holds none, so the entry itself is moved there. A folder is left, as no
// save can replace it. Tells whether anything was kept.
std::expected<bool, std::error_code> keep_unless_record(const fs::path& target, const fs::path& backup) {
  const auto stored = read_config_file(target);
  if (stored || stored.error().kind == ConfigFileProblem::Kind::Missing) {
    return false;
  }
  std::error_code unknown;
  const bool regular = fs::is_regular_file(fs::status(target, unknown));
  if (!regular && fs::is_directory(fs::symlink_status(target, unknown))) {
    return false;
  }
  const auto kept = regular ? platform::replace_with_copy(backup, temporary_for_backup(backup), target)
                            : platform::replace_file(target, backup);
  if (!kept) {
    return std::unexpected(kept.error());
  }
  return true;
}

// The save; on success, whether it first kept the file it replaced.
std::expected<bool, std::string> write_config_file(const AppConfig& config) {
  const fs::path folder = config_dir();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return std::unexpected(util::os_error_text(error));
  }
  const std::string text = write_pretty_app_config_json(config);
  const fs::path target = save_target(config_file_in(folder));
  const auto kept = keep_unless_record(target, backup_file_in(folder));
  if (!kept) {
    return std::unexpected(util::os_error_text(kept.error()));
  }
  if (auto replaced = platform::replace_with_text(target, temporary_for_save(target), text); !replaced) {
    return std::unexpected(util::os_error_text(replaced.error()));
  }
  return *kept;
}

std::string quoted_path(const fs::path& path) { return util::quoted(path.string()); }

// The defaults take the place of a file that cannot be read, once it is kept.
void replace_unreadable(const fs::path& file, const fs::path& backup, const std::string& problem) {
  const auto written = write_config_file(AppConfig{});
  if (!written) {
    logging::warn(logging::targets::kSettings,
                  "Settings file {} cannot be read: {}; using the defaults and leaving it as it is, since it could "
                  "not be replaced: {}",
                  quoted_path(file), problem, written.error());
  } else {
    const std::string kept = *written ? fmt::format("kept a copy at {} and ", quoted_path(backup)) : "";
    logging::warn(logging::targets::kSettings, "Settings file {} cannot be read: {}; {}wrote the defaults in its place",
                  quoted_path(file), problem, kept);
  }
}

}  // namespace

AppConfig load_config() {
  const fs::path folder = config_dir();
  const fs::path file = config_file_in(folder);
  const auto stored = read_config_file(file);
  if (stored) {
    return *stored;
  }
  switch (stored.error().kind) {
    case ConfigFileProblem::Kind::Missing:
      (void)save_config_file(AppConfig{});  // a first start, most likely; a failure is logged
      break;
    case ConfigFileProblem::Kind::Unreadable:
      replace_unreadable(file, backup_file_in(folder), stored.error().text);
      break;
    case ConfigFileProblem::Kind::Unparsable:
      logging::warn(logging::targets::kSettings,
                    "Settings file {} cannot be parsed: {}; using the defaults and leaving it as it is until a save, "
                    "which first keeps it at {}",
                    quoted_path(file), stored.error().text, quoted_path(backup_file_in(folder)));
      break;
  }
  return AppConfig{};
}

std::expected<void, std::string> save_config_file(const AppConfig& config) {
  if (auto written = write_config_file(config); !written) {
    logging::warn(logging::targets::kSettings, "Settings could not be saved to {}: {}",
                  quoted_path(config_file_in(config_dir())), written.error());
    return std::unexpected(written.error());
  }
  return {};
}

}  // namespace quorvel::settings
