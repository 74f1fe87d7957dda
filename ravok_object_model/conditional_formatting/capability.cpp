#include "ravok_object_model/conditional_formatting/capability.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/conditional_formatting/target_key.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::conditional_formatting::capability {

namespace {

using F = CfFlavor;

using detail::target_key;

std::vector<VerifiedRow> build_verified_rows() {
  std::vector<VerifiedRow> rows = {
      {"lineChart", "lineStyles", "strokeColor", F::color},
      {"lineChart", "markers", "borderColor", F::color},
      {"lineChart", "dataPoint", "fill", F::color},
      {"lineChart", "labels", "dynamicLabelTitle", F::text},
      {"lineChart", "labels", "dynamicLabelDetail", F::text},
      {"lineChart", "labels", "dynamicLabelValue", F::text},
      {"lineChart", "labels", "color", F::color},
      {"lineChart", "title", "text", F::text},
      {"lineChart", "title", "fontColor", F::color},
      {"lineChart", "subTitle", "text", F::text},
      {"lineChart", "subTitle", "fontColor", F::color},
      {"lineChart", "divider", "color", F::color},
      {"areaChart", "lineStyles", "strokeColor", F::color},
      {"areaChart", "markers", "borderColor", F::color},
      {"areaChart", "dataPoint", "fill", F::color},
      {"advancedSlicerVisual", "value", "fontColor", F::color},
      {"advancedSlicerVisual", "label", "fontColor", F::color},
      {"advancedSlicerVisual", "fillCustom", "fillColor", F::color},
      {"advancedSlicerVisual", "accentBar", "color", F::color},
      {"listSlicer", "value", "fontColor", F::color},
      {"listSlicer", "accentBar", "color", F::color},
      {"listSlicer", "fillCustom", "fillColor", F::color},
      {"tableEx", "values", "fontColor", F::color},
      {"tableEx", "values", "backColor", F::color},
      {"tableEx", "values", "icon", F::icons},
      {"tableEx", "columnFormatting", "dataBars", F::data_bars},
      {"tableEx", "title", "text", F::text},
      {"pivotTable", "values", "fontColor", F::color},
      {"pivotTable", "values", "backColor", F::color},
      {"pivotTable", "values", "icon", F::icons},
      {"pivotTable", "columnFormatting", "dataBars", F::data_bars},
      {"cardVisual", "value", "fontColor", F::color},
      {"cardVisual", "fillCustom", "fillColor", F::color},
      {"cardVisual", "referenceLabelDetail", "detailFontColor", F::color},
      {"cardVisual", "referenceLabelDetail", "detailBackgroundColor", F::color},
      {"cardVisual", "image", "imageUrl", F::text},
      {"card", "labels", "color", F::color},
      {"card", "categoryLabels", "color", F::color},
      {"barChart", "dataPoint", "fill", F::color},
      {"barChart", "labels", "color", F::color},
      {"barChart", "labels", "dynamicLabelDetail", F::text},
      {"barChart", "labels", "dynamicLabelValue", F::text},
      {"barChart", "valueAxis", "titleColor", F::color},
      {"barChart", "y1AxisReferenceLine", "value", F::numeric},
      {"columnChart", "dataPoint", "fill", F::color},
      {"columnChart", "y1AxisReferenceLine", "value", F::numeric},
      {"columnChart", "valueAxis", "start", F::numeric},
      {"columnChart", "valueAxis", "end", F::numeric},
      {"clusteredBarChart", "dataPoint", "fill", F::color},
      {"clusteredBarChart", "valueAxis", "start", F::numeric},
      {"clusteredBarChart", "valueAxis", "end", F::numeric},
      {"lineStackedColumnComboChart", "dataPoint", "fill", F::color},
      {"lineStackedColumnComboChart", "valueAxis", "secEnd", F::numeric},
      {"stackedAreaChart", "dataPoint", "fill", F::color},
      {"stackedAreaChart", "labels", "color", F::color},
      {"stackedAreaChart", "xAxisReferenceLine", "value", F::numeric},
      {"kpi", "status", "neutralColor", F::color},
      {"kpi", "indicator", "fontColor", F::color},
      {"multiRowCard", "card", "barColor", F::color},
  };
  for (std::string_view visual_type :
       {"clusteredColumnChart", "scatterChart", "pieChart", "donutChart", "treemap", "funnel", "ribbonChart",
        "lineClusteredColumnComboChart", "hundredPercentStackedBarChart", "hundredPercentStackedColumnChart",
        "hundredPercentStackedAreaChart", "map", "azureMap"}) {
    rows.push_back({visual_type, "dataPoint", "fill", F::color});
  }
  return rows;
}

const std::unordered_map<std::string, CfFlavor>& verified_flavors() {
  static const std::unordered_map<std::string, CfFlavor> table = [] {
    std::unordered_map<std::string, CfFlavor> t;
    for (const auto& row : _verified_rows()) t.emplace(target_key(row.visual_type, row.container, row.prop), row.flavor);
    return t;
  }();
  return table;
}

using KeySet = std::unordered_set<std::string>;

const KeySet& observed_inert() {
  static const KeySet set = {
      target_key("lineChart", "lineStyles", "markerColor"),  target_key("tableEx", "total", "fontColor"),
      target_key("lineChart", "lineStyles", "areaColor"),    target_key("pivotTable", "values", "fontFamily"),
      target_key("lineChart", "lineStyles", "markerSize"),   target_key("gauge", "dataPoint", "fill"),
      target_key("tableEx", "columnHeaders", "fontColor"),   target_key("stackedAreaChart", "lineStyles", "markerSize"),
      target_key("areaChart", "lineStyles", "markerSize"),   target_key("pivotTable", "values", "fontSize"),
      target_key("pivotTable", "values", "bold"),
  };
  return set;
}

// container -> properties, flattened into "container\x1fproperty" keys.
KeySet pair_set(std::initializer_list<std::pair<std::string_view, std::initializer_list<std::string_view>>> rows) {
  KeySet set;
  for (const auto& [container, props] : rows) {
    for (std::string_view prop : props) set.insert(target_key(container, prop));
  }
  return set;
}

const KeySet& colour_targets() {
  static const KeySet set = pair_set({
      {"accentBar", {"color"}},
      {"background", {"color", "fillColor"}},
      {"border", {"color"}},
      {"calloutValue", {"color"}},
      {"card", {"barColor", "cardBackground", "outlineColor"}},
      {"categoryAxis", {"color", "gridlineColor", "labelColor", "titleColor"}},
      {"categoryLabels", {"backgroundColor", "categoryLabelFontColor", "color"}},
      {"dataPoint", {"borderColor", "defaultColor", "fill", "fillRule"}},
      {"divider", {"color", "dividerColor"}},
      {"dropShadow", {"color"}},
      {"error", {"barBorderColor", "barColor", "labelBackgroundColor", "labelColor", "shadeColor"}},
      {"fill", {"fillColor"}},
      {"fillCustom", {"fillColor"}},
      {"general", {"outlineColor"}},
      {"glow", {"color"}},
      {"goals", {"backgroundColor", "distanceFontColor", "foregroundColor", "goalFontColor"}},
      {"icon", {"lineColor"}},
      {"indicator", {"fontColor"}},
      {"label", {"fontColor"}},
      {"labels", {"color"}},
      {"lastDate", {"lastDateFontColor"}},
      {"lineStyles", {"areaColor", "markerColor", "strokeColor"}},
      {"markers", {"borderColor"}},
      {"outline", {"lineColor"}},
      {"referenceLabelDetail", {"detailBackgroundColor", "detailFontColor"}},
      {"referenceLine", {"dataLabelColor", "lineColor", "shadeColor"}},
      {"shadow", {"color"}},
      {"status", {"badColor", "goodColor", "neutralColor"}},
      {"subTitle", {"fontColor"}},
      {"target", {"color"}},
      {"text", {"color", "fontColor"}},
      {"title", {"background", "fontColor"}},
      {"value", {"fontColor"}},
      {"valueAxis", {"gridlineColor", "labelColor", "secLabelColor", "secTitleColor", "titleColor"}},
      {"values",
       {"backColor", "backColorPrimary", "backColorSecondary", "fontColor", "fontColorPrimary",
        "fontColorSecondary", "outlineColor"}},
      {"visualHeader", {"background", "border", "foreground"}},
      {"visualHeaderTooltip", {"background", "titleFontColor"}},
      {"visualTooltip", {"actionFontColor", "background", "titleFontColor", "valueFontColor"}},
      {"xAxisReferenceLine", {"dataLabelColor", "lineColor", "shadeColor"}},
      {"y1AxisReferenceLine", {"dataLabelColor", "lineColor", "shadeColor"}},
  });
  return set;
}

const KeySet& text_targets() {
  static const KeySet set = pair_set({
      {"categoryAxis", {"titleText"}},
      {"goals", {"goalText"}},
      {"label", {"text"}},
      {"labels", {"dynamicLabelDetail", "dynamicLabelTitle", "dynamicLabelValue"}},
      {"referenceLine", {"displayName"}},
      {"subTitle", {"text"}},
      {"text", {"text"}},
      {"title", {"text"}},
      {"value", {"text"}},
      {"valueAxis", {"secTitleText", "titleText"}},
      {"values", {"webURL"}},
      {"visualHeaderTooltip", {"text"}},
      {"visualTooltip", {"sentenceTemplate"}},
      {"xAxisReferenceLine", {"displayName"}},
      {"y1AxisReferenceLine", {"displayName"}},
      {"y2AxisReferenceLine", {"displayName"}},
  });
  return set;
}

const KeySet& numeric_targets() {
  static const KeySet set = pair_set({
      {"categoryAxis", {"end", "start"}},
      {"error", {"barBorderSize", "barWidth", "markerSize"}},
      {"markers", {"transparency"}},
      {"referenceLine", {"value"}},
      {"valueAxis", {"end", "secEnd", "secStart", "start"}},
      {"xAxisReferenceLine", {"value"}},
      {"y1AxisReferenceLine", {"value"}},
      {"y2AxisReferenceLine", {"value"}},
  });
  return set;
}

const KeySet& semantic_field_slots() {
  static const KeySet set = [] {
    KeySet s = {
        target_key("advancedSlicerVisual", "label", "field"),     target_key("textbox", "values", "expr"),
        target_key("advancedSlicerVisual", "image", "image"),     target_key("listSlicer", "general", "filter"),
        target_key("cardVisual", "referenceLabelDetail", "detailValue"), target_key("cardVisual", "referenceLabel", "value"),
    };
    for (std::string_view chart :
         {"barChart", "clusteredBarChart", "clusteredColumnChart", "columnChart", "hundredPercentStackedBarChart",
          "hundredPercentStackedColumnChart", "stackedBarChart", "stackedColumnChart", "lineChart",
          "lineClusteredColumnComboChart", "lineStackedColumnComboChart"}) {
      s.insert(target_key(chart, "error", "errorRange"));
    }
    return s;
  }();
  return set;
}

const std::unordered_map<std::string, std::vector<std::string>>& companion_table() {
  static const std::unordered_map<std::string, std::vector<std::string>> table = {
      {target_key("cardVisual", "image", "imageUrl"), {"show", "imageType"}},
  };
  return table;
}

bool in(const std::optional<std::string>& declared, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), std::string_view(*declared)) != types.end();
}

}  // namespace

std::string_view to_string(CfFlavor flavor) noexcept {
  switch (flavor) {
    case F::color: return "color";
    case F::numeric: return "numeric";
    case F::text: return "text";
    case F::icons: return "icons";
    case F::data_bars: return "data_bars";
  }
  return "";
}

std::optional<CfFlavor> cf_flavor_from_string(std::string_view text) noexcept {
  for (CfFlavor f : {F::color, F::numeric, F::text, F::icons, F::data_bars}) {
    if (to_string(f) == text) return f;
  }
  return std::nullopt;
}

const std::vector<VerifiedRow>& _verified_rows() {
  static const std::vector<VerifiedRow> rows = build_verified_rows();
  return rows;
}

std::optional<std::string> _declared_type(std::string_view visual_type, std::string_view container,
                                          std::string_view prop) {
  namespace catalog = core::core_visual_catalog;
  std::optional<std::string> declared = catalog::get_object_property_type(visual_type, container, prop);
  if ((!declared || declared->empty()) && catalog::has_vco(container)) {
    declared = catalog::get_vco_property_type(container, prop);
  }
  return declared;
}

std::optional<CfFlavor> _schema_flavor(std::string_view visual_type, std::string_view container,
                                       std::string_view prop) {
  if (observed_inert().contains(target_key(visual_type, container, prop))) return std::nullopt;
  if (!selectors::has_rule_for(visual_type, container, prop)) return std::nullopt;
  const std::optional<std::string> declared = _declared_type(visual_type, container, prop);
  if (!declared || declared->empty()) return std::nullopt;
  const std::string pair = target_key(container, prop);
  if (colour_targets().contains(pair) && in(declared, {"fill", "fillRule"})) return F::color;
  if (text_targets().contains(pair) && in(declared, {"text", "misc", "variant"})) return F::text;
  if (numeric_targets().contains(pair) && in(declared, {"numeric", "integer", "variant"})) return F::numeric;
  return std::nullopt;
}

std::optional<CfFlavor> flavor(std::string_view visual_type, std::string_view container, std::string_view prop) {
  const auto& verified = verified_flavors();
  if (auto it = verified.find(target_key(visual_type, container, prop)); it != verified.end()) return it->second;
  return _schema_flavor(visual_type, container, prop);
}

bool supports(std::string_view visual_type, std::string_view container, std::string_view prop) {
  return flavor(visual_type, container, prop).has_value();
}

bool is_observed(std::string_view visual_type, std::string_view container, std::string_view prop) {
  return verified_flavors().contains(target_key(visual_type, container, prop));
}

bool is_structured(std::string_view visual_type, std::string_view container, std::string_view prop) {
  const auto found = flavor(visual_type, container, prop);
  return found && std::find(STRUCTURED_FLAVORS.begin(), STRUCTURED_FLAVORS.end(), *found) != STRUCTURED_FLAVORS.end();
}

bool is_semantic_field_slot(std::string_view visual_type, std::string_view container, std::string_view prop) {
  return semantic_field_slots().contains(target_key(visual_type, container, prop));
}

std::optional<std::string> scalar_storage_flavor(std::string_view visual_type, std::string_view container,
                                                 std::string_view prop) {
  const core::SchemaRef schema = core::SchemaLoader::get_container_schema(visual_type, container);
  if (!schema || !schema->is_object()) return std::nullopt;
  const Json* spec = core::find_path(*schema, {"items", "properties", prop});
  if (spec == nullptr || !spec->is_object()) return std::nullopt;
  if (const Json* enums = core::find(*spec, "enum_values"); enums != nullptr && core::py_truthy(*enums)) {
    return std::nullopt;
  }
  const Json* type = core::find(*spec, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  if (*type == "number") return "numeric";
  if (*type == "string") return "text";
  return std::nullopt;
}

std::optional<std::string> default_container_for_flavor(std::string_view visual_type, std::string_view wanted) {
  std::optional<std::string> best;
  for (const auto& row : _verified_rows()) {
    if (row.visual_type != visual_type || to_string(row.flavor) != wanted) continue;
    if (!best || row.container < *best) best = std::string(row.container);
  }
  return best;
}

std::vector<std::string> properties(std::string_view visual_type, std::string_view container) {
  std::vector<std::string> found;
  for (const auto& row : _verified_rows()) {
    if (row.visual_type == visual_type && row.container == container) found.emplace_back(row.prop);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::set<std::string> companion_properties(std::string_view visual_type, std::string_view container,
                                           const std::vector<std::string>& retained) {
  std::set<std::string> companions;
  const auto& table = companion_table();
  for (const auto& name : retained) {
    if (auto it = table.find(target_key(visual_type, container, name)); it != table.end()) {
      companions.insert(it->second.begin(), it->second.end());
    }
  }
  return companions;
}

CapabilityTableSizes _table_sizes() {
  return {observed_inert().size(), colour_targets().size(), text_targets().size(), numeric_targets().size(),
          semantic_field_slots().size()};
}

}  // namespace ravok_object_model::conditional_formatting::capability
