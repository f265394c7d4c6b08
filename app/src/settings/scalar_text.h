#pragma once

#include <cstdint>
#include <string>

namespace quorvel::settings {

// The value kinds of the settings records as JSON text, appended to `out`;
// the compact and the file writer share them.
void append_bool_json(std::string& out, bool value);
void append_u64_json(std::string& out, std::uint64_t value);

// The shortest decimal that the readers read back as the same float: whole
// values keep ".0" (1.0, -0.0), magnitudes from 1e-6 to below 1e13 in plain
// notation, the others as 1e-7 or 1.5e+13; null when the value is not finite.
void append_f32_json(std::string& out, float value);

}  // namespace quorvel::settings
