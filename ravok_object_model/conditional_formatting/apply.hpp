#pragma once
// Writing, listing, removing, copying, inspecting and recolouring the
// conditional-format entries of a visual, and turning one into a hidden report
// measure with equivalent DAX. Every operation changes the visual's JSON in
// place; each change to a formatting store is one undo step over whole copies
// of the stores, so undo and redo give the documents back exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::apply {

// ---- applying an entry ---------------------------------------------------------------------

struct ApplyOptions {
  /// Checks the container and every target property first and warns about
  /// targets not confirmed to take conditional formatting.
  bool validate = true;
};

/// Writes a copy of `objects_entry` into the container's store: conditional
/// entries of the same scope lose the properties it sets (and go when left
/// empty), then it is merged into the unscoped entry (no selector) or
/// appended. ValueError with the validator's message for a refused target.
void apply_conditional_format(Visual& visual, std::string_view container, const Json& objects_entry,
                              const ApplyOptions& options = {});

// ---- listing and removing -----------------------------------------------------------------

/// One entry of a container and whether it lies in visualContainerObjects.
/// `entry` points into the visual's document: valid until its store changes.
struct EntryPair {
  Json* entry;
  bool is_universal;
};

/// The container's JSON-object entries, visualContainerObjects first.
std::vector<EntryPair> _entries_in_both_stores(Visual& visual, std::string_view container);
/// The container's conditional-format entries (live), in store order.
std::vector<Json*> get_conditional_formats(Visual& visual, std::string_view container);
bool has_conditional_format(Visual& visual, std::string_view container);
/// Every (container, property) that carries conditional formatting, sorted
/// and each once; only `container` when given.
std::vector<std::pair<std::string, std::string>> list_cf_targets(
    const Visual& visual, const std::optional<std::string>& container = std::nullopt);

struct RemoveOptions {
  /// Only entries whose selector answers this one.
  std::optional<Json> selector;
};
/// True when anything was removed (see `Visual::remove_cf_entries`).
bool remove_conditional_format(Visual& visual, std::string_view container,
                               const std::optional<std::string>& prop = std::nullopt,
                               const RemoveOptions& options = {});
/// The number of containers from which anything was removed.
int remove_all_conditional_formats(Visual& visual);

// ---- copying between visuals ----------------------------------------------------------------

struct CopyOptions {
  /// Only these container names of the source; all when absent.
  std::optional<std::vector<std::string>> containers;
};

/// Replaces the target's conditional formatting, container by container, by
/// copies of the source's conditional entries (with their companion
/// properties). The container names copied, each once, in first-copy order.
std::vector<std::string> copy_cf_entries(const Visual& source, Visual& target, const CopyOptions& options = {});
/// The name of the target store that receives a copied container (created
/// when missing).
std::string _copy_destination(Visual& target, std::string_view container, const std::optional<std::string>& prop,
                              std::string_view source_store);
/// The target's type takes `prop` both in its own object and in the visual
/// container object named `container`.
bool _valid_in_both_stores(const Visual& target, std::string_view container, const std::optional<std::string>& prop);

// ---- inspecting and recolouring -------------------------------------------------------------

/// {"container", "prop", "type", and "field_entity"/"field_property" or
/// "case_count"} of the property's first conditional entry that has an
/// expression; nullopt when there is none.
std::optional<Json> get_cf_info(Visual& visual, std::string_view container, std::string_view prop);

/// Case index and colour, in the order they are written.
using CaseColors = std::vector<std::pair<std::int64_t, std::string>>;

struct UpdateColorsOptions {
  std::optional<std::string> min_color;
  std::optional<std::string> mid_color;
  std::optional<std::string> max_color;
  std::optional<std::string> null_color;
  std::optional<CaseColors> case_colors;
  /// Only an entry whose selector answers this one.
  std::optional<Json> selector;
};
/// Recolours the gradient or rules entry of the property; always true.
bool update_cf_colors(Visual& visual, std::string_view container, std::string_view prop,
                      const UpdateColorsOptions& options = {});

struct ThemeColorsOptions {
  std::string min_color = "minColor";
  std::string max_color = "maxColor";
  std::string mid_color = "midColor";
  std::optional<std::string> null_color;
};
/// Replaces the hex colours of the gradient or rules entry by the tokens;
/// a JSON object from position ("min", "case0", ...) to the token written.
Json convert_to_theme_colors(Visual& visual, std::string_view container, std::string_view prop,
                             const ThemeColorsOptions& options = {});

void _update_rule_colors(core::ConditionalExpression& conditional, const CaseColors& case_colors);

// ---- conversion to measure-driven DAX -------------------------------------------------------

/// A measure of the report's extensions, as the conversion asks for it.
struct ExtensionMeasureRequest {
  std::string table;
  std::string name;
  std::string expression;
  std::string data_type = "Double";
  std::optional<std::string> format_string;
  bool hidden = false;
  std::optional<std::string> description;
  std::optional<std::string> data_category;
  std::optional<std::string> display_folder;
};

/// Where the conversion adds its measure (the report implements it). A
/// refusal (a measure of that name exists) is raised from `add_extension_measure`.
class ExtensionMeasureSink {
public:
  virtual ~ExtensionMeasureSink() = default;
  virtual void add_extension_measure(const ExtensionMeasureRequest& measure) = 0;
};

struct MeasureDrivenOptions {
  std::string measure_table = "_Fmt";
  /// Generated ("CF <Container> <Property>") when absent.
  std::optional<std::string> measure_name;
};

/// Turns the property's gradient or rules entry into a hidden text measure of
/// `report` and points the property at it. {"table", "measure", "dax"}.
Json convert_to_measure_driven(Visual& visual, std::string_view container, std::string_view prop,
                               ExtensionMeasureSink& report, const MeasureDrivenOptions& options = {});

std::string _generate_dax_from_cf(const Json& expr);
std::string _dax_from_gradient(const core::FillRuleExpression& fill_rule);
std::string _dax_from_rules(const core::ConditionalExpression& conditional);
std::string _condition_to_dax(const Json& condition);
std::string _measure_ref_to_dax(const Json& measure_node);
/// Every run of cased letters with its first letter upper-cased and the
/// rest lower-cased (dataPoint gives Datapoint, x2y gives X2Y).
std::string _title_case(std::string_view text);

}  // namespace ravok_object_model::conditional_formatting::apply
