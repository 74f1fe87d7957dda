#include "ravok/core/cli_config.hpp"

#include <algorithm>
#include <array>

#include "ravok/core/json_io.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

const std::vector<std::string_view> PROFILE_FIELDS = {
    "report_path", "workspace_name", "workspace_id", "model_name", "model_id",
    "data_source", "description",    "base_dir",     "local_dir",
};

const std::vector<std::string_view> REPORT_LINK_FIELDS = {
    "workspace_name", "workspace_id", "report_name", "report_id",
};

const std::vector<std::pair<std::string_view, std::string_view>> VALID_KEYS = {
    {"debug", "Enable debug logging to stderr (true/false)"},
    {"quiet", "Suppress non-essential output (true/false)"},
    {"output", "Default output format: auto, text, json"},
    {"spinner", "Show animated spinners (true/false)"},
    {"allow_overlap", "Permit overlapping visuals without --force (true/false)"},
    {"active_profile", "Active connection profile (set via ravok connect)"},
};

namespace {

constexpr std::array<std::string_view, 4> kBoolKeys = {"debug", "quiet", "spinner", "allow_overlap"};
constexpr std::array<std::string_view, 3> kOutputFormats = {"auto", "text", "json"};

std::shared_ptr<CliConfig>& cache_slot() {
  static std::shared_ptr<CliConfig> slot;
  return slot;
}

[[noreturn]] void invalid_value(std::string_view what, const std::filesystem::path& path,
                                std::string_view expected) {
  throw CliConfigError("Invalid config value for " + std::string(what) + " in " + path.string() +
                       ": expected " + std::string(expected));
}

bool has_type(const Json& value, std::string_view type_text) {
  if (type_text == "bool") return value.is_boolean();
  if (type_text == "str") return value.is_string();
  if (type_text == "str or NoneType") return value.is_string() || value.is_null();
  return value.is_object();  // "dict"
}

void check_entries(const Json& raw, std::string_view collection, const std::vector<std::string_view>& fields,
                   const std::filesystem::path& path) {
  const Json* entries = rom::find(raw, collection);
  if (entries == nullptr) return;
  for (const auto& [name, entry] : entries->items()) {
    for (std::string_view field : fields) {
      const Json* value = rom::find(entry, field);
      if (value != nullptr && !value->is_string() && !value->is_null()) {
        invalid_value(rom::py_repr(collection) + "." + rom::py_repr(name) + "." + rom::py_repr(field), path,
                      "str or NoneType");
      }
    }
  }
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  const Json* value = rom::find(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool non_empty(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

std::shared_ptr<CliConfig> load_config(const std::filesystem::path& path) {
  Json raw;
  try {
    raw = read_json(path);
  } catch (const rom::FileNotFoundError&) {
    return std::make_shared<CliConfig>();
  } catch (const rom::OSError& e) {
    CliConfigError error("Could not read config file " + path.string() + ": " + e.message());
    error.set_cause(std::current_exception());
    throw error;
  } catch (const rom::ValueError& e) {  // UnicodeDecodeError and JSONDecodeError included
    CliConfigError error("Could not read config file " + path.string() + ": " + e.message());
    error.set_cause(std::current_exception());
    throw error;
  }
  _validate_config_object(raw, path);
  auto config = std::make_shared<CliConfig>();
  if (const Json* v = rom::find(raw, "debug")) config->debug = v->get<bool>();
  if (const Json* v = rom::find(raw, "quiet")) config->quiet = v->get<bool>();
  if (const Json* v = rom::find(raw, "output")) config->output = v->get<std::string>();
  if (const Json* v = rom::find(raw, "spinner")) config->spinner = v->get<bool>();
  if (const Json* v = rom::find(raw, "allow_overlap")) config->allow_overlap = v->get<bool>();
  if (const Json* v = rom::find(raw, "active_profile")) {
    if (v->is_string()) config->active_profile = v->get<std::string>();
  }
  if (const Json* v = rom::find(raw, "profiles")) config->profiles = *v;
  if (const Json* v = rom::find(raw, "report_links")) config->report_links = *v;
  return config;
}

}  // namespace

Json CliConfig::to_dict() const {
  Json out = Json::object();
  out["debug"] = debug;
  out["quiet"] = quiet;
  if (output) out["output"] = *output;
  out["spinner"] = spinner;
  out["allow_overlap"] = allow_overlap;
  if (active_profile) out["active_profile"] = *active_profile;
  if (profiles.is_object() && !profiles.empty()) out["profiles"] = profiles;
  if (report_links.is_object() && !report_links.empty()) out["report_links"] = report_links;
  return out;
}

Json ConnectionProfile::to_dict() const {
  Json out = Json::object();
  const std::array<const std::optional<std::string>*, 9> values = {
      &report_path, &workspace_name, &workspace_id, &model_name, &model_id,
      &data_source, &description,    &base_dir,     &local_dir,
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (*values[i]) out[std::string(PROFILE_FIELDS[i])] = **values[i];
  }
  return out;
}

ConnectionProfile ConnectionProfile::from_dict(const Json& data) {
  ConnectionProfile p;
  if (!data.is_object()) return p;
  p.report_path = optional_text(data, "report_path");
  p.workspace_name = optional_text(data, "workspace_name");
  p.workspace_id = optional_text(data, "workspace_id");
  p.model_name = optional_text(data, "model_name");
  p.model_id = optional_text(data, "model_id");
  p.data_source = optional_text(data, "data_source");
  p.description = optional_text(data, "description");
  p.base_dir = optional_text(data, "base_dir");
  p.local_dir = optional_text(data, "local_dir");
  return p;
}

std::string ConnectionProfile::summary() const {
  std::vector<std::string> parts;
  if (non_empty(report_path)) parts.push_back(*report_path);
  if (non_empty(workspace_name)) {
    std::string part = *workspace_name;
    if (non_empty(model_name)) part += "/" + *model_name;
    parts.push_back(std::move(part));
  }
  if (non_empty(description)) parts.push_back("(" + *description + ")");
  if (parts.empty()) return "(empty)";
  return rom::join(parts, " | ");
}

std::filesystem::path _get_config_path() { return rom::get_app_paths().config_file; }

const Json& _validate_config_object(const Json& raw, const std::filesystem::path& config_path) {
  if (!raw.is_object()) {
    throw CliConfigError("Config file must contain a JSON object: " + config_path.string());
  }
  static const std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {"debug", "bool"},
      {"quiet", "bool"},
      {"output", "str"},
      {"spinner", "bool"},
      {"allow_overlap", "bool"},
      {"active_profile", "str or NoneType"},
      {"profiles", "dict"},
      {"report_links", "dict"},
  }};
  for (const auto& [key, type_text] : kTypes) {
    const Json* value = rom::find(raw, key);
    if (value != nullptr && !has_type(*value, type_text)) invalid_value(rom::py_repr(key), config_path, type_text);
  }
  for (std::string_view collection : {std::string_view("profiles"), std::string_view("report_links")}) {
    const Json* entries = rom::find(raw, collection);
    if (entries == nullptr) continue;
    for (const auto& item : entries->items()) {
      if (!item.value().is_object()) {
        invalid_value(rom::py_repr(collection), config_path, "an object containing named objects");
      }
    }
  }
  check_entries(raw, "profiles", PROFILE_FIELDS, config_path);
  check_entries(raw, "report_links", REPORT_LINK_FIELDS, config_path);
  return raw;
}

std::shared_ptr<CliConfig> get_config() {
  auto& slot = cache_slot();
  if (slot) return slot;
  slot = load_config(_get_config_path());
  return slot;
}

void save_config(const std::shared_ptr<CliConfig>& config) {
  const std::filesystem::path path = _get_config_path();
  try {
    if (path.has_parent_path()) rom::create_private_directories(path.parent_path());
    write_json(path, config->to_dict());
  } catch (const rom::Exception& e) {
    CliConfigError error("Could not write config file " + path.string() + ": " + e.message());
    error.set_cause(std::current_exception());
    throw error;
  } catch (const std::filesystem::filesystem_error& e) {
    CliConfigError error("Could not write config file " + path.string() + ": " + e.code().message());
    error.set_cause(std::current_exception());
    throw error;
  }
  cache_slot() = config;
}

void reset_cache() { cache_slot().reset(); }

// ---- connection profiles ----------------------------------------------------

std::optional<ConnectionProfile> get_profile(std::string_view name) {
  auto config = get_config();
  const Json* entry = rom::find(config->profiles, name);
  if (entry == nullptr || !entry->is_object() || entry->empty()) return std::nullopt;
  return ConnectionProfile::from_dict(*entry);
}

std::optional<ConnectionProfile> get_active_connection() {
  auto config = get_config();
  if (!config->active_profile || config->active_profile->empty()) return std::nullopt;
  return get_profile(*config->active_profile);
}

void save_profile(const std::string& name, const ConnectionProfile& profile) {
  auto config = get_config();
  // Assigning through an existing key keeps its place; a new key goes last.
  config->profiles[name] = profile.to_dict();
  save_config(config);
}

bool remove_profile(std::string_view name) {
  auto config = get_config();
  if (rom::find(config->profiles, name) == nullptr) return false;
  config->profiles.erase(std::string(name));
  if (config->active_profile && *config->active_profile == name) config->active_profile.reset();
  save_config(config);
  return true;
}

void set_active_profile(const std::optional<std::string>& name) {
  auto config = get_config();
  config->active_profile = name;
  save_config(config);
}

std::vector<std::pair<std::string, ConnectionProfile>> list_profiles() {
  auto config = get_config();
  std::vector<std::pair<std::string, ConnectionProfile>> out;
  for (const auto& item : config->profiles.items()) {
    out.emplace_back(item.key(), ConnectionProfile::from_dict(item.value()));
  }
  return out;
}

std::pair<std::string, std::string> set_config_value(std::string_view key, std::string_view value) {
  std::string normalized = rom::to_lower(key);
  std::replace(normalized.begin(), normalized.end(), '-', '_');
  const bool known = std::any_of(VALID_KEYS.begin(), VALID_KEYS.end(),
                                 [&](const auto& entry) { return entry.first == normalized; });
  if (!known) {
    std::vector<std::string> names;
    for (const auto& entry : VALID_KEYS) names.emplace_back(entry.first);
    std::sort(names.begin(), names.end());
    throw rom::KeyError("Unknown key '" + std::string(key) + "'. Valid: " + rom::join(names, ", "));
  }

  const std::string lowered = rom::to_lower(value);
  const bool null_request = lowered == "null";
  const bool is_bool_key = std::find(kBoolKeys.begin(), kBoolKeys.end(), normalized) != kBoolKeys.end();

  // Refuse what the key cannot hold before the file is read, so that a typo
  // never stores a value other than the one typed.
  if (is_bool_key && lowered != "true" && lowered != "false") {
    throw rom::ValueError("Invalid value " + rom::py_repr(value) + " for " + normalized +
                          ": expected true or false");
  }
  if (normalized == "output" && !null_request &&
      std::find(kOutputFormats.begin(), kOutputFormats.end(), lowered) == kOutputFormats.end()) {
    throw rom::ValueError("Invalid value " + rom::py_repr(value) + " for output: expected auto, text, json or null");
  }

  auto config = get_config();
  if (is_bool_key) {
    const bool flag = lowered == "true";
    if (normalized == "debug") config->debug = flag;
    else if (normalized == "quiet") config->quiet = flag;
    else if (normalized == "spinner") config->spinner = flag;
    else config->allow_overlap = flag;
  } else if (normalized == "output") {
    config->output = null_request ? std::nullopt : std::optional<std::string>(lowered);
  } else {
    config->active_profile = null_request ? std::nullopt : std::optional<std::string>(std::string(value));
  }
  save_config(config);
  return {normalized, null_request ? std::string("null") : std::string(value)};
}

}  // namespace ravok::core
