#include "ravok_object_model/bpa/rule.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok_object_model::bpa {

namespace fs = std::filesystem;

namespace {

std::string invalid_severity_message(std::string_view number) {
  return "Invalid severity '" + std::string(number) + "'. Valid severities: 1, 2, 3";
}

bool json_truthy(const Json& value) { return !_is_empty_value(value); }

// Replaces every occurrence of `needle`, scanning left to right; replaced text
// is not scanned again.
std::string replace_all(const std::string& text, const std::string& needle, const std::string& replacement) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(needle, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += replacement;
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string display_name_of(RuleScope flag) {
  for (const auto& [each, name] : SCOPE_DISPLAY_NAMES) {
    if (each == flag) return std::string(name);
  }
  return {};
}

std::string valid_scope_words() {
  std::string out;
  for (const auto& [word, flag] : SCOPE_MAP) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

// The integer a text holds, as int() reads one: optional sign, decimal digits,
// white space around. A number beyond 64 bits is refused as a severity.
std::int64_t severity_from_text(const std::string& text) {
  const std::string stripped = core::strip(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < stripped.size() && (stripped[i] == '+' || stripped[i] == '-')) {
    negative = stripped[i] == '-';
    ++i;
  }
  std::string digits = stripped.substr(i);
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!all_digits) throw core::ValueError("invalid literal for int() with base 10: " + core::py_repr(text));
  std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 18) {
    throw core::ValueError(invalid_severity_message((negative && digits != "0" ? "-" : "") + digits));
  }
  std::int64_t value = std::stoll(digits);
  return negative ? -value : value;
}

std::int64_t severity_from_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw core::ValueError(invalid_severity_message(std::to_string(u)));
      }
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (std::isnan(d)) throw core::ValueError("cannot convert float NaN to integer");
      if (std::isinf(d)) throw core::ValueError("cannot convert float infinity to integer");
      double whole = std::trunc(d);
      if (whole >= 9.2e18 || whole <= -9.2e18) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", whole);
        throw core::ValueError(invalid_severity_message(buffer));
      }
      return static_cast<std::int64_t>(whole);
    }
    case Json::value_t::string: return severity_from_text(value.get<std::string>());
    default:
      throw core::TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                            core::py_type_name(value) + "'");
  }
}

std::optional<std::string> optional_text(const Json* value) {
  if (value == nullptr || !json_truthy(*value)) return std::nullopt;
  return core::py_str(*value);
}

Json params_from_json(const Json& value) {
  if (!json_truthy(value)) return Json::object();
  if (value.is_object()) return value;
  if (value.is_array()) {
    Json params = Json::object();
    std::size_t index = 0;
    for (const Json& pair : value) {
      if (!pair.is_array() || pair.size() != 2) {
        throw core::TypeError("'params' list element #" + std::to_string(index) +
                              " must be a [key, value] pair, got " + core::py_literal(pair));
      }
      const Json& key = pair[0];
      if (key.is_array() || key.is_object()) {
        throw core::TypeError("unhashable type: '" + core::py_type_name(key) + "'");
      }
      params[core::py_str(key)] = pair[1];
      ++index;
    }
    return params;
  }
  throw core::TypeError("'params' must be an object or a list of [key, value] pairs, got " +
                        core::py_type_name(value) + " " + core::py_literal(value));
}

std::string shown_id(const Json& entry) {
  if (!entry.is_object()) return "<unknown>";
  if (auto it = entry.find("ID"); it != entry.end()) return core::py_str(*it);
  if (auto it = entry.find("id"); it != entry.end()) return core::py_str(*it);
  return "<unknown>";
}

// Closes a streamed answer on every way out, so a capped or failed read never
// leaves the connection transferring.
struct ResponseCloser {
  core::http::Response& response;
  ~ResponseCloser() { response.close(); }
};

std::string url_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return core::ascii_lower(url.substr(0, colon));
}

}  // namespace

bool _is_empty_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return !value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
    case Json::value_t::number_float: return value.get<double>() == 0.0;
    case Json::value_t::string: return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return value.empty();
    default: return false;
  }
}

std::string label(std::int64_t level) {
  switch (level) {
    case 1: return "info";
    case 2: return "warning";
    case 3: return "error";
    default: return "severity-" + std::to_string(level);
  }
}

BpaRule::BpaRule(std::string id_, std::string name_, std::string category_, std::int64_t severity_,
                 RuleScope scope_, std::string expression_, std::optional<std::string> fix_expression_,
                 std::optional<std::string> description_, std::optional<std::string> learn_more_url_,
                 std::vector<std::string> tags_, Json params_, bool enabled_)
    : id(std::move(id_)),
      name(std::move(name_)),
      category(std::move(category_)),
      severity(severity_),
      scope(scope_),
      expression(std::move(expression_)),
      fix_expression(std::move(fix_expression_)),
      description(std::move(description_)),
      learn_more_url(std::move(learn_more_url_)),
      tags(std::move(tags_)),
      params(std::move(params_)),
      enabled(enabled_) {
  if (severity < 1 || severity > 3) throw core::ValueError(invalid_severity_message(std::to_string(severity)));
}

bool BpaRule::has_fix() const { return fix_expression && !core::is_blank(*fix_expression); }

std::vector<std::string> BpaRule::scope_names() const {
  std::vector<std::string> names;
  RuleScope taken = RuleScope::NONE;
  for (const auto& [word, flag] : SCOPE_MAP) {
    if (has_scope(scope, flag) && !has_scope(taken, flag)) {
      taken |= flag;
      names.push_back(display_name_of(flag));
    }
  }
  return names;
}

std::string BpaRule::interpolate_description(const RuleMap& context) const {
  if (!description || description->empty()) return name;
  std::string text = *description;
  for (const auto& [key, value] : context) text = replace_all(text, "%" + key + "%", text_form(value));
  if (params.is_object()) {
    for (const auto& [key, value] : params.items()) text = replace_all(text, "%" + key + "%", core::py_str(value));
  }
  return text;
}

Json BpaRule::to_dict() const {
  Json out = Json::object();
  out["ID"] = id;
  out["Name"] = name;
  out["Category"] = category;
  out["Severity"] = severity;
  out["Scope"] = core::join(scope_names(), ", ");
  out["Expression"] = expression;
  if (fix_expression && !fix_expression->empty()) out["FixExpression"] = *fix_expression;
  if (description && !description->empty()) out["Description"] = *description;
  if (learn_more_url && !learn_more_url->empty()) out["LearnMoreUrl"] = *learn_more_url;
  if (!tags.empty()) out["Tags"] = tags;
  if (params.is_object() && !params.empty()) out["Params"] = params;
  if (!enabled) out["Enabled"] = false;
  return out;
}

RuleScope _parse_scope(std::string_view scope_str) {
  RuleScope scope = RuleScope::NONE;
  for (const std::string& piece : core::split(scope_str, ',')) {
    const std::string word = core::to_lower(core::strip(piece));
    bool found = false;
    for (const auto& [each, flag] : SCOPE_MAP) {
      if (each == word) {
        scope |= flag;
        found = true;
        break;
      }
    }
    if (!found) throw core::ValueError("Unknown scope '" + word + "'. Valid scopes: " + valid_scope_words());
  }
  return scope;
}

std::vector<std::string> _parse_tags(const Json& tags) {
  if (!json_truthy(tags)) return {};
  if (tags.is_string()) {
    throw core::TypeError("'tags' must be a list, got string '" + tags.get<std::string>() +
                          "'. Use [\"tag1\", \"tag2\"] instead of \"tag1, tag2\"");
  }
  std::vector<std::string> out;
  if (tags.is_array()) {
    for (const Json& item : tags) out.push_back(core::py_str(item));
    return out;
  }
  if (tags.is_object()) {
    for (const auto& [key, value] : tags.items()) out.push_back(key);
    return out;
  }
  throw core::TypeError("'tags' must be a list, got " + core::py_type_name(tags) + " " + core::py_literal(tags));
}

bool _parse_bool(const Json& value) {
  if (value.is_string()) {
    throw core::TypeError("'enabled' must be a boolean, got string '" + value.get<std::string>() +
                          "'. Use true/false (no quotes) in JSON");
  }
  return json_truthy(value);
}

BpaRule _parse_rule(const Json& data) {
  if (!data.is_object()) {
    throw core::TypeError("Rule entry must be an object, got " + core::py_type_name(data));
  }
  auto get = [&data](const char* pascal, const char* snake) -> const Json* {
    if (auto it = data.find(pascal); it != data.end() && !it->is_null()) return &*it;
    if (auto it = data.find(snake); it != data.end() && !it->is_null()) return &*it;
    return nullptr;
  };
  static const Json kDefaultCategory = "Uncategorized";
  static const Json kDefaultSeverity = 2;
  static const Json kDefaultScope = "Visual";
  static const Json kEmptyList = Json::array();
  static const Json kEmptyObject = Json::object();
  static const Json kTrue = true;

  const Json* id = get("ID", "id");
  if (id == nullptr || !json_truthy(*id)) throw core::ValueError("Rule missing required 'ID' field");
  const Json* name = get("Name", "name");
  if (name == nullptr) name = id;
  const Json* category = get("Category", "category");
  if (category == nullptr) category = &kDefaultCategory;
  const Json* severity = get("Severity", "severity");
  if (severity == nullptr) severity = &kDefaultSeverity;
  const Json* scope = get("Scope", "scope");
  if (scope == nullptr) scope = &kDefaultScope;
  const Json* expression = get("Expression", "expression");
  if (expression == nullptr || !json_truthy(*expression)) {
    throw core::ValueError("Rule '" + core::py_str(*id) + "' missing required 'Expression' field");
  }
  const Json* fix_expression = get("FixExpression", "fix_expression");
  const Json* description = get("Description", "description");
  const Json* learn_more_url = get("LearnMoreUrl", "learn_more_url");
  const Json* tags = get("Tags", "tags");
  if (tags == nullptr) tags = &kEmptyList;
  const Json* params = get("Params", "params");
  if (params == nullptr) params = &kEmptyObject;
  const Json* enabled = &kTrue;
  if (auto it = data.find("Enabled"); it != data.end()) {
    enabled = &*it;
  } else if (auto lower = data.find("enabled"); lower != data.end()) {
    enabled = &*lower;
  }

  std::string id_text = core::py_str(*id);
  std::string name_text = core::py_str(*name);
  std::string category_text = core::py_str(*category);
  std::int64_t severity_value = severity_from_json(*severity);
  RuleScope scope_value = _parse_scope(core::py_str(*scope));
  std::string expression_text = core::py_str(*expression);
  std::optional<std::string> fix_text = optional_text(fix_expression);
  std::optional<std::string> description_text = optional_text(description);
  std::optional<std::string> url_text = optional_text(learn_more_url);
  std::vector<std::string> tag_list = _parse_tags(*tags);
  Json params_value = params_from_json(*params);
  bool enabled_value = _parse_bool(*enabled);
  return BpaRule(std::move(id_text), std::move(name_text), std::move(category_text), severity_value, scope_value,
                 std::move(expression_text), std::move(fix_text), std::move(description_text), std::move(url_text),
                 std::move(tag_list), std::move(params_value), enabled_value);
}

const Json& _rule_entries(const Json& data) {
  static const Json kNoEntries = Json::array();
  if (data.is_array()) return data;
  if (!data.is_object()) throw core::TypeError("Expected list or dict, got " + core::py_type_name(data));
  auto it = data.find("rules");
  if (it == data.end()) return kNoEntries;
  if (!it->is_array()) throw core::TypeError("Expected list for 'rules', got " + core::py_type_name(*it));
  return *it;
}

ParsedRules parse_rules_data(const Json& data) {
  const Json& entries = _rule_entries(data);
  ParsedRules parsed;
  for (const Json& entry : entries) {
    try {
      parsed.rules.push_back(std::make_shared<const BpaRule>(_parse_rule(entry)));
    } catch (const core::Exception& error) {
      parsed.messages.push_back("Skipping invalid rule '" + shown_id(entry) + "': " + error.what());
      parsed.rejected.push_back(entry);
    }
  }
  return parsed;
}

void _report_skipped(const std::vector<std::string>& messages, core::source_location where) {
  for (const std::string& message : messages) core::warn(core::UserWarning, "[BPA] " + message, where);
}

BpaRules parse_rules(std::string_view json_str, core::source_location where) {
  ParsedRules parsed = parse_rules_data(core::parse_json(json_str, {.allow_non_finite = true}));
  _report_skipped(parsed.messages, where);
  return std::move(parsed.rules);
}

BpaRules load_rules(const fs::path& path, core::source_location where) {
  ParsedRules parsed = parse_rules_data(core::read_json_file(path));
  _report_skipped(parsed.messages, where);
  return std::move(parsed.rules);
}

BpaRules load_rules_from_url(const std::string& url, core::source_location where) {
  const std::string scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") {
    throw core::ValueError("Only http/https URLs are supported, got '" + scheme + "'");
  }
  if (scheme == "http") {
    core::warn(core::UserWarning, "Loading BPA rules over plain HTTP is insecure: " + url + ". Use HTTPS.", where);
  }
  std::unique_ptr<core::http::Session> session = core::http::default_transport()->open_session();
  core::http::RequestOptions options;
  options.timeout = std::chrono::seconds(15);
  options.stream = true;
  std::string body;
  {
    std::unique_ptr<core::http::Response> response = session->get(url, options);
    ResponseCloser closer{*response};
    const int status = response->status_code();
    if (status < 200 || status > 299) {
      response->raise_for_status();
      throw core::http::HttpStatusError(std::to_string(status) + " Unexpected Status", status);
    }
    while (body.size() < MAX_RULES_RESPONSE_BYTES) {
      std::string chunk = response->read_chunk(std::min<std::size_t>(65536, MAX_RULES_RESPONSE_BYTES - body.size()));
      if (chunk.empty()) break;
      body += chunk;
    }
  }
  session->close();
  core::require_utf8(body);
  ParsedRules parsed = parse_rules_data(core::parse_json(body, {.allow_non_finite = true}));
  _report_skipped(parsed.messages, where);
  return std::move(parsed.rules);
}

fs::path builtin_rules_path() { return core::data_dir() / "bpa" / "builtin_rules.json"; }

BpaRules load_builtin_rules(core::source_location where) { return load_rules(builtin_rules_path(), where); }

bool _is_url(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

std::string _rule_file_text(const Json& document) { return core::dumps_json(document) + "\n"; }

void _write_rule_file(const fs::path& path, const Json& document) {
  std::string text = _rule_file_text(document);
  // The atomic writer makes missing folders; a rule file never does.
  fs::path folder = path.parent_path();
  if (!core::is_dir(folder.empty() ? fs::path(".") : folder)) core::raise_os_error(ENOENT, path);
  core::atomic_write_text(path, text);
}

void save_rules(const BpaRules& rules, const fs::path& path) {
  Json document = Json::array();
  for (const BpaRulePtr& rule : rules) document.push_back(rule->to_dict());
  _write_rule_file(path, document);
}

}  // namespace ravok_object_model::bpa
