// The page's annotations and the two through which best-practice settings
// are scoped to the page: "bpa-ignore" (rule ids as one comma-separated
// text) and "bpa-rules" (extra rules as one JSON text). Every write goes
// through add_annotation or remove_annotation.
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/annotation.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

namespace {

constexpr std::string_view BPA_IGNORE = "bpa-ignore";
constexpr std::string_view BPA_RULES = "bpa-rules";

/// The "value" of every entry of the name, in order; an absent value reads
/// as the empty text.
std::vector<Json> values_named(const Json& document, std::string_view name) {
  std::vector<Json> out;
  const Json* annotations = core::find(document, "annotations");
  if (annotations == nullptr || !annotations->is_array()) return out;
  for (const Json& entry : *annotations) {
    const Json* entry_name = entry.is_object() ? core::find(entry, "name") : nullptr;
    if (entry_name == nullptr || !entry_name->is_string() || entry_name->get_ref<const std::string&>() != name) continue;
    const Json* value = core::find(entry, "value");
    out.push_back(value != nullptr ? *value : Json(""));
  }
  return out;
}

/// The parsed "bpa-rules" text, or none when no entry holds readable rules.
std::optional<bpa::ParsedRules> read_rules(const Json& document) {
  for (const Json& value : values_named(document, BPA_RULES)) {
    if (!value.is_string() || core::strip(value.get<std::string>()).empty()) continue;
    try {
      return bpa::parse_rules_data(core::parse_json(value.get<std::string>()));
    } catch (const core::ValueError&) {
      return std::nullopt;
    } catch (const core::TypeError&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string rule_entry_id(const Json& entry) {
  if (!entry.is_object()) return {};
  for (const char* key : {"ID", "id"}) {
    if (const Json* id = core::find(entry, key)) return core::py_str(*id);
  }
  return {};
}

}  // namespace

Json Page::annotations() const {
  const Json* annotations = core::find(json_, "annotations");
  return annotations != nullptr && annotations->is_array() ? *annotations : Json::array();
}

std::optional<std::string> Page::get_annotation(std::string_view name) const { return annotation_value(json_, name); }

void Page::rewrite_annotations(std::string_view name, const Json* value) {
  ravok_object_model::rewrite_annotations(*this, json_, name, value);
}

void Page::add_annotation(std::string_view name, const Json& value) { rewrite_annotations(name, &value); }

void Page::remove_annotation(std::string_view name) {
  if (json_.contains("annotations")) rewrite_annotations(name, nullptr);
}

std::vector<std::string> Page::list_bpa_ignores() const { return bpa_ignore_ids(json_); }

void Page::add_bpa_ignore(const std::string& rule_id) {
  auto ids = list_bpa_ignores();
  if (std::find(ids.begin(), ids.end(), rule_id) == ids.end()) ids.push_back(rule_id);
  add_annotation(BPA_IGNORE, join_bpa_ignore_ids(ids));
}

void Page::remove_bpa_ignore(const std::string& rule_id) {
  auto ids = list_bpa_ignores();
  std::erase(ids, rule_id);
  if (ids.empty()) {
    remove_annotation(BPA_IGNORE);
  } else {
    add_annotation(BPA_IGNORE, join_bpa_ignore_ids(ids));
  }
}

bpa::BpaRules Page::bpa_rules() const {
  auto parsed = read_rules(json_);
  return parsed ? std::move(parsed->rules) : bpa::BpaRules{};
}

void Page::write_bpa_rules(std::string_view rule_id, const bpa::BpaRule* added) {
  Json entries = Json::array();
  if (auto parsed = read_rules(json_)) {
    for (const auto& stored : parsed->rules) {
      if (stored->id != rule_id) entries.push_back(stored->to_dict());
    }
    // Stored entries the reader refused are someone's rules still: a rewrite
    // keeps them as they are, unless they carry the id being replaced.
    for (const Json& rejected : parsed->rejected) {
      if (rule_entry_id(rejected) != rule_id) entries.push_back(rejected);
    }
  }
  if (added != nullptr) entries.push_back(added->to_dict());
  if (entries.empty()) {
    remove_annotation(BPA_RULES);
    return;
  }
  core::DumpOptions one_line;
  one_line.indent = std::nullopt;
  add_annotation(BPA_RULES, core::dumps_json(entries, one_line));
}

void Page::add_bpa_rule(const bpa::BpaRule& rule) { write_bpa_rules(rule.id, &rule); }

void Page::remove_bpa_rule(std::string_view rule_id) { write_bpa_rules(rule_id, nullptr); }

}  // namespace ravok_object_model
