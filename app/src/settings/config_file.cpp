#include "settings/config_file.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/pretty_writer.h"
#include "settings/text_reader.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace quorvel::settings {
namespace {

bool readable_as_text(const std::expected<std::string, std::error_code>& bytes) {
  return bytes && util::is_valid_utf8(*bytes);
}

}  // namespace

AppConfig load_config() {
  const auto bytes = platform::read_file(config_dir() / "config.json");
  if (!readable_as_text(bytes)) {
    (void)save_config_file(AppConfig{});  // a first start, most likely; nobody to tell if it fails
    return AppConfig{};
  }
  return read_app_config_json(*bytes).value_or(AppConfig{});
}

std::expected<void, std::string> save_config_file(const AppConfig& config) {
  const std::filesystem::path folder = config_dir();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(util::os_error_text(error));
  }
  const std::string text = write_pretty_app_config_json(config);
  const std::filesystem::path target = folder / "config.json";
  std::filesystem::path temporary = target;
  temporary.replace_extension("json.tmp");
  if (auto written = platform::write_file_synced(temporary, text); !written) {
    return std::unexpected(util::os_error_text(written.error()));
  }
  if (auto replaced = platform::replace_file(temporary, target); !replaced) {
    return std::unexpected(util::os_error_text(replaced.error()));
  }
  return {};
}

}  // namespace quorvel::settings
