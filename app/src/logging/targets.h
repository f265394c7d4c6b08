#pragma once

#include <string_view>

// Every log target of the program, so that a filter such as
// `info,belvik_lib::detection=debug` can be written from one list. The
// `belvik_lib` paths are the module paths of the program's log lines as it has
// always written them: filters and readers of those lines name them.
namespace quorvel::logging::targets {

inline constexpr std::string_view kApp = "belvik_lib";
inline constexpr std::string_view kContext = "belvik_lib::context";
inline constexpr std::string_view kSettings = "belvik_lib::settings";
inline constexpr std::string_view kNotification = "belvik_lib::notification";
inline constexpr std::string_view kSoundPlayer = "belvik_lib::sound::player";
inline constexpr std::string_view kDetection = "belvik_lib::detection";
inline constexpr std::string_view kClaude = "belvik_lib::detection::claude";
inline constexpr std::string_view kCodex = "belvik_lib::detection::codex";
inline constexpr std::string_view kGrok = "belvik_lib::detection::grok";
inline constexpr std::string_view kCursor = "belvik_lib::detection::cursor";
inline constexpr std::string_view kWindsurf = "belvik_lib::detection::windsurf";
inline constexpr std::string_view kAntigravity = "belvik_lib::detection::antigravity";
inline constexpr std::string_view kShell = "quorvel_shell";

}  // namespace quorvel::logging::targets
