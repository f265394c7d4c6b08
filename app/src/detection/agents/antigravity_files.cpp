/*
 * Finds the Antigravity roots under the profile and roaming folders, lists their transcript, log
 * and metadata files, and classifies one changed path relative to its root. Under a root, brain
 * holds one folder a conversation with its metadata files directly inside and a transcript at
 * logs/transcript.jsonl or .system_generated/logs/transcript.jsonl; the root's logs folder holds
 * .jsonl and .log files directly. antigravity_file_kind tests the same layout by path text alone,
 * so the two agree on which files count.
 */
#include "detection/agents/antigravity_files.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>
#include <system_error>

#include "detection/common/file_name.h"
#include "detection/common/folder_listing.h"
#include "detection/common/path_queries.h"
#include "platform/known_folders.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Each is joined to the profile folder and kept only when it is a folder.
constexpr std::array kProfileFolders = {".gemini/antigravity"sv,     ".gemini/antigravity-ide"sv,
                                        ".gemini/antigravity-cli"sv, ".antigravity"sv,
                                        ".antigravity-ide"sv,        ".antigravity-cli"sv};
constexpr std::array kRoamingFolders = {"Antigravity"sv, "Antigravity IDE"sv, "Antigravity CLI"sv};
constexpr std::string_view kMetadataSuffix = ".metadata.json";

void add_if_folder(const fs::path& path, std::vector<fs::path>& roots) {
  if (is_folder(path)) {
    roots.push_back(path);
  }
}

// A conversation folder is what the listing itself calls a folder: a link to
// one is not followed.
bool is_listed_folder(const fs::directory_entry& entry) {
  std::error_code error;
  // The link test comes first, so a link to a folder is refused; the error is checked after each
  // query as well as the result.
  return !entry.is_symlink(error) && !error && entry.is_directory(error) && !error;
}

// Whether the entry's path is a regular file, links followed: the listing
// says so itself for anything but a link.
bool is_regular_entry(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && !error;
}

void for_each_conversation(const fs::path& root, const std::function<void(const fs::path&)>& on_conversation) {
  // Only direct children of brain are looked at; each listed folder is one conversation.
  for_each_entry(root / "brain", std::nullopt, [&](const fs::directory_entry& entry) {
    if (is_listed_folder(entry)) {
      on_conversation(entry.path());
    }
  });
}

bool has_log_extension(const fs::path& path) {
  const auto extension = file_extension_text(path);
  return extension == "jsonl" || extension == "log";
}

// Newest first; a stable sort keeps files of one second, and those without a
// time (placed last), in the order they were found.
void sort_newest_first(std::vector<fs::path>& files) {
  struct Dated {
    std::optional<std::uint64_t> seconds;
    fs::path path;
  };
  std::vector<Dated> dated;
  dated.reserve(files.size());
  for (auto& file : files) {
    dated.push_back({modified_seconds(file), std::move(file)});
  }
  // An empty optional compares below any time, so under greater it sorts last: times 9, none, 5
  // come out as 9, 5, none.
  std::ranges::stable_sort(dated, std::ranges::greater{}, &Dated::seconds);
  files.clear();
  for (auto& entry : dated) {
    files.push_back(std::move(entry.path));
  }
}

void drop_consecutive_duplicates(std::vector<fs::path>& paths) {
  // unique only drops equal paths that sit next to each other, which is why each caller sorts
  // first.
  const auto duplicates = std::ranges::unique(paths);
  paths.erase(duplicates.begin(), duplicates.end());
}

}  // namespace

std::vector<fs::path> antigravity_roots() {
  std::vector<fs::path> roots;
  if (const auto profile = platform::known_folder(platform::KnownFolder::Profile)) {
    for (const auto folder : kProfileFolders) {
      add_if_folder(*profile / folder, roots);
    }
  }
  if (const auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData)) {
    for (const auto folder : kRoamingFolders) {
      const fs::path root = *roaming / folder;
      if (is_folder(root)) {
        roots.push_back(root);
        // A roaming folder's logs subfolder becomes a root of its own, so its brain and logs
        // children are searched too.
        add_if_folder(root / "logs", roots);
      }
    }
  }
  // Sorting puts equal paths side by side, so a folder reached twice is kept once.
  std::ranges::sort(roots);
  drop_consecutive_duplicates(roots);
  return roots;
}

AntigravityFiles antigravity_files(const std::vector<fs::path>& roots) {
  AntigravityFiles files;
  for (const auto& root : roots) {
    for_each_conversation(root, [&](const fs::path& conversation) {
      // A conversation may hold a transcript at either place or both; each found is listed.
      for (const fs::path& transcript : {conversation / ".system_generated" / "logs" / "transcript.jsonl",
                                         conversation / "logs" / "transcript.jsonl"}) {
        if (is_regular(transcript)) {
          files.logs.push_back(transcript);
        }
      }
      for_each_entry(conversation, std::nullopt, [&](const fs::directory_entry& entry) {
        if (has_metadata_name(entry.path()) && is_regular_entry(entry)) {
          files.metadata.push_back(entry.path());
        }
      });
    });
    // Only files directly inside the root's logs folder are listed; subfolders there are not
    // entered.
    for_each_entry(root / "logs", std::nullopt, [&](const fs::directory_entry& entry) {
      if (has_log_extension(entry.path()) && is_regular_entry(entry)) {
        files.logs.push_back(entry.path());
      }
    });
  }
  sort_newest_first(files.logs);
  // Equal paths are adjacent here only when both reads of their time gave the same second.
  drop_consecutive_duplicates(files.logs);
  return files;
}

bool has_metadata_name(const fs::path& path) {
  return util::to_utf8_lossy(path.filename().string()).ends_with(kMetadataSuffix);
}

AntigravityFileKind antigravity_file_kind(const fs::path& root, const fs::path& path) {
  // lexically_relative works on the path text alone; a path outside root yields parts starting
  // with ".." or none, which fail every test below.
  const fs::path relative = path.lexically_relative(root);
  const std::vector<fs::path> parts(relative.begin(), relative.end());
  // For example root/logs/a.jsonl gives parts logs, a.jsonl and is a Log.
  if (parts.size() == 2 && parts[0] == "logs") {
    return has_log_extension(path) ? AntigravityFileKind::Log : AntigravityFileKind::None;
  }
  if (parts.size() < 3 || parts[0] != "brain") {
    return AntigravityFileKind::None;
  }
  // For example brain/abc/x.metadata.json: three parts, a metadata name directly in a conversation
  // folder.
  if (parts.size() == 3) {
    return has_metadata_name(path) ? AntigravityFileKind::Metadata : AntigravityFileKind::None;
  }
  // Four parts is brain/abc/logs/transcript.jsonl; five is
  // brain/abc/.system_generated/logs/transcript.jsonl.
  const bool transcript = parts.back() == "transcript.jsonl" && parts[parts.size() - 2] == "logs" &&
                          (parts.size() == 4 || (parts.size() == 5 && parts[2] == ".system_generated"));
  return transcript ? AntigravityFileKind::Log : AntigravityFileKind::None;
}

std::optional<std::uint64_t> modified_seconds(const fs::path& path) {
  std::error_code error;
  const auto written = fs::last_write_time(path, error);
  if (error) {
    return std::nullopt;
  }
  // The write time is moved to the system clock and floored to whole seconds since the epoch.
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  // A time before the epoch is clamped to 0 so that it fits the unsigned result.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quorvel::detection
