#include "ravok_object_model/core/catalog/visual_types.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/difflib.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

// ---- categories ------------------------------------------------------------------

namespace {

constexpr std::string_view kCategoryValues[] = {"chart", "card", "map", "slicer", "table", "custom", "container", "media"};

}  // namespace

std::string_view value(VisualCategory category) noexcept {
  return kCategoryValues[static_cast<std::size_t>(category)];
}

std::optional<VisualCategory> visual_category_from_value(std::string_view text) noexcept {
  for (std::size_t i = 0; i < std::size(kCategoryValues); ++i) {
    if (kCategoryValues[i] == text) return static_cast<VisualCategory>(i);
  }
  return std::nullopt;
}

void to_json(Json& json, VisualCategory category) { json = std::string(value(category)); }

// ---- registry ----------------------------------------------------------------------

namespace {

constexpr std::string_view kLineChartAliases[] = {"line"};
constexpr std::string_view kLineClusteredColumnComboChartAliases[] = {"linecolumn", "combo"};
constexpr std::string_view kLineStackedColumnComboChartAliases[] = {"linestackedcolumn"};
constexpr std::string_view kClusteredBarChartAliases[] = {"bar", "clusteredbar"};
constexpr std::string_view kClusteredColumnChartAliases[] = {"column", "clusteredcolumn"};
constexpr std::string_view kHundredPercentStackedBarChartAliases[] = {"100stackedbar", "percentstackedbar"};
constexpr std::string_view kHundredPercentStackedColumnChartAliases[] = {"100stackedcolumn", "percentstackedcolumn"};
constexpr std::string_view kAreaChartAliases[] = {"area"};
constexpr std::string_view kStackedAreaChartAliases[] = {"stackedarea"};
constexpr std::string_view kPieChartAliases[] = {"pie"};
constexpr std::string_view kDonutChartAliases[] = {"donut"};
constexpr std::string_view kScatterChartAliases[] = {"scatter"};
constexpr std::string_view kWaterfallChartAliases[] = {"waterfall"};
constexpr std::string_view kFunnelAliases[] = {"funnelChart"};
constexpr std::string_view kRibbonChartAliases[] = {"ribbon"};
constexpr std::string_view kGaugeAliases[] = {"gaugeChart"};
constexpr std::string_view kMultiRowCardAliases[] = {"multirow"};
constexpr std::string_view kTableExAliases[] = {"table"};
constexpr std::string_view kPivotTableAliases[] = {"matrix"};
constexpr std::string_view kFilledMapAliases[] = {"choropleth"};
constexpr std::string_view kShapeMapAliases[] = {"shapemap"};
constexpr std::string_view kChicletSlicerAliases[] = {"chiclet"};
constexpr std::string_view kHierarchySlicerAliases[] = {"hierarchy"};
constexpr std::string_view kActionButtonAliases[] = {"button"};
constexpr std::string_view kTextboxAliases[] = {"text"};
constexpr std::string_view kScriptVisualAliases[] = {"R", "rscript", "r"};
constexpr std::string_view kPythonVisualAliases[] = {"python", "pyscript"};
constexpr std::string_view kBarChartAliases[] = {"stackedbar", "stackedBarChart", "Stacked Bar Chart"};
constexpr std::string_view kColumnChartAliases[] = {"stackedcolumn", "stackedColumnChart", "Stacked Column Chart"};
constexpr std::string_view kDecompositionTreeVisualAliases[] = {"decomptree"};
constexpr std::string_view kKeyDriversVisualAliases[] = {"keyinfluencers"};
constexpr std::string_view kAdvancedSlicerVisualAliases[] = {"advancedslicer"};
constexpr std::string_view kBookmarkNavigatorAliases[] = {"bookmarks"};
constexpr std::string_view kPageNavigatorAliases[] = {"pagenav"};
constexpr std::string_view kAiNarrativesAliases[] = {"smartnarrative"};
constexpr std::string_view kQnaVisualAliases[] = {"qna", "qa"};
constexpr std::string_view kRdlVisualAliases[] = {"paginated", "rdl"};
}  // namespace

constexpr std::array<VisualType, 51> VISUAL_TYPES_REGISTRY = {{
    {"lineChart", "Line Chart", VisualCategory::CHART, 400, 300, nullptr, kLineChartAliases},
    {"lineClusteredColumnComboChart", "Line & Clustered Column Chart", VisualCategory::CHART, 400, 300, nullptr, kLineClusteredColumnComboChartAliases},
    {"lineStackedColumnComboChart", "Line & Stacked Column Chart", VisualCategory::CHART, 400, 300, nullptr, kLineStackedColumnComboChartAliases},
    {"clusteredBarChart", "Clustered Bar Chart", VisualCategory::CHART, 400, 300, nullptr, kClusteredBarChartAliases},
    {"clusteredColumnChart", "Clustered Column Chart", VisualCategory::CHART, 400, 300, nullptr, kClusteredColumnChartAliases},
    {"hundredPercentStackedBarChart", "100% Stacked Bar Chart", VisualCategory::CHART, 400, 300, nullptr, kHundredPercentStackedBarChartAliases},
    {"hundredPercentStackedColumnChart", "100% Stacked Column Chart", VisualCategory::CHART, 400, 300, nullptr, kHundredPercentStackedColumnChartAliases},
    {"areaChart", "Area Chart", VisualCategory::CHART, 400, 300, nullptr, kAreaChartAliases},
    {"stackedAreaChart", "Stacked Area Chart", VisualCategory::CHART, 400, 300, nullptr, kStackedAreaChartAliases},
    {"pieChart", "Pie Chart", VisualCategory::CHART, 300, 300, nullptr, kPieChartAliases},
    {"donutChart", "Donut Chart", VisualCategory::CHART, 300, 300, nullptr, kDonutChartAliases},
    {"scatterChart", "Scatter Chart", VisualCategory::CHART, 400, 300, nullptr, kScatterChartAliases},
    {"waterfallChart", "Waterfall Chart", VisualCategory::CHART, 400, 300, nullptr, kWaterfallChartAliases},
    {"funnel", "Funnel Chart", VisualCategory::CHART, 300, 400, nullptr, kFunnelAliases},
    {"ribbonChart", "Ribbon Chart", VisualCategory::CHART, 400, 300, nullptr, kRibbonChartAliases},
    {"gauge", "Gauge Chart", VisualCategory::CHART, 300, 300, nullptr, kGaugeAliases},
    {"treemap", "Treemap", VisualCategory::CHART, 400, 300, nullptr, {}},
    {"card", "Card", VisualCategory::CARD, 280, 140, nullptr, {}},
    {"multiRowCard", "Multi-row Card", VisualCategory::CARD, 300, 200, nullptr, kMultiRowCardAliases},
    {"kpi", "KPI", VisualCategory::CARD, 290, 200, nullptr, {}},
    {"tableEx", "Table", VisualCategory::TABLE, 400, 300, nullptr, kTableExAliases},
    {"pivotTable", "Matrix", VisualCategory::TABLE, 400, 300, nullptr, kPivotTableAliases},
    {"slicer", "Slicer", VisualCategory::SLICER, 200, 300, nullptr, {}},
    {"map", "Map", VisualCategory::MAP, 400, 400, nullptr, {}},
    {"filledMap", "Filled Map", VisualCategory::MAP, 400, 400, nullptr, kFilledMapAliases},
    {"shapeMap", "Shape Map", VisualCategory::MAP, 400, 400, nullptr, kShapeMapAliases},
    {"azureMap", "Azure Map", VisualCategory::MAP, 400, 400, nullptr, {}},
    {"chicletSlicer", "Chiclet Slicer", VisualCategory::CUSTOM, 300, 200, nullptr, kChicletSlicerAliases},
    {"timeline", "Timeline Slicer", VisualCategory::CUSTOM, 600, 100, nullptr, {}},
    {"hierarchySlicer", "Hierarchy Slicer", VisualCategory::CUSTOM, 250, 400, nullptr, kHierarchySlicerAliases},
    {"actionButton", "Button", VisualCategory::CONTAINER, 150, 50, nullptr, kActionButtonAliases},
    {"shape", "Shape", VisualCategory::CONTAINER, 200, 200, nullptr, {}},
    {"textbox", "Text Box", VisualCategory::MEDIA, 300, 100, nullptr, kTextboxAliases},
    {"image", "Image", VisualCategory::MEDIA, 300, 200, nullptr, {}},
    {"scriptVisual", "R Script Visual", VisualCategory::CUSTOM, 400, 300, nullptr, kScriptVisualAliases},
    {"pythonVisual", "Python Script Visual", VisualCategory::CUSTOM, 400, 300, nullptr, kPythonVisualAliases},
    {"barChart", "Bar Chart", VisualCategory::CHART, 400, 300, nullptr, kBarChartAliases},
    {"columnChart", "Column Chart", VisualCategory::CHART, 400, 300, nullptr, kColumnChartAliases},
    {"hundredPercentStackedAreaChart", "100% Stacked Area Chart", VisualCategory::CHART, 400, 300, nullptr, {}},
    {"decompositionTreeVisual", "Decomposition Tree", VisualCategory::CHART, 400, 400, nullptr, kDecompositionTreeVisualAliases},
    {"keyDriversVisual", "Key Influencers", VisualCategory::CHART, 500, 400, nullptr, kKeyDriversVisualAliases},
    {"cardVisual", "New Card", VisualCategory::CARD, 290, 140, nullptr, {}},
    {"scorecard", "Scorecard", VisualCategory::CARD, 300, 200, nullptr, {}},
    {"advancedSlicerVisual", "Advanced Slicer", VisualCategory::SLICER, 250, 200, nullptr, kAdvancedSlicerVisualAliases},
    {"listSlicer", "List Slicer", VisualCategory::SLICER, 200, 250, nullptr, {}},
    {"textSlicer", "Text Slicer", VisualCategory::SLICER, 200, 150, nullptr, {}},
    {"bookmarkNavigator", "Bookmark Navigator", VisualCategory::CONTAINER, 300, 100, nullptr, kBookmarkNavigatorAliases},
    {"pageNavigator", "Page Navigator", VisualCategory::CONTAINER, 300, 100, nullptr, kPageNavigatorAliases},
    {"aiNarratives", "AI Narratives", VisualCategory::CUSTOM, 400, 300, nullptr, kAiNarrativesAliases},
    {"qnaVisual", "Q&A Visual", VisualCategory::CUSTOM, 400, 200, nullptr, kQnaVisualAliases},
    {"rdlVisual", "Paginated Report", VisualCategory::CUSTOM, 600, 400, nullptr, kRdlVisualAliases},
}};

namespace {

struct RegistryIndexes {
  std::unordered_map<std::string_view, const VisualType*> by_id;
  std::unordered_map<std::string, const VisualType*> by_alias;
};

const RegistryIndexes& indexes() {
  static const RegistryIndexes built = [] {
    RegistryIndexes idx;
    for (const VisualType& row : VISUAL_TYPES_REGISTRY) idx.by_id[row.id] = &row;
    // Later rows replace earlier ones on a shared key; ids enter only where
    // they coincide with a lower-cased name.
    for (const VisualType& row : VISUAL_TYPES_REGISTRY) {
      idx.by_alias[to_lower(row.displayName)] = &row;
      for (std::string_view alias : row.aliases) idx.by_alias[to_lower(alias)] = &row;
    }
    return idx;
  }();
  return built;
}

}  // namespace

const VisualType* get_visual_type(std::string_view type_or_alias) {
  const RegistryIndexes& idx = indexes();
  if (auto it = idx.by_id.find(type_or_alias); it != idx.by_id.end()) return it->second;
  if (auto it = idx.by_alias.find(to_lower(type_or_alias)); it != idx.by_alias.end()) return it->second;
  return nullptr;
}

std::vector<const VisualType*> list_visual_types(std::optional<VisualCategory> category) {
  std::vector<const VisualType*> out;
  for (const VisualType& row : VISUAL_TYPES_REGISTRY) {
    if (!category || row.category == *category) out.push_back(&row);
  }
  return out;
}

std::vector<const VisualType*> list_visual_types(std::string_view category) {
  std::vector<const VisualType*> out;
  for (const VisualType& row : VISUAL_TYPES_REGISTRY) {
    if (row.category == category) out.push_back(&row);
  }
  return out;
}

std::vector<const VisualType*> suggest_visual_types(std::string_view partial, std::int64_t limit) {
  std::vector<const VisualType*> out;
  if (limit <= 0) return out;
  const std::string needle = to_lower(partial);
  auto contains = [&needle](std::string_view name) { return to_lower(name).find(needle) != std::string::npos; };
  for (const VisualType& row : VISUAL_TYPES_REGISTRY) {
    bool match = contains(row.id) || contains(row.displayName) ||
                 std::any_of(row.aliases.begin(), row.aliases.end(), contains);
    if (!match) continue;
    out.push_back(&row);
    if (static_cast<std::int64_t>(out.size()) == limit) break;
  }
  return out;
}

// ---- size guidance ---------------------------------------------------------------------

Json VisualSize::to_json() const {
  Json out = Json::object();
  out["width"] = width;
  out["height"] = height;
  return out;
}

Json VisualSizeGuidance::to_json() const {
  Json out = Json::object();
  out["visual_type"] = visual_type;
  out["default_width"] = default_width;
  out["default_height"] = default_height;
  out["recommended_min_width"] = recommended_min_width;
  out["recommended_min_height"] = recommended_min_height;
  out["source"] = source;
  return out;
}

namespace {

using GuidanceTable = std::unordered_map<std::string, VisualSizeGuidance>;

std::optional<GuidanceTable>& guidance_cache() {
  static std::optional<GuidanceTable> cache;
  return cache;
}

constexpr std::string_view kGuidanceRequiredKeys[] = {
    "default_height", "default_width", "recommended_min_height", "recommended_min_width", "source", "visual_type"};

bool positive_integer(const Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    // Beyond 64-bit signed range there is no size to hand out.
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return out > 0;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return out > 0;
  }
  return false;
}

GuidanceTable load_guidance_file() {
  const std::filesystem::path path = data_dir() / "core" / "visual_size_guidance.json";
  Json data;
  try {
    data = read_json_file(path);
  } catch (const OSError&) {
    RuntimeError error("Unable to load visual size guidance catalog");
    error.set_cause(std::current_exception());
    throw error;
  }
  if (!data.is_array()) throw RuntimeError("Invalid visual size guidance catalog: expected a list");
  GuidanceTable table;
  std::size_t number = 0;
  for (const Json& element : data) {
    ++number;
    const std::string prefix = "Invalid visual size guidance catalog entry #" + std::to_string(number);
    if (!element.is_object()) throw RuntimeError(prefix + ": expected an object");
    std::vector<std::string> missing;
    for (std::string_view key : kGuidanceRequiredKeys) {
      if (find(element, key) == nullptr) missing.emplace_back(key);
    }
    if (!missing.empty()) throw RuntimeError(prefix + ": missing " + join(missing, ", "));
    const Json& visual_type = *find(element, "visual_type");
    if (!visual_type.is_string() || visual_type.get_ref<const std::string&>().empty()) {
      throw RuntimeError(prefix + ": bad visual_type");
    }
    const Json& source = *find(element, "source");
    if (!source.is_string() || source.get_ref<const std::string&>().empty()) {
      throw RuntimeError(prefix + ": bad source");
    }
    VisualSizeGuidance entry;
    entry.visual_type = visual_type.get<std::string>();
    entry.source = source.get<std::string>();
    if (!positive_integer(*find(element, "default_width"), entry.default_width) ||
        !positive_integer(*find(element, "default_height"), entry.default_height) ||
        !positive_integer(*find(element, "recommended_min_width"), entry.recommended_min_width) ||
        !positive_integer(*find(element, "recommended_min_height"), entry.recommended_min_height)) {
      throw RuntimeError(prefix + ": dimensions must be positive integers");
    }
    table.insert_or_assign(entry.visual_type, std::move(entry));
  }
  return table;
}

const GuidanceTable& load_visual_size_guidance() {
  std::optional<GuidanceTable>& cache = guidance_cache();
  if (!cache) cache = load_guidance_file();
  return *cache;
}

}  // namespace

void _reset_visual_size_guidance_cache() { guidance_cache().reset(); }

std::optional<VisualSizeGuidance> get_visual_size_guidance(std::string_view type_or_alias) {
  const VisualType* row = get_visual_type(type_or_alias);
  const std::string key(row != nullptr ? row->id : type_or_alias);
  const GuidanceTable& table = load_visual_size_guidance();
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

VisualSize get_visual_defaults(std::string_view type_or_alias) {
  if (auto entry = get_visual_size_guidance(type_or_alias)) return {entry->default_width, entry->default_height};
  if (const VisualType* row = get_visual_type(type_or_alias)) return {row->default_width, row->default_height};
  return {200, 150};
}

std::optional<VisualSize> get_visual_recommended_min_size(std::string_view type_or_alias) {
  if (auto entry = get_visual_size_guidance(type_or_alias)) {
    return VisualSize{entry->recommended_min_width, entry->recommended_min_height};
  }
  return std::nullopt;
}

// ---- validity and buildability ------------------------------------------------------------

namespace {

using IdSet = std::set<std::string, std::less<>>;

std::shared_ptr<const IdSet>& validity_union() {
  static std::shared_ptr<const IdSet> ids;
  return ids;
}

std::function<std::vector<std::string>()>& catalog_lister() {
  static std::function<std::vector<std::string>()> lister = [] { return core_visual_catalog::list_visual_types(); };
  return lister;
}

std::shared_ptr<const IdSet> build_valid_visual_type_ids() {
  auto ids = std::make_shared<IdSet>();
  for (const VisualType& row : VISUAL_TYPES_REGISTRY) ids->emplace(row.id);
  if (const auto& lister = catalog_lister()) {
    for (const std::string& id : lister()) {
      // An id the registry knows as an alias enters under its canonical id,
      // so an alias can never be written to disk as a type.
      if (const VisualType* row = get_visual_type(id)) ids->emplace(row->id);
      else ids->insert(id);
    }
  }
  return ids;
}

}  // namespace

void set_catalog_visual_type_lister(std::function<std::vector<std::string>()> lister) {
  catalog_lister() = std::move(lister);
}

std::shared_ptr<const std::set<std::string, std::less<>>> valid_visual_type_ids() {
  std::shared_ptr<const IdSet>& ids = validity_union();
  if (!ids) ids = build_valid_visual_type_ids();
  return ids;
}

void clear_validity_cache() { validity_union().reset(); }

std::optional<std::string> resolve_visual_type_id(std::string_view type_or_alias) {
  if (const VisualType* row = get_visual_type(type_or_alias)) return std::string(row->id);
  auto ids = valid_visual_type_ids();
  if (ids->find(type_or_alias) != ids->end()) return std::string(type_or_alias);
  return std::nullopt;
}

bool is_valid_visual_type(std::string_view type_or_alias, const VisualTypeValidityOptions& options) {
  if (resolve_visual_type_id(type_or_alias)) return true;
  return options.extra && !options.extra->empty() && options.extra->find(type_or_alias) != options.extra->end();
}

bool is_buildable_visual_type(std::string_view type_or_alias) { return get_visual_type(type_or_alias) != nullptr; }

std::vector<std::string> _suggest_union_type_ids(std::string_view partial, int limit) {
  auto ids = valid_visual_type_ids();
  const std::vector<std::string> candidates(ids->begin(), ids->end());  // ascending code-point order
  std::vector<std::string> close = get_close_matches(partial, candidates, limit, 0.6);
  if (!close.empty()) return close;
  const std::string needle = to_lower(partial);
  std::vector<std::string> out;
  for (const std::string& id : candidates) {
    if (static_cast<int>(out.size()) == limit) break;
    if (to_lower(id).find(needle) != std::string::npos) out.push_back(id);
  }
  return out;
}

std::optional<std::string> buildable_visual_type_error(std::string_view type_or_alias) {
  if (is_buildable_visual_type(type_or_alias)) return std::nullopt;
  const std::string input(type_or_alias);
  if (is_valid_visual_type(type_or_alias)) {
    const std::string canonical = resolve_visual_type_id(type_or_alias).value_or(input);
    return "'" + input + "' is a built-in Power BI visual ('" + canonical +
           "') but ravok has no creation template for it yet. Create it in Power BI Desktop, or pick a "
           "buildable type (run 'ravok add visual --list').";
  }
  std::vector<std::string> suggestions = _suggest_union_type_ids(type_or_alias);
  if (!suggestions.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& s : suggestions) quoted.push_back("'" + s + "'");
    return "Unknown visual type '" + input + "'. Did you mean: " + join(quoted, ", ") + "?";
  }
  return "Unknown visual type '" + input + "'. Run 'ravok add visual --list' to see buildable types.";
}

std::pair<bool, std::optional<std::string>> validate_visual_type(std::string_view type_or_alias) {
  if (is_buildable_visual_type(type_or_alias)) return {true, std::nullopt};
  return {false, buildable_visual_type_error(type_or_alias)};
}

}  // namespace ravok_object_model::core
