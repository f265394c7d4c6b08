#pragma once

#include <string_view>
#include <vector>

namespace quorvel::detection {

// The text cut at every LF, with one CR right before each LF removed. The piece
// after the last LF is a line when it is not empty. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// Empty or only Unicode White_Space: such a line never produces an event.
bool is_blank_line(std::string_view line);

}  // namespace quorvel::detection
