#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvel::shell {

// A page call's arguments, parsed once from the text the page sent, in the
// one JSON type the shell's commands and the program's read. It keeps the
// keys in the order the page wrote them, so what a command hands back from
// them keeps that order too.
using Json = nlohmann::ordered_json;

// A command's answer: its result as JSON text, written once by the command in
// its own key order and handed to the page as it is, or the error text the
// page's call is rejected with.
using CommandResult = std::expected<std::string, std::string>;

}  // namespace quorvel::shell
