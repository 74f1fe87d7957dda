#pragma once
// The visual types the program can create: the registry with ids, display
// names, categories, fallback sizes and input aliases; the packaged size
// guidance for new visuals; and the line between types that are valid in a
// report (registry or core catalog) and types that can be built (registry).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

// ---- registry ----------------------------------------------------------------

/// Visual type categories. A member equals its lower-case text and is written
/// to JSON as that text.
enum class VisualCategory : std::uint8_t { CHART, CARD, MAP, SLICER, TABLE, CUSTOM, CONTAINER, MEDIA };

/// The text of a category ("chart").
std::string_view value(VisualCategory category) noexcept;
/// The category whose text is exactly `text`, or nullopt.
std::optional<VisualCategory> visual_category_from_value(std::string_view text) noexcept;

inline bool operator==(VisualCategory category, std::string_view text) noexcept { return value(category) == text; }
void to_json(Json& json, VisualCategory category);

/// Visual type metadata: one registry row. Rows are constants of the program;
/// lookups hand out pointers to them, never copies.
struct VisualType {
  /// The id report files carry ("lineChart").
  std::string_view id;
  /// The name shown to people ("Line Chart"); also accepted as input in any case.
  std::string_view displayName;
  VisualCategory category = VisualCategory::CHART;
  /// Fallback size when the size guidance has no entry for the type.
  std::int64_t default_width = 300;
  std::int64_t default_height = 200;
  /// A creation callback slot; nothing sets or calls it.
  void (*template_function)() = nullptr;
  /// Further input names, accepted in any case, in list order.
  std::span<const std::string_view> aliases = {};
};

/// The 51 rows in table order.
extern const std::array<VisualType, 51> VISUAL_TYPES_REGISTRY;

/// The row named by an exact id (case-sensitive), else by a display name or
/// alias compared in lower case; nullptr when none. No trimming.
const VisualType* get_visual_type(std::string_view type_or_alias);

/// All rows, or those of one category, in registry order.
std::vector<const VisualType*> list_visual_types(std::optional<VisualCategory> category = std::nullopt);
/// Rows whose category text is exactly `category` ("map"; "Map" selects none).
std::vector<const VisualType*> list_visual_types(std::string_view category);

/// The first `limit` rows, in registry order, whose lower-cased id, display
/// name or an alias contains the lower-cased `partial`.
std::vector<const VisualType*> suggest_visual_types(std::string_view partial, std::int64_t limit = 5);

// ---- size guidance -------------------------------------------------------------

/// A size in report-canvas pixels.
struct VisualSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  /// {"width": .., "height": ..}
  Json to_json() const;
  friend bool operator==(const VisualSize&, const VisualSize&) = default;
};

/// One entry of the packaged size guidance file.
struct VisualSizeGuidance {
  std::string visual_type;
  std::int64_t default_width = 0;
  std::int64_t default_height = 0;
  std::int64_t recommended_min_width = 0;
  std::int64_t recommended_min_height = 0;
  std::string source;
  /// The six keys in the order visual_type, default_width, default_height,
  /// recommended_min_width, recommended_min_height, source.
  Json to_json() const;
  friend bool operator==(const VisualSizeGuidance&, const VisualSizeGuidance&) = default;
};

/// The size guidance entry for a type (an alias is resolved to its id first;
/// an unknown name is looked up as given), or nullopt. The table is loaded
/// once per process from "core/visual_size_guidance.json" in the packaged
/// data folder. Loading failures: RuntimeError "Unable to load visual size
/// guidance catalog" (cause: the file error), the reader's UnicodeDecodeError
/// or JSONDecodeError unchanged, RuntimeError "Invalid visual size guidance
/// catalog: expected a list" and "Invalid visual size guidance catalog entry
/// #<n>: ..." for a malformed file. A failed load is retried at the next call.
std::optional<VisualSizeGuidance> get_visual_size_guidance(std::string_view type_or_alias);

/// The default size of a new visual: the guidance entry, else the registry
/// row, else 200 by 150. Raises the loading failures above.
VisualSize get_visual_defaults(std::string_view type_or_alias);

/// The recommended minimum size from the guidance entry, or nullopt. Raises
/// the loading failures above.
std::optional<VisualSize> get_visual_recommended_min_size(std::string_view type_or_alias);

/// Forgets the loaded guidance table so that the next lookup reads the file
/// again. For tests; the program never reloads it.
void _reset_visual_size_guidance_cache();

// ---- validity and buildability ---------------------------------------------------

/// The validity union: every registry id and every built-in id of the core
/// visual catalog (mapped to its registry id where the registry resolves it).
/// Built on first use; the handle stays valid after clear_validity_cache.
std::shared_ptr<const std::set<std::string, std::less<>>> valid_visual_type_ids();

/// Drops the validity union; the next use rebuilds it from the registry and
/// the catalog.
void clear_validity_cache();

/// The canonical id: the registry row's id, else the input itself when it is
/// a catalog-only built-in written exactly; nullopt when unknown.
std::optional<std::string> resolve_visual_type_id(std::string_view type_or_alias);

struct VisualTypeValidityOptions {
  /// Ids the caller trusts (custom visuals a report declares); an empty set
  /// counts as none. Compared exactly.
  std::optional<std::set<std::string, std::less<>>> extra;
};

/// True when the type resolves, or is one of the caller-trusted ids.
bool is_valid_visual_type(std::string_view type_or_alias, const VisualTypeValidityOptions& options = {});

/// True exactly when the registry has a row for the type.
bool is_buildable_visual_type(std::string_view type_or_alias);

/// Up to `limit` ids of the validity union close to `partial`: the close
/// matches (ratio at least 0.6, best first), else the ids containing it in
/// any case, in ascending order. `limit` must be at least 1 (ValueError).
std::vector<std::string> _suggest_union_type_ids(std::string_view partial, int limit = 3);

/// nullopt when the type is buildable, else the message that creation shows.
std::optional<std::string> buildable_visual_type_error(std::string_view type_or_alias);

/// (true, nullopt) when buildable, else (false, buildable_visual_type_error).
std::pair<bool, std::optional<std::string>> validate_visual_type(std::string_view type_or_alias);

/// Where the validity union reads the core visual catalog's built-in visual
/// type ids; by default core_visual_catalog::list_visual_types. With an empty
/// function the catalog counts as empty and the union is the registry ids
/// alone (for tests). Does not clear the union.
void set_catalog_visual_type_lister(std::function<std::vector<std::string>()> lister);

}  // namespace ravok_object_model::core
