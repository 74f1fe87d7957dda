#include "ravok_object_model/core/catalog/custom_visual_roles.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

namespace {

CustomVisualRolesLogSink& log_sink() {
  static CustomVisualRolesLogSink sink;
  return sink;
}

void log_debug(const std::string& message) {
  if (const CustomVisualRolesLogSink& sink = log_sink()) sink(message);
}

std::map<std::string, std::shared_ptr<const Json>>& report_cache() {
  static std::map<std::string, std::shared_ptr<const Json>> cache;
  return cache;
}

// Runs `body`; a failure of the kinds a malformed or unreadable file raises
// comes back as its message instead.
template <typename Body>
std::optional<std::string> file_failure(Body&& body) {
  try {
    body();
  } catch (const JSONDecodeError& error) {
    return error.message();
  } catch (const UnicodeDecodeError& error) {
    return error.message();
  } catch (const OSError& error) {
    return error.message();
  } catch (const TypeError& error) {
    return error.message();
  } catch (const KeyError& error) {
    return error.message();
  }
  return std::nullopt;
}

// A folder's entries sorted by case-folded name, then by the name's bytes, so
// that which file wins never depends on the file system's listing order. A
// folder that cannot be listed has none.
std::vector<fs::path> sorted_entries(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> keyed;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    keyed.emplace_back(casefold(it->path().filename().string()), it->path());
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.filename().string() < b.second.filename().string();
  });
  std::vector<fs::path> out;
  out.reserve(keyed.size());
  for (auto& [key, path] : keyed) out.push_back(std::move(path));
  return out;
}

void set_member(Json& object, const std::string& key, Json value) {
  if (Json* slot = find(object, key)) *slot = std::move(value);
  else object.emplace(key, std::move(value));
}

// ---- base64 ------------------------------------------------------------------

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// At least 100 characters, a multiple of 4, and only alphabet characters
// followed by at most two "=".
bool is_likely_base64(std::string_view value) {
  if (value.size() < 100 || value.size() % 4 != 0) return false;
  std::size_t end = value.size();
  std::size_t pads = 0;
  while (end > 0 && value[end - 1] == '=' && pads < 2) {
    --end;
    ++pads;
  }
  if (end == 0) return false;
  return std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(end), is_base64_char);
}

// Lenient standard base64: characters outside the alphabet are skipped, a
// complete padding sequence ends the input; a dangling single character or
// missing padding fails.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  int quad_pos = 0;
  int pads = 0;
  unsigned left = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c == '=') {
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0) continue;
    pads = 0;
    const auto bits = static_cast<unsigned>(v);
    switch (quad_pos) {
      case 0:
        left = bits;
        quad_pos = 1;
        break;
      case 1:
        out.push_back(static_cast<char>(((left << 2) | (bits >> 4)) & 0xFF));
        left = bits & 0x0F;
        quad_pos = 2;
        break;
      case 2:
        out.push_back(static_cast<char>(((left << 4) | (bits >> 2)) & 0xFF));
        left = bits & 0x03;
        quad_pos = 3;
        break;
      default:
        out.push_back(static_cast<char>(((left << 6) | bits) & 0xFF));
        left = 0;
        quad_pos = 0;
        break;
    }
  }
  if (quad_pos != 0) return std::nullopt;
  return out;
}

// ---- JSON with non-finite literals ---------------------------------------------

// Embedded payloads may hold NaN, Infinity and -Infinity, which the shared
// reader refuses. Each such bare token is swapped for a marker text before
// parsing and the marker turned back into the number afterwards. When the
// payload already holds the marker's tag, nothing is swapped and the reader's
// refusal stands.
constexpr std::string_view kNonFiniteTag = "\\u0000ravok-non-finite\\u0000";
constexpr char kNonFiniteDecodedChars[] = "\0ravok-non-finite\0";
constexpr std::string_view kNonFiniteDecodedTag(kNonFiniteDecodedChars, sizeof(kNonFiniteDecodedChars) - 1);

std::string mark_non_finite(std::string_view text) {
  if (text.find("ravok-non-finite") != std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      continue;
    }
    bool swapped = false;
    for (std::string_view token : {std::string_view("NaN"), std::string_view("-Infinity"), std::string_view("Infinity")}) {
      if (text.substr(i, token.size()) == token) {
        out += '"';
        out += kNonFiniteTag;
        out += token;
        out += '"';
        i += token.size() - 1;
        swapped = true;
        break;
      }
    }
    if (!swapped) out.push_back(c);
  }
  return out;
}

void unmark_non_finite(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!starts_with(text, kNonFiniteDecodedTag)) return;
    const std::string_view token = std::string_view(text).substr(kNonFiniteDecodedTag.size());
    if (token == "NaN") value = std::numeric_limits<double>::quiet_NaN();
    else if (token == "Infinity") value = std::numeric_limits<double>::infinity();
    else if (token == "-Infinity") value = -std::numeric_limits<double>::infinity();
    return;
  }
  if (value.is_structured())
    for (Json& child : value) unmark_non_finite(child);
}

Json parse_json_allowing_non_finite(std::string_view text) {
  Json value = parse_json(mark_non_finite(text));
  unmark_non_finite(value);
  return value;
}

// A decoded payload that is an object with "dataRoles", else nullopt. A
// payload that is a number, boolean or null is a malformed package.
std::optional<Json> try_decode_b64_json(std::string_view content) {
  const std::optional<std::string> bytes = base64_decode(content);
  if (!bytes || !utf8_valid(*bytes)) return std::nullopt;
  Json parsed;
  try {
    parsed = parse_json_allowing_non_finite(*bytes);
  } catch (const JSONDecodeError&) {
    return std::nullopt;
  }
  if (parsed.is_object()) {
    if (find(parsed, "dataRoles") != nullptr) return parsed;
    return std::nullopt;
  }
  if (parsed.is_array() || parsed.is_string()) return std::nullopt;
  throw TypeError("embedded capabilities payload is not a JSON object");
}

// ---- role contracts ------------------------------------------------------------

// "\d+$" with Unicode decimal digits.
std::string without_trailing_digits(std::string_view text) {
  std::vector<char32_t> cps = utf8_decode(text);
  while (!cps.empty() && u_charType(static_cast<UChar32>(cps.back())) == U_DECIMAL_DIGIT_NUMBER) cps.pop_back();
  return utf8_from_code_points(cps);
}

const Json* find_role_contract(const Json& table, std::string_view visual_type) {
  if (const Json* exact = find(table, visual_type)) return exact;
  const std::string base = without_trailing_digits(visual_type);
  if (base != visual_type)
    if (const Json* by_base = find(table, base)) return by_base;
  const std::string wanted = to_lower(visual_type);
  const Json* prefix_match = nullptr;
  for (const auto& [key, roles] : table.items()) {
    const std::string lowered = to_lower(key);
    if (lowered == wanted) return &roles;
    if (prefix_match == nullptr && starts_with(lowered, wanted)) prefix_match = &roles;
  }
  return prefix_match;
}

bool has_matching_role_contract(const Json& role_contracts, std::string_view visual_type) {
  return find_role_contract(role_contracts, visual_type) != nullptr;
}

// ---- inference -----------------------------------------------------------------

std::optional<std::string> field_type_from_projection(const Json& field) {
  if (!field.is_object()) return std::nullopt;
  if (find(field, "Aggregation") != nullptr || find(field, "Measure") != nullptr) return "Measure";
  if (find(field, "Column") != nullptr) return "Column";
  for (const Json& nested : field)
    if (std::optional<std::string> kind = field_type_from_projection(nested)) return kind;
  return std::nullopt;
}

std::set<std::string> projection_types(const Json& projections) {
  std::set<std::string> kinds;
  for (const Json& projection : projections) {
    if (!projection.is_object()) continue;
    const Json* field = find(projection, "field");
    if (field == nullptr) continue;
    if (std::optional<std::string> kind = field_type_from_projection(*field)) kinds.insert(*kind);
  }
  return kinds;
}

Json ordered_types(const std::set<std::string>& kinds) {
  Json out = Json::array();
  if (kinds.contains("Column")) out.push_back("Column");
  if (kinds.contains("Measure")) out.push_back("Measure");
  if (out.empty()) out = Json::array({"Column", "Measure"});
  return out;
}

Json new_role_record(bool required, bool multiple, Json types) {
  Json record = Json::object();
  record.emplace("required", required);
  record.emplace("multiple", multiple);
  record.emplace("types", std::move(types));
  return record;
}

void infer_from_visual(const Json& document, Json& table) {
  if (!document.is_object()) return;
  const Json* visual = find(document, "visual");
  if (visual == nullptr) return;
  if (!visual->is_object()) return;
  const Json* visual_type = find(*visual, "visualType");
  const Json* query = find(*visual, "query");
  if (query != nullptr && !query->is_object()) return;
  const Json* query_state = query != nullptr ? find(*query, "queryState") : nullptr;
  const Json empty = Json::object();
  if (query_state == nullptr) query_state = &empty;
  if (visual_type == nullptr || !visual_type->is_string() || !query_state->is_object()) return;

  const std::string& type = visual_type->get_ref<const std::string&>();
  if (find(table, type) == nullptr) table.emplace(type, Json::object());
  Json& roles = *find(table, type);
  for (const auto& [role, state] : query_state->items()) {
    if (!state.is_object()) continue;
    const Json* listed = find(state, "projections");
    const Json projections = (listed != nullptr && listed->is_array()) ? *listed : Json::array();
    if (find(roles, role) == nullptr) roles.emplace(role, new_role_record(false, false, Json::array()));
    Json& record = *find(roles, role);
    const std::set<std::string> observed = projection_types(projections);
    if (!observed.empty()) {
      std::set<std::string> all = observed;
      for (const Json& known : *find(record, "types"))
        if (known.is_string()) all.insert(known.get<std::string>());
      *find(record, "types") = ordered_types(all);
    }
    if (projections.size() > 1) *find(record, "multiple") = true;
  }
}

std::string capitalized(const std::string& name) {
  std::size_t pos = 0;
  utf8_next(name, pos);
  return to_upper(std::string_view(name).substr(0, pos)) + name.substr(pos);
}

}  // namespace

CustomVisualRolesLogSink set_custom_visual_roles_log_sink(CustomVisualRolesLogSink sink) {
  CustomVisualRolesLogSink previous = std::move(log_sink());
  log_sink() = std::move(sink);
  return previous;
}

std::shared_ptr<const Json> get_custom_visual_roles(const fs::path& report_path, std::string_view visual_type) {
  std::shared_ptr<const Json> table = extract_custom_visual_roles(report_path);
  const Json* roles = find_role_contract(*table, visual_type);
  if (roles == nullptr) return nullptr;
  return std::shared_ptr<const Json>(table, roles);
}

std::shared_ptr<const Json> extract_custom_visual_roles(const fs::path& report_path) {
  const std::string key = report_path.string();
  auto& cache = report_cache();
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;

  auto table = std::make_shared<Json>(Json::object());
  const fs::path resources = report_path / "StaticResources" / "RegisteredResources";
  if (path_exists(resources)) {
    for (const fs::path& file : sorted_entries(resources)) {
      if (!ends_with(file.filename().string(), ".json")) continue;
      const std::optional<std::string> failure = file_failure([&] {
        const std::optional<Json> capabilities = decode_capabilities_from_resource(file);
        if (!capabilities || capabilities->empty() || find(*capabilities, "dataRoles") == nullptr) return;
        const Json* name = find(*capabilities, "name");
        const std::string visual_name = (name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty())
                                            ? name->get<std::string>()
                                            : file.stem().string();
        Json roles = convert_capabilities_to_data_roles(*capabilities);
        if (!roles.empty()) set_member(*table, visual_name, std::move(roles));
      });
      if (failure) log_debug("Failed to parse custom visual " + file.string() + ": " + *failure);
    }
  }

  const Json inferred = infer_custom_visual_roles_from_query_state(report_path);
  for (const auto& [visual_type, roles] : inferred.items())
    if (!has_matching_role_contract(*table, visual_type)) table->emplace(visual_type, Json(roles));

  std::shared_ptr<const Json> stored = std::move(table);
  cache.emplace(key, stored);
  return stored;
}

Json infer_custom_visual_roles_from_query_state(const fs::path& report_path) {
  Json table = Json::object();
  const fs::path pages = report_path / "definition" / "pages";
  if (!path_exists(pages)) return table;
  for (const fs::path& page : sorted_entries(pages)) {
    const fs::path visuals = page / "visuals";
    if (!is_dir(visuals)) continue;
    for (const fs::path& visual_dir : sorted_entries(visuals)) {
      const fs::path file = visual_dir / "visual.json";
      if (!path_exists(file)) continue;
      Json document;
      const std::optional<std::string> failure = file_failure([&] { document = read_json_file(file); });
      if (failure) {
        log_debug("Failed to parse visual for role inference " + file.string() + ": " + *failure);
        continue;
      }
      infer_from_visual(document, table);
    }
  }
  for (auto& [visual_type, roles] : table.items())
    for (auto& [role, record] : roles.items())
      if (Json* types = find(record, "types"); types != nullptr && types->empty())
        *types = Json::array({"Column", "Measure"});
  return table;
}

std::optional<Json> decode_capabilities_from_resource(const fs::path& resource_path) {
  const Json data = read_json_file(resource_path);
  if (!data.is_object()) throw TypeError("resource file is not a JSON object");

  const Json* schema = find(data, "$schema");
  if (schema != nullptr && !schema->is_string()) throw TypeError("\"$schema\" is not text");
  if (schema != nullptr && ends_with(schema->get_ref<const std::string&>(), "reportTheme")) return std::nullopt;

  if (find(data, "dataRoles") != nullptr) return data;

  for (std::string_view wrapper : {"resources", "content", "capabilities", "package"}) {
    const Json* value = find(data, wrapper);
    if (value == nullptr) continue;
    if (value->is_string()) {
      if (std::optional<Json> decoded = try_decode_b64_json(value->get_ref<const std::string&>())) return decoded;
    } else if (value->is_object()) {
      for (const auto& [name, member] : value->items()) {
        if (!member.is_string() || to_lower(name).find("capabilities") == std::string::npos) continue;
        if (std::optional<Json> decoded = try_decode_b64_json(member.get_ref<const std::string&>())) return decoded;
      }
    }
  }

  for (const auto& [name, member] : data.items()) {
    if (!member.is_string() || !is_likely_base64(member.get_ref<const std::string&>())) continue;
    if (std::optional<Json> decoded = try_decode_b64_json(member.get_ref<const std::string&>())) return decoded;
  }
  return std::nullopt;
}

Json convert_capabilities_to_data_roles(const Json& capabilities) {
  Json roles = Json::object();
  const Json* data_roles = find(capabilities, "dataRoles");
  if (data_roles == nullptr) return roles;
  if (!data_roles->is_array()) throw TypeError("\"dataRoles\" is not a list");
  for (const Json& entry : *data_roles) {
    if (!entry.is_object()) throw TypeError("a \"dataRoles\" entry is not an object");
    const Json* name = find(entry, "name");
    if (name == nullptr || !py_truthy(*name)) continue;
    if (!name->is_string()) throw TypeError("a data role's \"name\" is not text");

    const Json* kind = find(entry, "kind");
    Json types = Json::array({"Column"});
    if (kind != nullptr && *kind == "Measure") types = Json::array({"Measure"});
    else if (kind != nullptr && *kind == "GroupingOrMeasure") types = Json::array({"Column", "Measure"});

    const Json* required_types = find(entry, "requiredTypes");
    const Json* allow_multiple = find(entry, "allowMultiple");
    set_member(roles, capitalized(name->get<std::string>()),
               new_role_record(required_types != nullptr && py_truthy(*required_types),
                               allow_multiple != nullptr && py_truthy(*allow_multiple), std::move(types)));
  }
  return roles;
}

void clear_custom_visual_roles_cache() { report_cache().clear(); }

}  // namespace ravok_object_model::core
