#pragma once
// The reference label of a new card ("cardVisual"): for one card field (the
// actual measure), a second measure (the target) with a title, and optionally
// a detail value and a detail font colour, each driven by a measure. A label
// lives in three containers of the "objects" store, keyed by the actual
// measure's qualified name and a field id "field-<uuid4>" that a later write
// for the same measure reuses.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::card_reference {

struct CardReferenceOptions {
  std::optional<model::FieldInfo> detail = std::nullopt;
  std::optional<model::FieldInfo> detail_color = std::nullopt;
  std::string title = "Prior year";
};

/// Writes the label in memory, as one undo step, and returns its field id.
/// ValueError "card-reference is only supported for cardVisual visuals",
/// before any change, for any other visual type.
std::string upsert_card_reference(Visual& visual, const model::FieldInfo& actual, const model::FieldInfo& target,
                                  const CardReferenceOptions& options = {});

struct CardReferenceRefs {
  /// A measure reference; empty text counts as not given.
  std::optional<std::string> detail = std::nullopt;
  std::optional<std::string> detail_color = std::nullopt;
  std::string title = "Prior year";
};

/// Loads the visual (a folder or its visual.json, without the theme),
/// resolves the "Table.Measure" references leniently against the report's
/// model, writes the label and saves the visual with strict validation;
/// returns the field id. FieldValidationError "Could not resolve actual or
/// target measure" when either gives no field; nothing is saved on failure.
std::string set_card_reference(const std::filesystem::path& visual_path, std::string_view actual,
                               std::string_view target, const CardReferenceRefs& refs = {});

/// {"metadata": query_ref, "id": field_id} and, with `data`, a wildcard
/// "data" of matching option 0.
Json _field_selector(std::string_view query_ref, std::string_view field_id, bool data);

/// Removes `property_name` from the container's entries that belong to the
/// label (by measure, by field id, or the default entry), then drops entries
/// left without properties.
void _remove_semantic_property(Visual& visual, std::string_view container, std::string_view property_name,
                               std::string_view actual_ref, std::string_view field_id);

/// Merges `properties` into the entry whose selector equals `selector`, or
/// appends a new entry.
void _upsert_entry(Visual& visual, std::string_view container, const Json& selector, const Json& properties);

}  // namespace ravok_object_model::_visual::card_reference
