#include "settings/text_reader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <bitset>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "settings/record_fields.h"
#include "settings/value_reader.h"
#include "util/json_errors.h"
#include "util/json_text.h"

namespace quorvel::settings {
namespace {

using Json = nlohmann::json;

enum class Record { app_config, agent_toggles };

// An object or array of one of the two records, open in the text.
struct Frame {
  Frame(Record of, bool array) : record(of), is_array(array) {}

  Record record;
  bool is_array;
  std::size_t elements = 0;                  // array: values met so far
  std::optional<std::size_t> pending_field;  // object: the field of the last key, if it matched one
  std::bitset<app_config_fields.size()> seen;
};

// Where the next value of the text goes.
struct Slot {
  enum class Kind { top, field, ignored } kind;
  Record record = Record::app_config;
  std::size_t field = 0;
};

std::size_t field_count(Record record) {
  return record == Record::app_config ? app_config_fields.size() : agent_toggles_fields.size();
}

bool holds_agent_toggles(const Slot& slot) {
  return slot.kind == Slot::Kind::field && slot.record == Record::app_config &&
         std::holds_alternative<AgentToggles AppConfig::*>(app_config_fields[slot.field].member);
}

// Follows the parser's events without recursion: the two records' frames sit
// on a short stack, and a skipped value is only a depth count, so nesting of
// any depth costs no stack. Values are read with the value form's field
// readers, so both forms share their rules and error texts.
class AppConfigSax final : public Json::json_sax_t {
 public:
  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(value)); }
  bool binary(binary_t& /*value*/) override { return fail("binary value in JSON text"); }

  bool start_object(std::size_t /*elements*/) override { return open(false); }
  bool start_array(std::size_t /*elements*/) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (skip_depth_ > 0) {
      return true;
    }
    Frame& frame = frames_.back();
    frame.pending_field = frame.record == Record::app_config ? match_app_config_key(key) : match_agent_toggles_key(key);
    if (frame.pending_field) {
      if (frame.seen.test(*frame.pending_field)) {
        return fail(fmt::format("duplicate field `{}`", key));
      }
      frame.seen.set(*frame.pending_field);
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  const AppConfig& config() const { return config_; }
  const std::string& error() const { return error_; }

 private:
  Slot next_slot() {
    if (frames_.empty()) {
      return {Slot::Kind::top};
    }
    Frame& frame = frames_.back();
    std::optional<std::size_t> field = frame.pending_field;
    if (frame.is_array) {
      const std::size_t position = frame.elements++;
      field = position < field_count(frame.record) ? std::optional(position) : std::nullopt;
    }
    if (!field) {
      return {Slot::Kind::ignored};
    }
    return {Slot::Kind::field, frame.record, *field};
  }

  bool scalar(const Json& value) {
    if (skip_depth_ > 0) {
      return true;
    }
    return store(next_slot(), value);
  }

  bool open(bool is_array) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    const Slot slot = next_slot();
    if (slot.kind == Slot::Kind::ignored) {
      skip_depth_ = 1;
      return true;
    }
    if (slot.kind == Slot::Kind::top || holds_agent_toggles(slot)) {
      frames_.emplace_back(slot.kind == Slot::Kind::top ? Record::app_config : Record::agent_toggles, is_array);
      return true;
    }
    // A scalar field met a container: the field reader names the error.
    return store(slot, is_array ? Json::array() : Json::object());
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.is_array && frame.elements > field_count(frame.record)) {
      return fail(util::invalid_length_error(frame.elements, "fewer elements in array"));
    }
    return true;
  }

  bool store(const Slot& slot, const Json& value) {
    switch (slot.kind) {
      case Slot::Kind::ignored:
        return true;
      case Slot::Kind::top:  // a scalar: no record
        return fail(util::invalid_type_error(value, "struct AppConfig"));
      case Slot::Kind::field:
        break;
    }
    auto read = slot.record == Record::app_config ? read_app_config_field(slot.field, value, config_)
                                                  : read_agent_toggles_field(slot.field, value, config_.agents);
    return read ? true : fail(std::move(read.error()));
  }

  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  AppConfig config_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  std::string error_;
};

}  // namespace

std::expected<AppConfig, std::string> read_app_config_json(std::string_view text) {
  if (const auto fault = util::json_text_fault(text)) {
    return std::unexpected(std::string(*fault));
  }
  AppConfigSax reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) {
    return std::unexpected(reader.error());
  }
  return reader.config();
}

}  // namespace quorvel::settings
