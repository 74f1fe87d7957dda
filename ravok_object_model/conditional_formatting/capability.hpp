#pragma once
// Which formatting targets (visual type, container, property) accept a
// conditional-format value, and in which serialisation flavour. Core visuals
// publish no rule/constant instance kinds, so an observed table decides first
// and a derivation from the capability catalog's declared types and the
// selector rules second. Everything here is an immutable table or a function
// over one.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::conditional_formatting::capability {

/// The serialisation flavour of a conditional value; written as the texts
/// "color", "numeric", "text", "icons", "data_bars".
enum class CfFlavor { color, numeric, text, icons, data_bars };

std::string_view to_string(CfFlavor flavor) noexcept;
/// The flavour written as `text`, or nullopt for any other text.
std::optional<CfFlavor> cf_flavor_from_string(std::string_view text) noexcept;

/// The flavours whose value is a structured object, not one expression.
inline constexpr std::array<CfFlavor, 2> STRUCTURED_FLAVORS{CfFlavor::icons, CfFlavor::data_bars};

/// Observed flavour first, else the derived one; nullopt when neither.
std::optional<CfFlavor> flavor(std::string_view visual_type, std::string_view container, std::string_view prop);
bool supports(std::string_view visual_type, std::string_view container, std::string_view prop);
/// The target was seen taking conditional formatting in a Power BI report.
bool is_observed(std::string_view visual_type, std::string_view container, std::string_view prop);
bool is_structured(std::string_view visual_type, std::string_view container, std::string_view prop);
/// The property holds a field binding, not a format.
bool is_semantic_field_slot(std::string_view visual_type, std::string_view container, std::string_view prop);
/// "numeric" or "text": the plain scalar shape the flattened schema gives the
/// property, with no claim of capability; nullopt for enumerations, objects
/// and unknown targets.
std::optional<std::string> scalar_storage_flavor(std::string_view visual_type, std::string_view container,
                                                 std::string_view prop);
/// The first container (by code point) of the observed rows of the visual
/// type with flavour `wanted` (its text); nullopt when there is none.
std::optional<std::string> default_container_for_flavor(std::string_view visual_type, std::string_view wanted);
/// The observed capable properties of the container, sorted.
std::vector<std::string> properties(std::string_view visual_type, std::string_view container);
/// The properties that stay beside the retained ones of this container.
std::set<std::string> companion_properties(std::string_view visual_type, std::string_view container,
                                           const std::vector<std::string>& retained);

/// The catalog's declared type key: the visual type's own object first, then
/// the visual container object of that name.
std::optional<std::string> _declared_type(std::string_view visual_type, std::string_view container,
                                          std::string_view prop);
/// The flavour implied by the catalog's declared type and the selector rules.
std::optional<CfFlavor> _schema_flavor(std::string_view visual_type, std::string_view container,
                                       std::string_view prop);

/// One observed row.
struct VerifiedRow {
  std::string_view visual_type;
  std::string_view container;
  std::string_view prop;
  CfFlavor flavor;
};
/// The observed rows in table order (for tests of the table's contents).
const std::vector<VerifiedRow>& _verified_rows();

/// Sizes of the fixed sets, for tests of the tables' contents.
struct CapabilityTableSizes {
  std::size_t observed_inert, colour_targets, text_targets, numeric_targets, semantic_field_slots;
};
CapabilityTableSizes _table_sizes();

}  // namespace ravok_object_model::conditional_formatting::capability
