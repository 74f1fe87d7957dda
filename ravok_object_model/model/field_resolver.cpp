#include "ravok_object_model/model/field_resolver.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok_object_model::model {

namespace fs = std::filesystem;
using core::find;

namespace {

/// "column" -> "Column": the first character upper-cased, the rest lower.
std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  core::utf8_next(text, pos);
  return core::to_upper(text.substr(0, pos)) + core::to_lower(text.substr(pos));
}

std::string text_of(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

/// A text member, absent when missing, null or not text.
std::optional<std::string> optional_text(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member != nullptr && member->is_string()) return member->get<std::string>();
  return std::nullopt;
}

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

fs::path default_allowed_root(const fs::path& report_dir) {
  fs::path dir = report_dir;
  if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();  // "a/b/" names "a/b"
  fs::path parent = dir.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path out = fs::weakly_canonical(fs::absolute(path), error);
  return error ? fs::absolute(path).lexically_normal() : out;
}

std::string field_ref_message(std::string_view entity, std::string_view property, std::string_view reason) {
  return "Cannot validate field '" + std::string(entity) + "." + std::string(property) + "': " + std::string(reason);
}

std::vector<std::string> first(const std::vector<std::string>& items, std::size_t count) {
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(count, items.size()))};
}

}  // namespace

ModelLoadError::ModelLoadError(std::string message, std::optional<std::string> details, std::exception_ptr cause)
    : core::Exception(std::move(message)), details(std::move(details)), load_cause_(cause) {
  if (cause) set_cause(std::move(cause));
}

std::optional<std::vector<std::string>> _level_names(const Json& field) {
  if (!field.is_object() || field.empty()) return std::nullopt;
  const Json* type = find(field, "type");
  if (type == nullptr || *type != "hierarchy") return std::nullopt;
  std::vector<std::string> names;
  const Json* levels = find(field, "levels");
  if (levels == nullptr || !levels->is_array()) return names;
  for (const Json& level : *levels) {
    std::string name = level.is_object() ? text_of(level, "name") : std::string();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

FieldResolver::FieldResolver(fs::path report_dir_in, FieldResolverOptions options)
    : report_dir(std::move(report_dir_in)),
      allowed_root(resolved(options.allowed_root ? *options.allowed_root : default_allowed_root(report_dir))),
      options_(std::move(options)) {}

// ---- model access -----------------------------------------------------------------

SemanticModel& FieldResolver::loaded_model() {
  if (!semantic_model_) {
    const ModelLoadOptions load_options{
        .allowed_root = allowed_root, .cache = options_.cache, .sources = options_.sources};
    std::shared_ptr<SemanticModel> model = options_.model_loader
                                               ? options_.model_loader(report_dir, load_options)
                                               : SemanticModel::from_report_dir(report_dir, load_options);
    if (!model) throw core::RuntimeError("The model loader returned no model");
    extension_measures_ = _extension_measure_payloads(*model);
    semantic_model_ = std::move(model);
  }
  return *semantic_model_;
}

Json FieldResolver::_load_model_schema() {
  SemanticModel& model = loaded_model();
  return model.is_loaded() ? model.get_definition_schema() : Json::object();
}

ModelLoadStatus FieldResolver::model_load_status() { return loaded_model().load_status(); }
std::optional<std::string> FieldResolver::model_load_error() { return loaded_model().load_error(); }
std::optional<ModelLoadDiagnostic> FieldResolver::model_load_diagnostic() {
  return loaded_model().load_diagnostic();
}

std::vector<std::string> FieldResolver::get_model_tables() {
  const Json schema = _load_model_schema();
  std::vector<std::string> tables;
  for (const auto& [table, fields] : schema.items()) tables.push_back(table);
  std::sort(tables.begin(), tables.end());
  return tables;
}

std::vector<Json> FieldResolver::get_table_fields(std::string_view table_name) {
  const Json schema = _load_model_schema();
  const Json* fields = find(schema, table_name);
  if (fields == nullptr || !fields->is_array()) return {};
  return {fields->begin(), fields->end()};
}

// ---- extension measures --------------------------------------------------------------

const FieldResolver::ExtensionMeasureMap& FieldResolver::_load_extension_measures() {
  if (!extension_measures_) {
    std::shared_ptr<SemanticModel> model;
    if (options_.extension_loader) {
      model = options_.extension_loader(report_dir);
    } else {
      model = std::make_shared<SemanticModel>();
      model->_load_extension_measures(report_dir);
    }
    if (!model) throw core::RuntimeError("The extension loader returned no model");
    extension_measures_ = _extension_measure_payloads(*model);
  }
  return *extension_measures_;
}

FieldResolver::ExtensionMeasureMap FieldResolver::_extension_measure_payloads(SemanticModel& model) {
  ExtensionMeasureMap out;
  for (const auto& [qualified_name, info] : model._extension_fields_for_resolution()) {
    out.put(qualified_name, Json{{"entity", info.table},
                                 {"name", info.name},
                                 {"dataType", optional_json(info.data_type)},
                                 {"formatString", optional_json(info.format_string)},
                                 {"expression", optional_json(info.expression)},
                                 {"dataCategory", optional_json(info.data_category)}});
  }
  return out;
}

std::optional<Json> FieldResolver::_extension_lookup(std::string_view entity, std::string_view property) {
  const ExtensionMeasureMap& measures = _load_extension_measures();
  const std::string key = std::string(entity) + "." + std::string(property);
  if (const Json* payload = measures.find(key)) return *payload;
  const std::string lowered = core::to_lower(key);
  for (const auto& [name, payload] : measures) {
    if (core::to_lower(name) == lowered) return payload;
  }
  return std::nullopt;
}

bool FieldResolver::is_extension_measure(std::string_view entity, std::string_view property) {
  return _extension_lookup(entity, property).has_value();
}

std::vector<std::string> FieldResolver::get_extension_measures() {
  std::vector<std::string> names = _load_extension_measures().keys();
  std::sort(names.begin(), names.end());
  return names;
}

// ---- lookups and validation ----------------------------------------------------------------

std::optional<std::string> FieldResolver::_canonical_table(std::string_view entity, const Json& schema) {
  if (!schema.is_object()) return std::nullopt;
  if (find(schema, entity) != nullptr) return std::string(entity);
  const std::string lowered = core::to_lower(entity);
  for (const auto& [table, fields] : schema.items()) {
    if (core::to_lower(table) == lowered) return table;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, Json>> FieldResolver::_canonical_model_field_entry(std::string_view entity,
                                                                                        std::string_view property,
                                                                                        const Json& schema) {
  const std::optional<std::string> table = _canonical_table(entity, schema);
  if (!table) return std::nullopt;
  const Json* fields = find(schema, *table);
  if (fields == nullptr || !fields->is_array()) return std::nullopt;
  const std::string lowered = core::to_lower(property);
  for (const Json& entry : *fields) {
    if (core::to_lower(text_of(entry, "name")) == lowered) return std::make_pair(*table, entry);
  }
  return std::nullopt;
}

std::optional<CanonicalModelField> FieldResolver::_canonical_model_field(std::string_view entity,
                                                                         std::string_view property,
                                                                         const Json& schema) {
  auto entry = _canonical_model_field_entry(entity, property, schema);
  if (!entry) return std::nullopt;
  return CanonicalModelField{entry->first, text_of(entry->second, "name"), capitalize(text_of(entry->second, "type"))};
}

FieldValidation FieldResolver::validate_field(std::string_view entity, std::string_view property) {
  if (is_extension_measure(entity, property)) return {true, "Measure"};
  if (!options_.validate_against_model) return {true};
  const Json schema = _load_model_schema();
  const SemanticModel& model = *semantic_model_;
  if (model.load_status() == ModelLoadStatus::LOAD_FAILED) {
    if (!options_.strict) return {true};
    const auto& diagnostic = model.load_diagnostic();
    throw ModelLoadError(field_ref_message(entity, property, "model schema could not be loaded"), model.load_error(),
                         diagnostic ? diagnostic->cause : nullptr);
  }
  if (model.load_status() == ModelLoadStatus::NO_MODEL) {
    if (!options_.strict) return {true};
    throw ModelLoadError(field_ref_message(entity, property, "the report has no connected semantic model"),
                         model.load_error());
  }
  if (schema.empty()) return {true};
  const std::optional<std::string> table = _canonical_table(entity, schema);
  if (!table) {
    std::vector<std::string> tables;
    for (const auto& [name, fields] : schema.items()) tables.push_back(name);
    return {false, std::nullopt, suggest_similar(entity, tables)};
  }
  if (auto field = _canonical_model_field(entity, property, schema)) return {true, field->type};
  std::vector<std::string> names;
  if (const Json* fields = find(schema, *table); fields != nullptr && fields->is_array()) {
    for (const Json& entry : *fields) names.push_back(text_of(entry, "name"));
  }
  std::vector<std::string> suggestions;
  for (const std::string& name : first(suggest_similar(property, names), 3)) {
    suggestions.push_back(std::string(entity) + "." + name);
  }
  return {false, std::nullopt, std::move(suggestions)};
}

std::vector<std::string> FieldResolver::suggest_similar(std::string_view target,
                                                        const std::vector<std::string>& candidates,
                                                        std::size_t max_results) {
  const std::string lowered = core::to_lower(target);
  std::vector<std::string> lowered_candidates;
  for (const std::string& candidate : candidates) {
    lowered_candidates.push_back(core::to_lower(candidate));
    if (lowered_candidates.back() == lowered) return {candidate};
  }
  std::vector<std::string> prefix, contains;
  std::set<std::string> prefix_set;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (core::starts_with(lowered_candidates[i], lowered)) {
      prefix.push_back(candidates[i]);
      prefix_set.insert(candidates[i]);
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (lowered_candidates[i].find(lowered) != std::string::npos && !prefix_set.contains(candidates[i])) {
      contains.push_back(candidates[i]);
    }
  }
  prefix.insert(prefix.end(), contains.begin(), contains.end());
  return first(prefix, max_results);
}

// ---- references --------------------------------------------------------------------------

std::set<std::string> FieldResolver::_get_known_table_names() {
  std::set<std::string> names;
  if (options_.validate_against_model) {
    try {
      const Json schema = _load_model_schema();
      for (const auto& [table, fields] : schema.items()) names.insert(table);
    } catch (const std::exception&) {
      // An unavailable model leaves the extension tables to prove splits.
    }
  }
  for (const auto& [qualified_name, payload] : _load_extension_measures()) {
    std::string entity = text_of(payload, "entity");
    if (!entity.empty()) names.insert(std::move(entity));
  }
  return names;
}

std::pair<std::string, std::string> FieldResolver::parse_field_reference(std::string_view field_ref) {
  const std::size_t first_dot = field_ref.find('.');
  if (first_dot == std::string_view::npos) {
    throw core::ValueError("Invalid field reference '" + std::string(field_ref) +
                           "'. Expected format: 'Entity.Property' (e.g., 'Sales.Revenue')");
  }
  std::pair<std::string, std::string> default_split{std::string(field_ref.substr(0, first_dot)),
                                                    std::string(field_ref.substr(first_dot + 1))};
  if (field_ref.find('.', first_dot + 1) == std::string_view::npos) return default_split;
  const std::set<std::string> known = _get_known_table_names();
  if (known.empty()) return default_split;
  std::map<std::string, std::string> by_lower;
  for (const std::string& name : known) by_lower.emplace(core::to_lower(name), name);
  std::vector<std::pair<std::string, std::string>> candidates;
  for (std::size_t dot = first_dot; dot != std::string_view::npos; dot = field_ref.find('.', dot + 1)) {
    auto found = by_lower.find(core::to_lower(field_ref.substr(0, dot)));
    const std::string_view field = field_ref.substr(dot + 1);
    if (found != by_lower.end() && !field.empty()) candidates.emplace_back(found->second, std::string(field));
  }
  if (candidates.empty()) return default_split;
  if (candidates.size() > 1) {
    for (const auto& [table, field] : candidates) {
      if (_field_exists(table, field)) return _canonical_parsed_field(table, field);
    }
  }
  return _canonical_parsed_field(candidates.back().first, candidates.back().second);
}

bool FieldResolver::_field_exists(std::string_view entity, std::string_view property) {
  if (is_extension_measure(entity, property)) return true;
  if (!options_.validate_against_model) return false;
  return _canonical_model_field(entity, property, _load_model_schema()).has_value();
}

std::pair<std::string, std::string> FieldResolver::_canonical_parsed_field(std::string_view entity,
                                                                           std::string_view property) {
  if (auto payload = _extension_lookup(entity, property)) {
    return {text_of(*payload, "entity"), text_of(*payload, "name")};
  }
  if (options_.validate_against_model) {
    if (auto field = _canonical_model_field(entity, property, _load_model_schema())) return {field->table, field->name};
  }
  return {std::string(entity), std::string(property)};
}

std::optional<FieldInfo> FieldResolver::resolve_field_reference_from_metadata(std::string_view field_ref) {
  if (field_ref.find('.') == std::string_view::npos) {
    throw core::ValueError("Invalid field reference " + core::py_repr(field_ref) +
                           ". Expected format: 'Entity.Property'");
  }
  const Json schema = options_.validate_against_model ? _load_model_schema() : Json::object();
  using MatchKey = std::tuple<std::string, std::string, std::string, bool>;
  std::vector<std::pair<MatchKey, FieldInfo>> matches;
  auto store = [&matches](MatchKey key, FieldInfo info) {
    for (auto& [existing, stored] : matches) {
      if (existing == key) {
        stored = std::move(info);
        return;
      }
    }
    matches.emplace_back(std::move(key), std::move(info));
  };
  for (std::size_t dot = field_ref.find('.'); dot != std::string_view::npos; dot = field_ref.find('.', dot + 1)) {
    const std::string_view entity = field_ref.substr(0, dot);
    const std::string_view property = field_ref.substr(dot + 1);
    if (entity.empty() || property.empty()) continue;
    if (auto payload = _extension_lookup(entity, property)) {
      FieldInfo info{.name = text_of(*payload, "name"),
                     .table = text_of(*payload, "entity"),
                     .field_type = "Measure",
                     .data_type = optional_text(*payload, "dataType"),
                     .format_string = optional_text(*payload, "formatString"),
                     .expression = optional_text(*payload, "expression"),
                     .is_extension = true,
                     .data_category = optional_text(*payload, "dataCategory")};
      MatchKey key{info.table, info.name, "Measure", true};
      store(std::move(key), std::move(info));
    }
    if (auto entry = _canonical_model_field_entry(entity, property, schema)) {
      const Json& record = entry->second;
      FieldInfo info{.name = text_of(record, "name"),
                     .table = entry->first,
                     .field_type = capitalize(text_of(record, "type")),
                     .data_type = optional_text(record, "dataType"),
                     .format_string = optional_text(record, "formatString"),
                     .expression = optional_text(record, "expression"),
                     .levels = _level_names(record)};
      MatchKey key{info.table, info.name, info.field_type, false};
      store(std::move(key), std::move(info));
    }
  }
  if (matches.size() > 1) {
    std::vector<std::string> described;
    for (const auto& [key, info] : matches) described.push_back(core::py_repr(info.table) + "." + core::py_repr(info.name));
    throw FieldValidationError("Ambiguous field reference " + core::py_repr(field_ref) + "; metadata matches " +
                               core::join(described, ", "));
  }
  if (matches.empty()) return std::nullopt;
  return matches.front().second;
}

std::optional<FieldInfo> FieldResolver::resolve_field(std::string_view field_ref,
                                                      const std::optional<std::string>& field_type,
                                                      const std::optional<std::vector<std::string>>& allowed_types,
                                                      bool raise_on_invalid) {
  std::string entity, property;
  try {
    std::tie(entity, property) = parse_field_reference(field_ref);
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
  const std::optional<Json> extension = _extension_lookup(entity, property);
  const bool found_extension = extension.has_value();
  if (extension) {
    entity = text_of(*extension, "entity");
    property = text_of(*extension, "name");
  }
  FieldValidation validation{false};
  try {
    validation = validate_field(entity, property);
  } catch (const ModelLoadError& error) {
    ModelLoadError wrapped("Cannot validate field '" + std::string(field_ref) + "': failed to load model schema",
                           error.details, error.load_cause());
    wrapped.set_cause(std::current_exception());
    throw wrapped;
  }
  const Json schema = options_.validate_against_model ? _load_model_schema() : Json::object();
  const std::vector<std::string> suggestions = validation.suggestions.value_or(std::vector<std::string>{});
  if (!validation.valid && raise_on_invalid) {
    if (suggestions.empty()) throw FieldValidationError("Field '" + std::string(field_ref) + "' not found in model");
    const std::string did_you_mean = ". Did you mean: " + core::join(first(suggestions, 3), ", ") + "?";
    if (!_canonical_table(entity, schema)) {
      throw FieldValidationError("Table '" + entity + "' not found in model" + did_you_mean, std::nullopt,
                                 suggestions);
    }
    throw FieldValidationError("Field '" + property + "' not found in table '" + entity + "'" + did_you_mean,
                               std::nullopt, suggestions);
  }
  Json metadata = found_extension ? *extension : Json::object();
  std::string detected = validation.detected_type.value_or("");
  if (!found_extension && validation.valid && options_.validate_against_model) {
    if (auto entry = _canonical_model_field_entry(entity, property, schema)) {
      entity = entry->first;
      metadata = entry->second;
      property = text_of(metadata, "name");
      if (detected.empty()) detected = capitalize(text_of(metadata, "type"));
    }
  }
  bool is_extension = found_extension;
  std::string resolved;
  if (field_type && !field_type->empty()) {
    const std::string requested = *field_type == kExtensionMeasure ? "Measure" : *field_type;
    if (!detected.empty() && detected != requested) {
      throw FieldValidationError("'" + std::string(field_ref) + "' is a " + detected + " in the model, not a " +
                                 requested);
    }
    if (*field_type == kExtensionMeasure && !detected.empty() && !found_extension) {
      throw FieldValidationError("'" + std::string(field_ref) + "' is a model " + detected +
                                 ", not a report extension measure");
    }
    resolved = *field_type;
  } else if (found_extension) {
    resolved = "Measure";
  } else if (!detected.empty()) {
    resolved = detected;
  } else if (allowed_types && allowed_types->size() == 1) {
    resolved = allowed_types->front();
  } else {
    resolved = "Measure";
  }
  if (resolved == kExtensionMeasure) {
    resolved = "Measure";
    is_extension = true;
  }
  return FieldInfo{.name = property,
                   .table = entity,
                   .field_type = resolved,
                   .data_type = optional_text(metadata, "dataType"),
                   .format_string = optional_text(metadata, "formatString"),
                   .expression = optional_text(metadata, "expression"),
                   .is_extension = is_extension,
                   .data_category = optional_text(metadata, "dataCategory"),
                   .levels = _level_names(metadata)};
}

}  // namespace ravok_object_model::model
