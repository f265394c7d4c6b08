// The settings file's reader on any bytes: it never crashes, and every record it
// accepts comes back unchanged through both writers and through the value form.
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>

#include "fuzz_input.h"
#include "settings/compact_writer.h"
#include "settings/pretty_writer.h"
#include "settings/text_reader.h"
#include "settings/value_reader.h"

namespace {

using quorvel::fuzzing::check;
using quorvel::settings::AppConfig;

// Equal down to the sign of a zero volume.
bool same_record(const AppConfig& a, const AppConfig& b) {
  return a == b && std::bit_cast<std::uint32_t>(a.global_volume) == std::bit_cast<std::uint32_t>(b.global_volume) &&
         std::bit_cast<std::uint32_t>(a.finished_volume) == std::bit_cast<std::uint32_t>(b.finished_volume) &&
         std::bit_cast<std::uint32_t>(a.permission_volume) == std::bit_cast<std::uint32_t>(b.permission_volume);
}

bool reads_back(const std::string& text, const AppConfig& record) {
  const auto again = quorvel::settings::read_app_config_json(text);
  return again && same_record(*again, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const auto record = quorvel::settings::read_app_config_json(text);
  if (!record) {
    return 0;
  }
  const std::string file_text = quorvel::settings::write_pretty_app_config_json(*record);
  const std::string compact_text = quorvel::settings::write_app_config_json(*record);
  // An infinite volume (only a number beyond the float range gives one) is
  // written as null, which no reader takes for a volume.
  if (std::isfinite(record->global_volume) && std::isfinite(record->finished_volume) &&
      std::isfinite(record->permission_volume)) {
    check(reads_back(file_text, *record), "the settings file text reads back as the record");
    check(reads_back(compact_text, *record), "the compact text reads back as the record");
  } else {
    check(file_text.contains("null") && compact_text.contains("null"), "an infinite volume is written as null");
  }
  const auto value = nlohmann::json::parse(text, nullptr, false);
  check(!value.is_discarded(), "an accepted text is JSON");
  const auto from_value = quorvel::settings::read_app_config_value(value);
  check(from_value && same_record(*from_value, *record), "the value form reads the same record from the same JSON");
  return 0;
}
