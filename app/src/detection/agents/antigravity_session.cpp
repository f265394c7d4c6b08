/*
 * Names the conversation an Antigravity file belongs to by walking up its path, and builds the
 * finished event carrying that name.
 */
#include "detection/agents/antigravity_session.h"

#include <cstddef>
#include <utility>

#include "detection/common/file_name.h"

namespace quorvel::detection {
namespace {

constexpr std::size_t kNamesConsidered = 6;
constexpr std::size_t kMinimumIdentifierBytes = 32;

bool looks_like_identifier(const std::optional<std::string>& name) {
  return name && name->size() >= kMinimumIdentifierBytes && name->contains('-');
}

}  // namespace

std::optional<std::string> antigravity_session_id(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // Stops early at a path with no name left, such as a drive root. For "<36-byte hyphenated
  // id>/task.md.metadata.json" the 21-byte file name fails, then the folder's name is returned.
  for (std::size_t considered = 0; considered < kNamesConsidered && current.has_filename(); ++considered) {
    if (auto name = file_name_text(current); looks_like_identifier(name)) {
      return name;
    }
    current = current.parent_path();
  }
  // Fallback: the immediate folder's name, however short.
  const auto folder = path.parent_path();
  if (!folder.has_filename()) {
    return std::nullopt;
  }
  return file_name_text(folder);
}

AgentEvent antigravity_event(std::optional<std::string> session) {
  return AgentEvent{AgentEventKind::Finished, "antigravity", std::move(session)};
}

}  // namespace quorvel::detection
