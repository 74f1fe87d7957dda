#include "ravok_object_model/core/catalog/schema_processor.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <set>
#include <system_error>
#include <utility>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

// ---- tables --------------------------------------------------------------------------

const std::array<VisualTextRow, 51> VISUAL_DISPLAY_NAMES = {{
    {"actionButton", "Action Button"},
    {"advancedSlicerVisual", "Advanced Slicer"},
    {"aiNarratives", "AI Narratives"},
    {"areaChart", "Area Chart"},
    {"azureMap", "Azure Map"},
    {"barChart", "Bar Chart"},
    {"bookmarkNavigator", "Bookmark Navigator"},
    {"card", "Card"},
    {"cardVisual", "New Card"},
    {"clusteredBarChart", "Clustered Bar Chart"},
    {"clusteredColumnChart", "Clustered Column Chart"},
    {"columnChart", "Column Chart"},
    {"decompositionTreeVisual", "Decomposition Tree"},
    {"donutChart", "Donut Chart"},
    {"filledMap", "Filled Map"},
    {"filter", "Filter Pane"},
    {"funnel", "Funnel"},
    {"gauge", "Gauge"},
    {"group", "Group"},
    {"hundredPercentStackedAreaChart", "100% Stacked Area Chart"},
    {"hundredPercentStackedBarChart", "100% Stacked Bar Chart"},
    {"hundredPercentStackedColumnChart", "100% Stacked Column Chart"},
    {"image", "Image"},
    {"keyDriversVisual", "Key Influencers"},
    {"kpi", "KPI"},
    {"lineChart", "Line Chart"},
    {"lineClusteredColumnComboChart", "Line and Clustered Column Chart"},
    {"lineStackedColumnComboChart", "Line and Stacked Column Chart"},
    {"listSlicer", "List Slicer"},
    {"map", "Map"},
    {"multiRowCard", "Multi-row Card"},
    {"page", "Page"},
    {"pieChart", "Pie Chart"},
    {"pivotTable", "Pivot Table"},
    {"pythonVisual", "Python Visual"},
    {"qnaVisual", "Q&A Visual"},
    {"rdlVisual", "Paginated Report Visual"},
    {"ribbonChart", "Ribbon Chart"},
    {"scatterChart", "Scatter Chart"},
    {"scorecard", "Scorecard"},
    {"scriptVisual", "R Script Visual"},
    {"shape", "Shape"},
    {"shapeMap", "Shape Map"},
    {"slicer", "Slicer"},
    {"stackedAreaChart", "Stacked Area Chart"},
    {"tableEx", "Table"},
    {"textSlicer", "Text Slicer"},
    {"textbox", "Text Box"},
    {"treemap", "Treemap"},
    {"waterfallChart", "Waterfall Chart"},
    {"report", "Report"},
}};

namespace {

// The rows whose wording is fixed in code; the rest come from the packaged
// descriptions file.
constexpr std::array<VisualTextRow, 11> BUILT_IN_DESCRIPTIONS = {{
    {"actionButton", "Interactive button that can trigger navigation, bookmarks, or other actions."},
    {"card", "Single value display showing one key metric or KPI."},
    {"cardVisual", "Flexible KPI card with callouts, images, reference labels, and details."},
    {"filter", "Filter pane configuration for controlling report-level filters."},
    {"group", "Group configuration for grouped visual elements."},
    {"lineChart", "Line chart displaying trends over time with forecasting support."},
    {"map", "Bubble map showing geographical data with sized markers."},
    {"page", "Page-level theming and configuration settings."},
    {"tableEx", "Table visualization with enhanced formatting capabilities."},
    {"textbox", "Text box for adding titles and descriptions."},
    {"report", "Report-level theming and configuration settings."},
}};

using DescriptionTable = std::map<std::string, std::string, std::less<>>;

std::optional<DescriptionTable>& loaded_descriptions() {
  static std::optional<DescriptionTable> table;
  return table;
}

DescriptionTable load_descriptions() {
  Json doc;
  try {
    doc = read_json_file(data_dir() / "core" / "visual_descriptions.json");
  } catch (const OSError&) {
    RuntimeError error("Unable to load visual descriptions catalog");
    error.set_cause(std::current_exception());
    throw error;
  }
  if (!doc.is_object()) throw RuntimeError("Invalid visual descriptions catalog: expected an object");
  DescriptionTable table;
  for (const VisualTextRow& row : BUILT_IN_DESCRIPTIONS) table.emplace(row.id, row.text);
  for (const auto& [id, text] : doc.items()) {
    if (!text.is_string()) {
      throw RuntimeError("Invalid visual descriptions catalog entry " + py_repr(id) + ": expected a string");
    }
    table.emplace(id, text.get<std::string>());
  }
  return table;
}

constexpr std::array<std::string_view, 4> BACKGROUND_PROPS = {"color", "transparency", "image", "verticalAlignment"};
constexpr std::array<std::string_view, 3> OUTSPACE_PROPS = {"color", "transparency", "image"};
constexpr std::array<std::string_view, 12> OUTSPACE_PANE_PROPS = {
    "backgroundColor", "transparency", "border",        "borderColor",    "fontFamily",            "foregroundColor",
    "titleSize",       "headerSize",   "searchTextSize", "checkboxAndApplyColor", "inputBoxColor", "width"};
constexpr std::array<std::string_view, 3> PAGE_SIZE_PROPS = {"type", "width", "height"};
constexpr std::array<std::string_view, 8> FILTER_CARD_PROPS = {"backgroundColor", "transparency",    "border",
                                                               "borderColor",     "foregroundColor", "textSize",
                                                               "fontFamily",      "inputBoxColor"};
constexpr std::array<std::string_view, 4> PAGE_INFORMATION_PROPS = {
    "pageInformationName", "pageInformationAltName", "pageInformationQnaPodEnabled", "pageInformationType"};
constexpr std::array<std::string_view, 3> PAGE_REFRESH_PROPS = {"duration", "refreshType", "show"};
constexpr std::array<std::string_view, 2> PERSONALIZE_VISUAL_PROPS = {"perspectiveRef", "show"};
constexpr std::array<std::string_view, 2> REPORT_OUTSPACE_PANE_PROPS = {"expanded", "visible"};
constexpr std::array<std::string_view, 1> REPORT_SECTION_PROPS = {"verticalAlignment"};

}  // namespace

const std::map<std::string, std::string, std::less<>>& visual_descriptions() {
  auto& table = loaded_descriptions();
  if (!table) table = load_descriptions();
  return *table;
}

void _reset_visual_descriptions_for_testing() { loaded_descriptions().reset(); }

const std::array<EntityContainerSpec, 8> PAGE_CONTAINERS = {{
    {"background", BACKGROUND_PROPS},
    {"outspace", OUTSPACE_PROPS},
    {"outspacePane", OUTSPACE_PANE_PROPS},
    {"pageSize", PAGE_SIZE_PROPS},
    {"filterCard", FILTER_CARD_PROPS},
    {"pageInformation", PAGE_INFORMATION_PROPS},
    {"pageRefresh", PAGE_REFRESH_PROPS},
    {"personalizeVisual", PERSONALIZE_VISUAL_PROPS},
}};

const std::array<EntityContainerSpec, 2> REPORT_THEME_CONTAINERS = {{
    {"outspacePane", REPORT_OUTSPACE_PANE_PROPS},
    {"section", REPORT_SECTION_PROPS},
}};

const std::array<std::string_view, 8> FILTER_SHELL_PROPERTIES = {
    "name", "displayName", "ordinal", "type", "howCreated", "isHiddenInViewMode", "isLockedInViewMode", "restatement"};

const std::array<std::string_view, 5> BOOKMARK_OPTIONS_PROPERTIES = {
    "suppressData", "suppressDisplay", "suppressActiveSection", "targetVisualNames", "applyOnlyToTargetVisuals"};

const std::array<std::string_view, 37> THEME_COLOR_PROPERTIES = {
    "dataColors",
    "background",
    "foreground",
    "tableAccent",
    "good",
    "neutral",
    "bad",
    "maximum",
    "center",
    "minimum",
    "firstLevelElements",
    "secondLevelElements",
    "thirdLevelElements",
    "fourthLevelElements",
    "hyperlink",
    "visitedHyperlink",
    "backgroundDark",
    "backgroundLight",
    "backgroundNeutral",
    "foregroundDark",
    "foregroundLight",
    "foregroundButton",
    "foregroundSelected",
    "foregroundNeutralDark",
    "foregroundNeutralLight",
    "foregroundNeutralSecondary",
    "foregroundNeutralSecondaryAlt",
    "foregroundNeutralSecondaryAlt2",
    "foregroundNeutralTertiary",
    "foregroundNeutralTertiaryAlt",
    "disabledText",
    "mapPushpin",
    "shapeStroke",
    "null",
    "accent",
    "secondaryBackground",
    "icons",
};

const std::array<std::string_view, 14> TEXT_CLASSES = {
    "callout",    "title",     "header",     "label",           "largeTitle",    "dataTitle",  "boldLabel",
    "largeLabel", "largeLightLabel", "lightLabel", "semiboldLabel", "smallLabel", "smallLightLabel", "smallDataLabel"};

Json RegenerationResult::to_json() const {
  Json out = Json::object();
  out["visuals"] = visuals;
  out["entities"] = entities;
  out["errors"] = errors;
  return out;
}

// ---- shared helpers ------------------------------------------------------------------

namespace {

constexpr std::string_view kDefinitionsPrefix = "#/definitions/";
constexpr int kTypeDepthLimit = 5;

bool is_missing(const std::optional<Json>& document) { return !document || !py_truthy(*document); }

bool has(const Json& object, std::string_view key) { return find(object, key) != nullptr; }

std::string text_of(const Json& value) { return schema_value_text(value); }

// A raw definition of another kind than an object is a shape the generator
// cannot read; it ends the run.
const Json& require_definition(const Json& value) {
  if (!value.is_object()) {
    throw TypeError("Raw schema definition must be a JSON object, not " + py_type_name(value));
  }
  return value;
}

const Json& require_list(const Json& value, std::string_view key) {
  if (!value.is_array()) {
    throw TypeError("Raw schema member " + py_repr(key) + " must be a JSON array, not " + py_type_name(value));
  }
  return value;
}

const Json& require_map(const Json& value, std::string_view key) {
  if (!value.is_object()) {
    throw TypeError("Raw schema member " + py_repr(key) + " must be a JSON object, not " + py_type_name(value));
  }
  return value;
}

// The member `key` of a value that must be an object; nullptr when absent.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) {
    throw TypeError("Raw schema level holding " + py_repr(key) + " must be a JSON object, not " +
                    py_type_name(value));
  }
  return find(value, key);
}

// The member `key`, or an empty object when absent.
const Json& member_or_empty(const Json& value, std::string_view key) {
  const Json* found = member(value, key);
  return found ? *found : empty_json_object();
}

// Walks members one by one; nullptr as soon as one is absent.
const Json* walk(const Json& root, std::initializer_list<std::string_view> keys) {
  const Json* current = &root;
  for (std::string_view key : keys) {
    current = member(*current, key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

const Json& first_element(const Json& list, std::string_view key) {
  require_list(list, key);
  if (list.empty()) throw IndexError("Raw schema member " + py_repr(key) + " is an empty list");
  return list.front();
}

std::string erase_all(std::string_view text, std::string_view needle) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(needle, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    start = at + needle.size();
  }
  out.append(text.substr(start));
  return out;
}

Json array_container(Json properties) {
  Json items = Json::object();
  items["type"] = "object";
  items["properties"] = std::move(properties);
  Json container = Json::object();
  container["type"] = "array";
  container["items"] = std::move(items);
  return container;
}

Json object_container(Json properties) {
  Json items = Json::object();
  items["properties"] = std::move(properties);
  Json container = Json::object();
  container["type"] = "object";
  container["items"] = std::move(items);
  return container;
}

Json entity_document(std::string_view name, std::string_view display_name, std::string_view description,
                     Json properties) {
  Json doc = Json::object();
  doc["name"] = name;
  doc["displayName"] = display_name;
  doc["description"] = description;
  doc["properties"] = std::move(properties);
  return doc;
}

Json depth_limit_record() {
  Json record = Json::object();
  record["type"] = "any";
  record["description"] = "Max depth reached";
  return record;
}

// Letters that start a word are title-cased, every other letter lower-cased.
std::string title_case(std::string_view text) {
  std::string out;
  bool previous_is_letter = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = utf8_next(text, pos);
    if (cp == kInvalidCodePoint) {
      out.append(text.substr(start, pos - start));
      previous_is_letter = false;
      continue;
    }
    const bool letter = u_isalpha(static_cast<UChar32>(cp));
    if (letter) {
      cp = static_cast<char32_t>(previous_is_letter ? u_tolower(static_cast<UChar32>(cp))
                                                    : u_totitle(static_cast<UChar32>(cp)));
    }
    utf8_append(out, cp);
    previous_is_letter = letter;
  }
  return out;
}

// The entries of a folder in the order the file system lists them; a folder
// that cannot be listed has none, as with a pattern search.
std::vector<fs::directory_entry> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  return entries;
}

// The version of a folder name, when the version parser takes it.
std::optional<Version> folder_version(const fs::path& folder) { return Version::try_parse(folder.filename().string()); }

// A theme file's version key: the integers of the text between the first and
// second hyphen of its stem; [0] when that text is missing or not numeric.
// Integers are held as digit strings without leading zeros so that any size
// compares exactly.
std::vector<std::string> theme_version_key(const fs::path& file) {
  const std::vector<std::string> pieces = split(file.stem().string(), '-');
  if (pieces.size() < 2) return {"0"};
  std::vector<std::string> key;
  for (const std::string& piece : split(pieces[1], '.')) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {"0"};
    }
    std::size_t first = piece.find_first_not_of('0');
    key.push_back(first == std::string::npos ? "0" : piece.substr(first));
  }
  return key;
}

std::strong_ordering compare_version_keys(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
    if (int c = a[i].compare(b[i]); c != 0) return c <=> 0;
  }
  return a.size() <=> b.size();
}

bool matches_theme_file_name(std::string_view name) {
  constexpr std::string_view prefix = "reportThemeSchema-";
  constexpr std::string_view suffix = ".json";
  return name.size() >= prefix.size() + suffix.size() && starts_with(name, prefix) && ends_with(name, suffix);
}

// A summary version names a folder only when it is one plain path component:
// the summary is a file on disk and must not steer reads outside the roots.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// ---- processor: construction and statistics --------------------------------------------

fs::path SchemaProcessor::default_schemas_dir() { return data_dir() / "schemas"; }

fs::path SchemaProcessor::default_output_dir() { return default_schemas_dir() / "flattened"; }

SchemaProcessor::SchemaProcessor(const SchemaProcessorOptions& options)
    : schemas_dir(options.schemas_dir ? *options.schemas_dir : default_schemas_dir()),
      output_dir(options.output_dir ? *options.output_dir : default_output_dir()),
      fallback_schemas_dir(options.fallback_schemas_dir) {}

void SchemaProcessor::_reset_stats() { stats = RegenerationStats{}; }

// ---- raw schema sources ----------------------------------------------------------------

std::vector<fs::path> SchemaProcessor::_schema_roots() const {
  std::vector<fs::path> roots{schemas_dir};
  if (fallback_schemas_dir) roots.push_back(*fallback_schemas_dir);
  return roots;
}

std::optional<fs::path> SchemaProcessor::get_theme_schema_path() const {
  struct Candidate {
    std::vector<std::string> key;
    std::size_t root_index;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  const std::vector<fs::path> roots = _schema_roots();
  for (std::size_t index = 0; index < roots.size(); ++index) {
    const fs::path theme_dir = roots[index] / "theme";
    if (!is_dir(theme_dir)) continue;
    for (const fs::directory_entry& entry : list_folder(theme_dir)) {
      const std::string name = entry.path().filename().string();
      std::error_code ec;
      if (!matches_theme_file_name(name) || entry.is_directory(ec)) continue;
      candidates.push_back({theme_version_key(entry.path()), index, entry.path()});
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Stable: files of one root with equal keys keep the folder's listing order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (auto order = compare_version_keys(a.key, b.key); order != 0) return order > 0;
    return a.root_index < b.root_index;
  });
  return candidates.front().path;
}

std::optional<Json> SchemaProcessor::_load_schema_summary() const {
  for (const fs::path& root : _schema_roots()) {
    const fs::path path = root / "schema_summary.json";
    if (!path_exists(path)) continue;
    Json summary;
    try {
      summary = read_json_file(path);
    } catch (const OSError&) {
      continue;
    } catch (const JSONDecodeError&) {
      continue;
    }
    if (summary.is_object()) return summary;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> SchemaProcessor::_find_latest_version_dir(const fs::path& base_dir) {
  std::optional<fs::path> best_path;
  std::optional<Version> best_version;
  for (const fs::directory_entry& entry : list_folder(base_dir)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    std::optional<Version> version = folder_version(entry.path());
    if (!version) continue;
    if (!best_version || *version > *best_version) {
      best_version = std::move(version);
      best_path = entry.path();
    }
  }
  return best_path;
}

std::optional<fs::path> SchemaProcessor::_find_latest_version_dir_across(const std::vector<fs::path>& base_dirs) {
  std::optional<fs::path> best_path;
  std::optional<Version> best_version;
  for (const fs::path& base : base_dirs) {
    std::optional<fs::path> candidate = _find_latest_version_dir(base);
    if (!candidate) continue;
    Version version = *folder_version(*candidate);
    if (!best_version || version > *best_version) {
      best_version = std::move(version);
      best_path = std::move(candidate);
    }
  }
  return best_path;
}

std::optional<fs::path> SchemaProcessor::_newer_version_dir(const std::optional<fs::path>& first,
                                                            const std::optional<fs::path>& second) {
  if (!first) return second;
  if (!second) return first;
  std::optional<Version> a = folder_version(*first);
  std::optional<Version> b = folder_version(*second);
  if (a && b) return *a >= *b ? first : second;
  return first;
}

std::optional<fs::path> SchemaProcessor::_resolve_report_schema_path(
    std::string_view schema_type, const std::optional<Json>& schema_summary,
    const std::vector<std::string>& preferred_files) const {
  std::vector<fs::path> type_dirs;
  for (const fs::path& root : _schema_roots()) {
    fs::path dir = root / "report" / fs::path(std::string(schema_type));
    if (is_dir(dir)) type_dirs.push_back(std::move(dir));
  }
  if (type_dirs.empty()) return std::nullopt;

  std::optional<std::string> summary_version;
  if (schema_summary && py_truthy(*schema_summary) && schema_summary->is_object()) {
    const Json* report_schemas = find(*schema_summary, "report_schemas");
    const Json& schemas = report_schemas ? *report_schemas : empty_json_object();
    if (schemas.is_object()) {
      const Json* entry = find(schemas, schema_type);
      const Json& type_entry = entry ? *entry : empty_json_object();
      if (type_entry.is_object()) {
        if (const Json* version = find(type_entry, "version"); version && py_truthy(*version)) {
          if (!version->is_string()) {
            throw TypeError("Schema summary version of " + py_repr(schema_type) + " must be a string, not " +
                            py_type_name(*version));
          }
          summary_version = version->get<std::string>();
        }
      }
    }
  }

  std::optional<fs::path> summary_folder;
  if (summary_version && is_plain_component(*summary_version)) {
    for (const fs::path& dir : type_dirs) {
      fs::path candidate = dir / *summary_version;
      if (path_exists(candidate)) {
        summary_folder = std::move(candidate);
        break;
      }
    }
  }

  const std::optional<fs::path> chosen =
      _newer_version_dir(summary_folder, _find_latest_version_dir_across(type_dirs));
  if (!chosen) return std::nullopt;
  for (const std::string& name : preferred_files) {
    fs::path candidate = *chosen / name;
    if (path_exists(candidate)) return candidate;
  }
  std::vector<fs::path> json_files;
  for (const fs::directory_entry& entry : list_folder(*chosen)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') && ends_with(name, ".json")) json_files.push_back(entry.path());
  }
  if (json_files.empty()) return std::nullopt;
  return *std::min_element(json_files.begin(), json_files.end());
}

bool SchemaProcessor::load_schemas() {
  const std::optional<Json> summary = _load_schema_summary();

  const std::optional<fs::path> theme_path = get_theme_schema_path();
  if (!theme_path) {
    _errors().push_back("No theme schema found");
    return false;
  }
  try {
    theme_schema = read_json_file(*theme_path);
  } catch (const OSError& error) {
    _errors().push_back(std::string("Failed to load theme schema: ") + error.what());
    return false;
  } catch (const JSONDecodeError& error) {
    _errors().push_back(std::string("Failed to load theme schema: ") + error.what());
    return false;
  }
  if (!theme_schema->is_object()) {
    throw TypeError("Theme schema must be a JSON object, not " + py_type_name(*theme_schema));
  }
  const Json* definitions = find(*theme_schema, "definitions");
  theme_definitions = definitions ? *definitions : Json::object();

  struct ReportFamilySchema {
    std::string_view type;
    std::vector<std::string> preferred_files;
    std::optional<Json> SchemaProcessor::*field;
    std::string_view missing_message;
    std::string_view unreadable_prefix;
  };
  const std::array<ReportFamilySchema, 3> family = {{
      {"report", {"schema.json"}, &SchemaProcessor::report_schema,
       "No report schema found under schemas/report/report/", "Failed to load report schema ("},
      {"filterConfiguration", {"schema.json", "schema-embedded.json"}, &SchemaProcessor::filter_schema,
       "No filterConfiguration schema found under schemas/report/filterConfiguration/",
       "Failed to load filter schema ("},
      {"bookmark", {"schema.json"}, &SchemaProcessor::bookmark_schema,
       "No bookmark schema found under schemas/report/bookmark/", "Failed to load bookmark schema ("},
  }};

  bool loaded_all = true;
  for (const ReportFamilySchema& schema : family) {
    const std::optional<fs::path> path = _resolve_report_schema_path(schema.type, summary, schema.preferred_files);
    if (!path) {
      _errors().emplace_back(schema.missing_message);
      loaded_all = false;
      continue;
    }
    std::string failure;
    try {
      Json document = read_json_file(*path);
      this->*schema.field = std::move(document);
      continue;
    } catch (const OSError& error) {
      failure = error.what();
    } catch (const JSONDecodeError& error) {
      failure = error.what();
    }
    _errors().push_back(std::string(schema.unreadable_prefix) + path->string() + "): " + failure);
    loaded_all = false;
  }
  return loaded_all;
}

// ---- property flattening -------------------------------------------------------------

const Json& SchemaProcessor::resolve_ref(std::string_view ref, int depth, int max_depth) const {
  if (depth > max_depth) return empty_json_object();
  if (!starts_with(ref, kDefinitionsPrefix)) return empty_json_object();
  // The name is looked up whole: no pointer walking, no unescaping.
  const Json* found = find(theme_definitions, erase_all(ref, kDefinitionsPrefix));
  if (found == nullptr) return empty_json_object();
  if (const Json* next = find(*found, "$ref")) return resolve_ref(text_of(*next), depth + 1, max_depth);
  return *found;
}

namespace {

// Adds `properties` to the merged "properties": a new name is appended, a
// known one takes the later definition in its first position.
void add_merged_properties(Json& merged, const Json& properties) {
  require_map(properties, "properties");
  if (!has(merged, "properties")) merged["properties"] = Json::object();
  Json& target = merged["properties"];
  for (const auto& [name, definition] : properties.items()) target[name] = definition;
}

}  // namespace

Json SchemaProcessor::merge_schemas(const Json& schemas, int depth, int max_depth) const {
  if (depth > max_depth) return Json::object();
  Json merged = Json::object();
  for (const Json& raw_part : require_list(schemas, "allOf")) {
    const Json* part = &require_definition(raw_part);
    if (const Json* ref = find(*part, "$ref"); ref && !has(*part, "properties")) {
      part = &require_definition(resolve_ref(text_of(*ref)));
    }
    if (const Json* properties = find(*part, "properties")) add_merged_properties(merged, *properties);
    for (std::string_view key : {"type", "title", "description", "required"}) {
      const Json* value = find(*part, key);
      if (value && !has(merged, key)) merged[std::string(key)] = *value;
    }
    if (const Json* nested_list = find(*part, "allOf")) {
      const Json nested = merge_schemas(*nested_list, depth + 1, max_depth);
      if (const Json* properties = find(nested, "properties")) add_merged_properties(merged, *properties);
    }
  }
  return merged;
}

std::string SchemaProcessor::format_type(const Json& prop_def, int depth) const {
  if (depth > kTypeDepthLimit) return "any";
  require_definition(prop_def);
  if (const Json* ref = find(prop_def, "$ref")) {
    const Json& resolved = resolve_ref(text_of(*ref));
    if (py_truthy(resolved)) return format_type(resolved, depth + 1);
  }
  if (const Json* all_of = find(prop_def, "allOf")) return format_type(merge_schemas(*all_of), depth + 1);
  if (const Json* type = find(prop_def, "type")) {
    if (!type->is_array()) return text_of(*type);
    std::vector<std::string> names;
    for (const Json& name : *type) names.push_back(text_of(name));
    return join(names, " | ");
  }
  auto union_of = [&](const Json& alternatives) -> std::string {
    std::set<std::string> texts;
    for (const Json& alternative : alternatives) {
      std::string text = format_type(alternative, depth + 1);
      if (!text.empty()) texts.insert(std::move(text));
    }
    if (texts.empty()) return "mixed";
    return join(std::vector<std::string>(texts.begin(), texts.end()), " | ");
  };
  if (const Json* one_of = find(prop_def, "oneOf")) {
    require_list(*one_of, "oneOf");
    const bool all_constants = std::all_of(one_of->begin(), one_of->end(),
                                           [](const Json& alt) { return has(require_definition(alt), "const"); });
    if (all_constants) return "string";
    return union_of(*one_of);
  }
  if (const Json* any_of = find(prop_def, "anyOf")) return union_of(require_list(*any_of, "anyOf"));
  return "any";
}

Json SchemaProcessor::get_enum_values(const Json& prop_def, int depth) const {
  if (depth > kTypeDepthLimit) return Json::array();
  require_definition(prop_def);
  if (const Json* ref = find(prop_def, "$ref")) {
    const Json& resolved = resolve_ref(text_of(*ref));
    if (py_truthy(resolved)) return get_enum_values(resolved, depth + 1);
  }
  Json entries = Json::array();
  if (const Json* one_of = find(prop_def, "oneOf")) {
    for (const Json& alternative : require_list(*one_of, "oneOf")) {
      const Json* constant = find(require_definition(alternative), "const");
      if (constant == nullptr) continue;
      Json entry = Json::object();
      entry["value"] = *constant;
      const Json* title = find(alternative, "title");
      entry["title"] = title ? *title : Json(text_of(*constant));
      entries.push_back(std::move(entry));
    }
  }
  if (const Json* members = find(prop_def, "enum")) {
    for (const Json& value : require_list(*members, "enum")) {
      Json entry = Json::object();
      entry["value"] = value;
      entry["title"] = text_of(value);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

Json SchemaProcessor::get_range_info(const Json& prop_def, int depth) const {
  if (depth > kTypeDepthLimit) return Json::object();
  require_definition(prop_def);
  if (const Json* ref = find(prop_def, "$ref")) {
    const Json& resolved = resolve_ref(text_of(*ref));
    if (py_truthy(resolved)) return get_range_info(resolved, depth + 1);
  }
  Json range = Json::object();
  if (const Json* all_of = find(prop_def, "allOf")) {
    for (const Json& part : require_list(*all_of, "allOf")) {
      const Json part_range = get_range_info(part, depth + 1);
      for (const auto& [key, value] : part_range.items()) range[key] = value;
    }
  }
  for (std::string_view key : {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"}) {
    if (const Json* value = find(prop_def, key)) range[std::string(key)] = *value;
  }
  return range;
}

Json SchemaProcessor::extract_property_metadata(const Json& prop_def, int depth, int max_depth) const {
  if (depth > max_depth) return depth_limit_record();
  require_definition(prop_def);
  if (const Json* ref = find(prop_def, "$ref")) {
    const Json& resolved = resolve_ref(text_of(*ref));
    if (py_truthy(resolved)) return extract_property_metadata(resolved, depth, max_depth);
  }
  if (const Json* all_of = find(prop_def, "allOf")) {
    return extract_property_metadata(merge_schemas(*all_of), depth, max_depth);
  }

  Json record = Json::object();
  record["type"] = format_type(prop_def, depth);
  std::string description;
  if (const Json* raw = find(prop_def, "description")) {
    if (!raw->is_string()) {
      throw TypeError("Raw schema member 'description' must be a string, not " + py_type_name(*raw));
    }
    description = strip(raw->get_ref<const std::string&>());
  }
  record["description"] = std::move(description);
  const Json* title = find(prop_def, "title");
  record["title"] = title ? *title : Json("");

  if (Json entries = get_enum_values(prop_def, depth); !entries.empty()) record["enum_values"] = std::move(entries);
  if (Json range = get_range_info(prop_def, depth); !range.empty()) record["range"] = std::move(range);
  if (const Json* pattern = find(prop_def, "pattern")) record["pattern"] = *pattern;
  if (const Json* default_value = find(prop_def, "default")) record["default"] = *default_value;

  const Json* type = find(prop_def, "type");
  if (const Json* items = find(prop_def, "items"); items && type && *type == "array") {
    record["items"] = extract_property_metadata(*items, depth + 1, max_depth);
  }
  if (const Json* properties = find(prop_def, "properties")) {
    Json flattened = Json::object();
    for (const auto& [name, definition] : require_map(*properties, "properties").items()) {
      if (name == "*") continue;
      flattened[name] = extract_property_metadata(definition, depth + 1, max_depth);
    }
    if (!flattened.empty()) record["properties"] = std::move(flattened);
  }
  return record;
}

Json SchemaProcessor::_convert_anyof_to_enum_values(const Json& prop) const {
  Json copy = require_definition(prop);
  const Json* any_of = find(copy, "anyOf");
  if (any_of == nullptr) return copy;
  Json entries = Json::array();
  for (const Json& alternative : require_list(*any_of, "anyOf")) {
    const Json* constant = find(alternative, "const");
    if (constant == nullptr) continue;
    Json entry = Json::object();
    entry["value"] = *constant;
    const Json* description = find(alternative, "description");
    entry["description"] = description ? *description : Json(nullptr);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return copy;
  copy["enum_values"] = std::move(entries);
  copy.erase("anyOf");
  if (!has(copy, "type")) copy["type"] = "string";
  return copy;
}

namespace {

// The referred definition's members, overlaid by the copy's own (which win
// where both have one and otherwise follow), without "$ref".
Json merge_reference(const SchemaProcessor& processor, const Json& copy) {
  const Json* ref = find(copy, "$ref");
  if (ref == nullptr) return copy;
  const Json& resolved = require_definition(processor.resolve_ref(text_of(*ref)));
  Json merged = Json::object();
  for (const auto& [key, value] : resolved.items()) {
    const Json* own = find(copy, key);
    merged[key] = own ? *own : value;
  }
  for (const auto& [key, value] : copy.items()) {
    if (!has(merged, key)) merged[key] = value;
  }
  merged.erase("$ref");
  return merged;
}

}  // namespace

Json SchemaProcessor::_get_theme_property_def(std::string_view prop_name, const Json& source_dict) const {
  const Json* definition = member(source_dict, prop_name);
  if (definition == nullptr) return Json::object();
  return merge_reference(*this, require_definition(*definition));
}

// ---- visual files ------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 3> kNonVisualStyles = {"page", "pageNavigator", "report"};

// "properties" > "visualStyles" > "properties" of the theme schema.
const Json* visual_styles(const std::optional<Json>& theme_schema) {
  if (is_missing(theme_schema)) return nullptr;
  const Json* properties = find(*theme_schema, "properties");
  const Json* styles = properties ? find(*properties, "visualStyles") : nullptr;
  return styles ? find(*styles, "properties") : nullptr;
}

}  // namespace

std::vector<std::string> SchemaProcessor::get_visual_types() const {
  std::vector<std::string> types;
  const Json* styles = visual_styles(theme_schema);
  if (styles == nullptr) return types;
  for (const auto& [id, entry] : require_map(*styles, "properties").items()) {
    if (std::find(kNonVisualStyles.begin(), kNonVisualStyles.end(), id) == kNonVisualStyles.end()) {
      types.push_back(id);
    }
  }
  return types;
}

Json SchemaProcessor::get_visual_definition(std::string_view visual_name) const {
  const Json* styles = visual_styles(theme_schema);
  const Json* entry = styles ? find(*styles, visual_name) : nullptr;
  if (entry == nullptr) return Json::object();
  const Json* style_names = member(*entry, "properties");
  const Json* wildcard = style_names ? find(*style_names, "*") : nullptr;
  if (wildcard == nullptr) return *entry;
  if (const Json* ref = member(*wildcard, "$ref")) {
    const Json& resolved = resolve_ref(text_of(*ref));
    if (const Json* all_of = find(resolved, "allOf")) return merge_schemas(*all_of);
    return resolved;
  }
  if (const Json* all_of = find(*wildcard, "allOf")) return merge_schemas(*all_of);
  return *entry;
}

Json SchemaProcessor::get_visual_properties(std::string_view visual_name) const {
  const Json definition = get_visual_definition(visual_name);
  const Json* properties = find(definition, "properties");
  return properties ? *properties : Json::object();
}

Json SchemaProcessor::extract_visual_metadata(std::string_view visual_name) {
  std::string display_name;
  auto row = std::find_if(VISUAL_DISPLAY_NAMES.begin(), VISUAL_DISPLAY_NAMES.end(),
                          [&](const VisualTextRow& r) { return r.id == visual_name; });
  if (row != VISUAL_DISPLAY_NAMES.end()) {
    display_name = row->text;
  } else {
    std::string spaced(visual_name);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    display_name = title_case(spaced);
  }
  const auto& descriptions = visual_descriptions();
  auto description = descriptions.find(visual_name);
  std::string description_text =
      description != descriptions.end() ? description->second : display_name + " visualization.";

  Json containers = Json::object();
  const Json raw_containers = get_visual_properties(visual_name);
  for (const auto& [name, definition] : require_map(raw_containers, "properties").items()) {
    if (name == "*") continue;
    stats.properties_processed += 1;
    containers[name] = extract_property_metadata(definition, 0, 5);
  }
  return entity_document(visual_name, display_name, description_text, std::move(containers));
}

std::int64_t SchemaProcessor::generate_visual_schemas(const ProgressCallback& callback) {
  make_directories(output_dir);
  std::vector<std::string> types = get_visual_types();
  std::sort(types.begin(), types.end());
  std::int64_t count = 0;
  for (const std::string& id : types) {
    if (callback) callback("Processing " + id + "...");
    const Json record = extract_visual_metadata(id);
    // The id comes from a downloaded document: it must name one file inside
    // the output folder, and one the loaders can read back.
    validate_filesystem_component(id, "visual type id");
    atomic_write_text(output_dir / (id + ".json"), dumps_flattened_schema(record));
    ++count;
  }
  stats.visuals_generated = count;
  return count;
}

// ---- entity files --------------------------------------------------------------------------

void SchemaProcessor::_save_schema(std::string_view filename, const Json& data) {
  const fs::path path = output_dir / fs::path(std::string(filename));
  // The atomic writer would create a missing folder; saving requires it.
  struct stat st {};
  if (::stat(output_dir.c_str(), &st) != 0) raise_os_error(errno, path);
  if (!S_ISDIR(st.st_mode)) raise_os_error(ENOTDIR, path);
  atomic_write_text(path, dumps_flattened_schema(data));
}

namespace {

Json page_size_record(const SchemaProcessor& processor, std::string_view name, const Json& shared) {
  struct PageSizeSource {
    std::string_view name;
    std::string_view shared_name;
    std::string_view title;
  };
  static constexpr std::array<PageSizeSource, 3> kSources = {{
      {"type", "pageSizeTypes", "Type"},
      {"width", "pageSizeWidth", "Width"},
      {"height", "pageSizeHeight", "Height"},
  }};
  const auto source = std::find_if(kSources.begin(), kSources.end(),
                                   [&](const PageSizeSource& s) { return s.name == name; });
  if (member(shared, source->shared_name)) {
    Json record = processor._get_theme_property_def(source->shared_name, shared);
    record["title"] = source->title;
    return record;
  }
  Json record = Json::object();
  if (name == "type") {
    record["type"] = "string";
    Json values = Json::array();
    for (std::string_view value : {"Custom", "Letter", "16:9"}) {
      Json entry = Json::object();
      entry["value"] = value;
      values.push_back(std::move(entry));
    }
    record["enum_values"] = std::move(values);
  } else {
    record["type"] = "number";
  }
  return record;
}

// "properties" > "visualStyles" > "properties" > `style` > "properties" >
// "*" > "allOf" > first part > "properties"; nullptr when a member is absent.
const Json* style_root(const Json& theme_schema, std::string_view style) {
  const Json* all_of = walk(theme_schema, {"properties", "visualStyles", "properties", style, "properties", "*", "allOf"});
  if (all_of == nullptr) return nullptr;
  return member(first_element(*all_of, "allOf"), "properties");
}

}  // namespace

bool SchemaProcessor::generate_page_schema() {
  if (is_missing(theme_schema)) return false;
  const Json* page_root = style_root(*theme_schema, "page");
  const Json* shared = &empty_json_object();
  if (page_root != nullptr) {
    if (const Json* star = member(*page_root, "*")) shared = walk(*star, {"items", "properties"});
  }
  if (page_root == nullptr || shared == nullptr) {
    _errors().push_back("Could not navigate theme schema for page properties");
    return false;
  }

  Json containers = Json::object();
  for (const EntityContainerSpec& container : PAGE_CONTAINERS) {
    const Json* source = shared;
    if (const Json* own = member(*page_root, container.name)) {
      const Json* items = member(*own, "items");
      if (items == nullptr) throw KeyError(py_repr("items"));
      source = member(*items, "properties");
      if (source == nullptr) throw KeyError(py_repr("properties"));
    }
    Json properties = Json::object();
    for (std::string_view name : container.properties) {
      if (member(*source, name)) {
        properties[std::string(name)] = _get_theme_property_def(name, *source);
      } else if (member(*shared, name)) {
        properties[std::string(name)] = _get_theme_property_def(name, *shared);
      } else if (container.name == "pageSize") {
        properties[std::string(name)] = page_size_record(*this, name, *shared);
      }
    }
    if (!properties.empty()) containers[std::string(container.name)] = array_container(std::move(properties));
  }
  _save_schema("page.json",
               entity_document("page", "Page", "Page-level theming and configuration.", std::move(containers)));
  return true;
}

bool SchemaProcessor::generate_report_schema() {
  Json containers = Json::object();
  if (!is_missing(report_schema)) {
    std::optional<std::string_view> missing_member;
    const Json* properties = nullptr;
    if (const Json* definitions = member(*report_schema, "definitions"); definitions == nullptr) {
      missing_member = "definitions";
    } else if (const Json* settings = member(*definitions, "ExplorationSettings"); settings == nullptr) {
      missing_member = "ExplorationSettings";
    } else if (properties = member(*settings, "properties"); properties == nullptr) {
      missing_member = "properties";
    }
    if (missing_member) {
      _errors().push_back("Could not extract ExplorationSettings: " + py_repr(*missing_member));
    } else {
      Json settings = Json::object();
      for (const auto& [name, definition] : require_map(*properties, "properties").items()) {
        settings[name] = _convert_anyof_to_enum_values(definition);
      }
      containers["settings"] = object_container(std::move(settings));
    }
  }
  if (!is_missing(theme_schema)) {
    // A theme schema without these members only costs the report containers.
    if (const Json* report_root = style_root(*theme_schema, "report")) {
      for (const EntityContainerSpec& container : REPORT_THEME_CONTAINERS) {
        const Json* own = member(*report_root, container.name);
        if (own == nullptr) continue;
        const Json* source = walk(*own, {"items", "properties"});
        if (source == nullptr) break;
        Json properties = Json::object();
        for (std::string_view name : container.properties) {
          if (member(*source, name)) properties[std::string(name)] = _get_theme_property_def(name, *source);
        }
        if (!properties.empty()) containers[std::string(container.name)] = array_container(std::move(properties));
      }
    }
  }
  _save_schema("report.json", entity_document("report", "Report", "Report-level settings and configuration.",
                                              std::move(containers)));
  return true;
}

bool SchemaProcessor::generate_filter_schema() {
  if (is_missing(filter_schema)) return false;
  const Json& source =
      member_or_empty(member_or_empty(member_or_empty(*filter_schema, "definitions"), "FilterContainer"), "properties");
  Json shell = Json::object();
  for (std::string_view name : FILTER_SHELL_PROPERTIES) {
    const Json* definition = member(source, name);
    if (definition == nullptr) continue;
    Json copy = require_definition(*definition);
    copy.erase("$ref");
    shell[std::string(name)] = _convert_anyof_to_enum_values(copy);
  }
  Json containers = Json::object();
  containers["shell"] = object_container(std::move(shell));
  _save_schema("filter_config.json", entity_document("filter_config", "Filter Configuration",
                                                     "Shell properties for filter configuration.",
                                                     std::move(containers)));
  return true;
}

bool SchemaProcessor::generate_bookmark_schema() {
  if (is_missing(bookmark_schema)) return false;
  const Json& source = member_or_empty(
      member_or_empty(member_or_empty(*bookmark_schema, "definitions"), "BookmarkOptions"), "properties");
  Json options = Json::object();
  for (std::string_view name : BOOKMARK_OPTIONS_PROPERTIES) {
    if (const Json* definition = member(source, name)) {
      options[std::string(name)] = _convert_anyof_to_enum_values(*definition);
    }
  }
  Json containers = Json::object();
  containers["options"] = object_container(std::move(options));
  _save_schema("bookmark_config.json", entity_document("bookmark_config", "Bookmark Configuration",
                                                       "Shell properties for bookmark options.",
                                                       std::move(containers)));
  return true;
}

namespace {

Json fixed_color_record(std::string_view name) {
  Json record = Json::object();
  if (name == "dataColors") {
    record["type"] = "array";
    record["description"] = "Data color palette";
  } else if (name == "icons") {
    record["type"] = "any";
    record["description"] = "Theme icons configuration";
  } else {
    record["type"] = "string";
    record["description"] = std::string(name) + " color";
  }
  return record;
}

}  // namespace

bool SchemaProcessor::generate_theme_schema() {
  if (is_missing(theme_schema)) return false;
  const Json& theme_properties = member_or_empty(*theme_schema, "properties");

  Json colors = Json::object();
  for (std::string_view name : THEME_COLOR_PROPERTIES) {
    const Json* definition = member(theme_properties, name);
    if (definition == nullptr) {
      colors[std::string(name)] = fixed_color_record(name);
      continue;
    }
    Json record = _convert_anyof_to_enum_values(merge_reference(*this, require_definition(*definition)));
    if (!has(record, "type")) {
      if (name == "dataColors" || name == "icons") {
        record = fixed_color_record(name);
      } else {
        record["type"] = "string";
        if (!has(record, "description")) record["description"] = std::string(name) + " color";
      }
    }
    colors[std::string(name)] = std::move(record);
  }

  Json text_classes = Json::object();
  const Json* classes = member(theme_properties, "textClasses");
  const Json* class_definitions = classes ? find(*classes, "properties") : nullptr;
  if (class_definitions != nullptr) {
    for (std::string_view name : TEXT_CLASSES) {
      const Json* definition = member(*class_definitions, name);
      if (definition == nullptr) continue;
      const Json merged = merge_reference(*this, require_definition(*definition));
      const Json* properties = find(merged, "properties");
      if (properties == nullptr) continue;
      Json records = Json::object();
      for (const auto& [key, value] : require_map(*properties, "properties").items()) {
        records[key] = merge_reference(*this, require_definition(value));
      }
      Json record = Json::object();
      record["type"] = "object";
      record["properties"] = std::move(records);
      record["description"] = std::string(name) + " text style";
      text_classes[std::string(name)] = std::move(record);
    }
  }

  Json containers = Json::object();
  containers["colors"] = object_container(std::move(colors));
  containers["textClasses"] = object_container(std::move(text_classes));
  _save_schema("theme.json", entity_document("theme", "Theme", "Theme configuration.", std::move(containers)));
  return true;
}

std::int64_t SchemaProcessor::generate_entity_schemas(const ProgressCallback& callback) {
  make_directories(output_dir);
  struct Step {
    std::string_view message;
    bool (SchemaProcessor::*generate)();
  };
  static constexpr std::array<Step, 5> kSteps = {{
      {"Generating page.json...", &SchemaProcessor::generate_page_schema},
      {"Generating report.json...", &SchemaProcessor::generate_report_schema},
      {"Generating filter_config.json...", &SchemaProcessor::generate_filter_schema},
      {"Generating bookmark_config.json...", &SchemaProcessor::generate_bookmark_schema},
      {"Generating theme.json...", &SchemaProcessor::generate_theme_schema},
  }};
  std::int64_t count = 0;
  for (const Step& step : kSteps) {
    if (callback) callback(std::string(step.message));
    if ((this->*step.generate)()) ++count;
  }
  stats.entities_generated = count;
  return count;
}

// ---- the run ---------------------------------------------------------------------------------

RegenerationResult SchemaProcessor::regenerate_all(const ProgressCallback& callback) {
  _reset_stats();
  if (callback) callback("Loading source schemas...");
  if (!load_schemas()) return RegenerationResult{.visuals = 0, .entities = 0, .errors = stats.errors};
  if (callback) callback("Generating visual schemas...");
  generate_visual_schemas(callback);
  if (callback) callback("Generating entity schemas...");
  generate_entity_schemas(callback);
  SchemaLoader::clear_cache();
  EntitySchemaLoader::clear_cache();
  return RegenerationResult{
      .visuals = stats.visuals_generated, .entities = stats.entities_generated, .errors = stats.errors};
}

RegenerationResult regenerate_flattened_schemas(const ProgressCallback& callback,
                                                const SchemaProcessorOptions& folders) {
  SchemaProcessor processor(folders);
  return processor.regenerate_all(callback);
}

}  // namespace ravok_object_model::core
