#include "settings/pretty_writer.h"

#include "settings/record_fields.h"
#include "settings/scalar_text.h"
#include "util/overloaded.h"

namespace quorvel::settings {
namespace {

void indent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

}  // namespace

PrettyObject::PrettyObject(std::string& out, std::size_t level) : out_(&out), level_(level) { *out_ += '{'; }

std::string& PrettyObject::begin_member(std::string_view key) {
  *out_ += empty_ ? "\n" : ",\n";
  empty_ = false;
  indent(*out_, level_);
  *out_ += '"';
  *out_ += key;
  *out_ += "\": ";
  return *out_;
}

void write_pretty_bool_field(PrettyObject& object, std::string_view key, bool value) {
  append_bool_json(object.begin_member(key), value);
}

void write_pretty_f32_field(PrettyObject& object, std::string_view key, float value) {
  append_f32_json(object.begin_member(key), value);
}

void write_pretty_u64_field(PrettyObject& object, std::string_view key, std::uint64_t value) {
  append_u64_json(object.begin_member(key), value);
}

void write_pretty_agents_field(PrettyObject& object, std::string_view key, const AgentToggles& toggles) {
  PrettyObject nested(object.begin_member(key), object.level() + 1);
  for (const auto& field : agent_toggles_fields) {
    write_pretty_bool_field(nested, field.key, toggles.*field.member);
  }
  end_pretty_object(nested);
}

void end_pretty_object(PrettyObject& object) {
  object.out() += '\n';
  indent(object.out(), object.level() - 1);
  object.out() += '}';
}

std::string write_pretty_app_config_json(const AppConfig& config) {
  std::string text;
  PrettyObject object(text, 1);
  visit_app_config_members(
      config,
      util::Overloaded{
          [&](std::string_view key, bool value) { write_pretty_bool_field(object, key, value); },
          [&](std::string_view key, float value) { write_pretty_f32_field(object, key, value); },
          [&](std::string_view key, std::uint64_t value) { write_pretty_u64_field(object, key, value); },
          [&](std::string_view key, const AgentToggles& value) { write_pretty_agents_field(object, key, value); },
      });
  end_pretty_object(object);
  return text;
}

}  // namespace quorvel::settings
