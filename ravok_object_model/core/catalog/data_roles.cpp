#include "ravok_object_model/core/catalog/data_roles.hpp"

#include <array>
#include <initializer_list>
#include <span>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/custom_visual_roles.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace {

using TypeList = std::span<const std::string_view>;

constexpr std::array<std::string_view, 1> COLUMN = {"Column"};
constexpr std::array<std::string_view, 1> MEASURE = {"Measure"};
constexpr std::array<std::string_view, 2> COLUMN_OR_MEASURE = {"Column", "Measure"};

struct RoleFlags {
  bool required = false;
  bool multiple = false;
  bool render_required = false;
};

// A new record: "required", "multiple", a new "types" list, then the render
// hint when set.
Json role(TypeList types, RoleFlags flags = {}) {
  Json record = Json::object();
  record.emplace("required", flags.required);
  record.emplace("multiple", flags.multiple);
  Json list = Json::array();
  for (std::string_view type : types) list.push_back(std::string(type));
  record.emplace("types", std::move(list));
  if (flags.render_required) record.emplace("render_required", true);
  return record;
}

Json roles(std::initializer_list<std::pair<std::string_view, Json>> entries) {
  Json map = Json::object();
  for (const auto& [name, record] : entries) map.emplace(std::string(name), Json(record));
  return map;
}

// Bar and column charts render from measures alone (one bar split by the Y
// measures), so Category, though required for authoring, does not block
// rendering while Y holds a projection.
Json bar_chart_roles(bool rows_and_tooltips = true) {
  Json category = role(COLUMN, {.required = true});
  category.emplace("render_optional_when_bound", Json::array({"Y"}));
  Json map = roles({{"Category", std::move(category)},
                    {"Y", role(MEASURE, {.required = true, .multiple = true})},
                    {"Series", role(COLUMN)}});
  if (rows_and_tooltips) {
    map.emplace("Rows", role(COLUMN));
    map.emplace("Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true}));
  }
  return map;
}

void add(Json& table, std::string_view visual_type, Json role_map) {
  table.emplace(std::string(visual_type), std::move(role_map));
}

Json build_table() {
  Json table = Json::object();
  add(table, "kpi", roles({{"Indicator", role(MEASURE, {.required = true})}, {"TrendLine", role(COLUMN, {.render_required = true})}, {"Goal", role(MEASURE, {.multiple = true})}}));
  add(table, "card", roles({{"Values", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}}));
  add(table, "multiRowCard", roles({{"Values", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}}));
  add(table, "tableEx", roles({{"Values", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}}));
  add(table, "pivotTable", roles({{"Rows", role(COLUMN, {.multiple = true})}, {"Columns", role(COLUMN, {.multiple = true})}, {"Values", role(MEASURE, {.required = true, .multiple = true})}}));
  add(table, "clusteredBarChart", bar_chart_roles());
  add(table, "barChart", bar_chart_roles());
  add(table, "columnChart", bar_chart_roles());
  add(table, "clusteredColumnChart", bar_chart_roles());
  add(table, "lineChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Y2", role(MEASURE, {.multiple = true})}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "areaChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Y2", role(MEASURE, {.multiple = true})}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "stackedAreaChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Series", role(COLUMN)}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "pieChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true})}, {"Series", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "donutChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true})}, {"Series", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "gauge", roles({{"Y", role(MEASURE, {.required = true})}, {"TargetValue", role(MEASURE)}, {"MinValue", role(MEASURE)}, {"MaxValue", role(MEASURE)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "scatterChart", roles({{"Category", role(COLUMN, {.multiple = true})}, {"X", role(MEASURE, {.required = true, .multiple = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Size", role(MEASURE, {.multiple = true})}, {"Series", role(COLUMN, {.multiple = true})}, {"Play", role(COLUMN, {.multiple = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "slicer", roles({{"Values", role(COLUMN, {.required = true, .multiple = true})}}));
  add(table, "map", roles({{"Category", role(COLUMN, {.required = true})}, {"X", role(MEASURE)}, {"Y", role(MEASURE)}, {"Size", role(MEASURE)}, {"Series", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "filledMap", roles({{"Category", role(COLUMN, {.required = true, .multiple = true})}, {"X", role(MEASURE, {.multiple = true})}, {"Y", role(MEASURE, {.multiple = true})}, {"Series", role(COLUMN, {.multiple = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "funnel", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "waterfallChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true})}, {"Breakdown", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "treemap", roles({{"Group", role(COLUMN, {.required = true, .multiple = true})}, {"Values", role(MEASURE, {.required = true})}, {"Details", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "ribbonChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Series", role(COLUMN)}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "hundredPercentStackedBarChart", bar_chart_roles());
  add(table, "hundredPercentStackedColumnChart", bar_chart_roles());
  add(table, "stackedBarChart", bar_chart_roles(false));
  add(table, "stackedColumnChart", bar_chart_roles(false));
  add(table, "lineClusteredColumnComboChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.multiple = true})}, {"Y2", role(MEASURE, {.multiple = true})}, {"Series", role(COLUMN)}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "lineStackedColumnComboChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.multiple = true})}, {"Y2", role(MEASURE, {.multiple = true})}, {"Series", role(COLUMN)}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "cardVisual", roles({{"Data", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "advancedSlicerVisual", roles({{"Label", role(COLUMN_OR_MEASURE)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}, {"Values", role(COLUMN, {.required = true, .multiple = true})}}));
  add(table, "azureMap", roles({{"Category", role(COLUMN, {.required = true})}, {"X", role(MEASURE)}, {"Y", role(MEASURE)}, {"Size", role(MEASURE)}, {"Series", role(COLUMN)}, {"PathID", role(COLUMN)}, {"PointOrder", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "shapeMap", roles({{"Category", role(COLUMN, {.required = true, .multiple = true})}, {"Value", role(MEASURE, {.multiple = true})}, {"Series", role(COLUMN, {.multiple = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "actionButton", Json::object());
  add(table, "bookmarkNavigator", Json::object());
  add(table, "pageNavigator", Json::object());
  add(table, "image", Json::object());
  add(table, "textbox", Json::object());
  add(table, "shape", Json::object());
  add(table, "groupVisual", Json::object());
  add(table, "decompositionTreeVisual", roles({{"Analyze", role(MEASURE, {.required = true, .multiple = true})}, {"ExplainBy", role(COLUMN, {.required = true, .multiple = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "keyInfluencers", roles({{"Analyze", role(COLUMN_OR_MEASURE, {.required = true})}, {"Explain", role(COLUMN, {.required = true, .multiple = true})}, {"Expand", role(COLUMN, {.multiple = true})}}));
  add(table, "qnaVisual", Json::object());
  add(table, "aiNarratives", Json::object());
  add(table, "rdlVisual", roles({{"parameterValues", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "hundredPercentStackedAreaChart", roles({{"Category", role(COLUMN, {.required = true})}, {"Y", role(MEASURE, {.required = true, .multiple = true})}, {"Series", role(COLUMN)}, {"Rows", role(COLUMN)}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "listSlicer", roles({{"Values", role(COLUMN, {.required = true, .multiple = true})}, {"Tooltips", role(COLUMN_OR_MEASURE, {.multiple = true})}}));
  add(table, "textSlicer", Json::object());
  add(table, "pythonVisual", roles({{"Values", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}}));
  add(table, "scriptVisual", roles({{"Values", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}}));
  add(table, "scorecard", Json::object());
  add(table, "keyDriversVisual", roles({{"Details", role(COLUMN)}, {"ExplainBy", role(COLUMN_OR_MEASURE, {.required = true, .multiple = true})}, {"Target", role(COLUMN, {.required = true})}}));
  return table;
}

// Owned by a shared pointer so that role maps handed out alias it; it lives
// for the whole process.
const std::shared_ptr<const Json>& shared_table() {
  static const std::shared_ptr<const Json> table = std::make_shared<const Json>(build_table());
  return table;
}

RoleMapRef empty_role_map() {
  static const RoleMapRef empty = std::make_shared<const Json>(Json::object());
  return empty;
}

// The entry of the table for `visual_type`, or nullptr.
const Json* table_entry(std::string_view visual_type) { return find(*shared_table(), visual_type); }

std::string match_canonical_role_name(std::string_view role, const Json& role_map) {
  const std::string wanted = to_lower(role);
  for (const auto& [name, record] : role_map.items())
    if (to_lower(name) == wanted) return name;
  return std::string(role);
}

bool record_flag(const Json& record, std::string_view key) {
  const Json* value = find(record, key);
  return value != nullptr && py_truthy(*value);
}

std::string list_text(const Json& items) {
  std::string out = "[";
  bool first = true;
  for (const Json& item : items) {
    if (!first) out += ", ";
    first = false;
    out += '\'';
    out += item.is_string() ? item.get_ref<const std::string&>() : item.dump();
    out += '\'';
  }
  return out + "]";
}

}  // namespace

const Json& visual_data_roles() { return *shared_table(); }

const Json& VISUAL_DATA_ROLES = visual_data_roles();

RoleMapRef get_data_roles(std::string_view visual_type, const ReportFolder& report_path) {
  if (const Json* entry = table_entry(visual_type)) return RoleMapRef(shared_table(), entry);
  if (!report_path) return empty_role_map();
  RoleMapRef custom = get_custom_visual_roles(*report_path, visual_type);
  if (custom && !custom->empty()) return custom;
  return empty_role_map();
}

bool has_declared_role_contract(std::string_view visual_type, const ReportFolder& report_path) {
  if (table_entry(visual_type) != nullptr) return true;
  if (!report_path) return false;
  RoleMapRef custom = get_custom_visual_roles(*report_path, visual_type);
  return custom && !custom->empty();
}

std::string normalize_role_name(std::string_view role, std::optional<std::string_view> visual_type) {
  if (!visual_type || visual_type->empty()) return std::string(role);
  const Json* entry = table_entry(*visual_type);
  if (entry == nullptr) return std::string(role);
  return match_canonical_role_name(role, *entry);
}

std::pair<bool, std::string> validate_role(std::string_view visual_type, std::string_view role,
                                           const ReportFolder& report_path) {
  const RoleMapRef roles = get_data_roles(visual_type, report_path);
  const std::string type(visual_type);
  if (roles->empty()) {
    if (table_entry(visual_type) != nullptr) return {false, "Visual '" + type + "' does not accept data roles"};
    std::string message = "Data roles for '" + type + "' not found";
    if (!report_path) message += " (for custom visuals, provide report_path)";
    return {false, message};
  }
  std::string name = match_canonical_role_name(role, *roles);
  if (find(*roles, name) != nullptr) return {true, std::move(name)};
  std::vector<std::string> available;
  for (const auto& [key, record] : roles->items()) available.push_back(key);
  return {false, "Role '" + std::string(role) + "' not valid for " + type + ". Available: " + join(available, ", ")};
}

RoleMapRef get_role_definition(std::string_view visual_type, std::string_view role, const ReportFolder& report_path) {
  const RoleMapRef roles = get_data_roles(visual_type, report_path);
  const Json* record = find(*roles, match_canonical_role_name(role, *roles));
  if (record == nullptr) return nullptr;
  return RoleMapRef(roles, record);
}

bool is_render_role_missing(std::string_view role_name, const Json& role_def, const Json& query_state) {
  if (find(query_state, role_name) != nullptr) return false;
  const Json* waivers = find(role_def, "render_optional_when_bound");
  if (waivers != nullptr && waivers->is_array()) {
    for (const Json& waiver : *waivers) {
      if (!waiver.is_string()) continue;
      const Json* state = find(query_state, waiver.get_ref<const std::string&>());
      if (state == nullptr || !state->is_object()) continue;
      const Json* projections = find(*state, "projections");
      if (projections != nullptr && py_truthy(*projections)) return false;
    }
  }
  return true;
}

std::vector<std::string> get_required_roles_for_type(std::string_view visual_type, const ReportFolder& report_path) {
  std::vector<std::string> required;
  const RoleMapRef roles = get_data_roles(visual_type, report_path);
  for (const auto& [name, record] : roles->items())
    if (record_flag(record, "required")) required.push_back(name);
  return required;
}

std::pair<bool, std::string> check_field_type_compatible(std::string_view visual_type, std::string_view role,
                                                         std::string_view field_type,
                                                         const ReportFolder& report_path) {
  const RoleMapRef definition = get_role_definition(visual_type, role, report_path);
  if (!definition) return {false, "Role '" + std::string(role) + "' not found for " + std::string(visual_type)};
  const Json* listed = find(*definition, "types");
  const Json allowed = listed == nullptr ? Json::array({"Column", "Measure"})
                       : listed->is_array() ? *listed
                                            : Json::array();
  const auto accepts = [&](std::string_view type) {
    for (const Json& item : allowed)
      if (item.is_string() && item.get_ref<const std::string&>() == type) return true;
    return false;
  };
  if (accepts(field_type) || (field_type == "Hierarchy" && accepts("Column"))) return {true, "OK"};
  return {false, "Role '" + std::string(role) + "' accepts " + list_text(allowed) + ", not '" + std::string(field_type) + "'"};
}

}  // namespace ravok_object_model::core
