#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "detection/engine/agent_event.h"

namespace quorvel::detection {

// The conversation a file belongs to: the first of the file's own name and the
// names of its five nearest folders that is valid UTF-8, at least 32 bytes long
// and holds a hyphen (a conversation folder is named by such an identifier);
// otherwise the name of the file's folder, when it is valid UTF-8.
std::optional<std::string> antigravity_session_id(const std::filesystem::path& path);

// A finished Antigravity task in the given conversation.
AgentEvent antigravity_event(std::optional<std::string> session);

}  // namespace quorvel::detection
