#include "settings/config_file_reader.h"

#include <fmt/format.h>

#include <utility>

#include "platform/files.h"
#include "settings/text_reader.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace quorvel::settings {
namespace {

std::unexpected<ConfigFileProblem> problem(ConfigFileProblem::Kind kind, std::string text) {
  return std::unexpected(ConfigFileProblem{kind, std::move(text)});
}

std::unexpected<ConfigFileProblem> problem_of(const platform::ReadFailure& failure) {
  using Kind = ConfigFileProblem::Kind;
  switch (failure.kind) {
    case platform::ReadFailure::Kind::NotRegular:
      return problem(Kind::Unparsable, "not a regular file");
    case platform::ReadFailure::Kind::TooLarge:
      return problem(Kind::Unparsable, fmt::format("larger than {} bytes", kConfigFileLimit));
    case platform::ReadFailure::Kind::System:
      break;
  }
  const bool missing = failure.error == std::errc::no_such_file_or_directory;
  return problem(missing ? Kind::Missing : Kind::Unreadable, util::os_error_text(failure.error));
}

}  // namespace

std::expected<AppConfig, ConfigFileProblem> read_config_file(const std::filesystem::path& path) {
  const auto bytes = platform::read_regular_file(path, kConfigFileLimit);
  if (!bytes) {
    return problem_of(bytes.error());
  }
  if (!util::is_valid_utf8(*bytes)) {
    return problem(ConfigFileProblem::Kind::Unreadable, "stream did not contain valid UTF-8");
  }
  auto record = read_app_config_json(*bytes);
  if (!record) {
    return problem(ConfigFileProblem::Kind::Unparsable, std::move(record.error()));
  }
  return *record;
}

}  // namespace quorvel::settings
