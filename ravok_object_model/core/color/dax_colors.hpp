#pragma once
// Colour literals in measure DAX: hex texts and theme colour names between
// double quotes, listed per measure with a snippet of the text around them,
// and the replacement of one quoted hex literal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravok_object_model::core {

/// One colour literal of a measure's DAX.
struct DaxColorRef {
  std::string measure_table;
  std::string measure_name;
  std::optional<std::string> hex = std::nullopt;
  std::optional<std::string> named = std::nullopt;
  bool is_extension = false;
  std::string expression_snippet = {};

  /// `hex` when present and not empty, else `named`, else the empty text.
  std::string display_value() const;

  friend bool operator==(const DaxColorRef&, const DaxColorRef&) = default;
};

/// A colour literal: exactly one of the two is present, the hex as written or
/// the theme colour name in lower case.
struct DaxColorPair {
  std::optional<std::string> hex;
  std::optional<std::string> named;

  friend bool operator==(const DaxColorPair&, const DaxColorPair&) = default;
};

/// Every "#RRGGBB" or "#RRGGBBAA" between double quotes in text order, then
/// every quoted good/bad/neutral/maximum/center/minimum (any letter case).
std::vector<DaxColorPair> extract_colors_from_dax(std::string_view expression);

/// Appends the references of one measure; an empty expression gives none.
void _append_dax_color_refs(const std::string& table, const std::string& name, std::string_view expression,
                            bool is_extension, std::vector<DaxColorRef>& out);

/// The colour references of measures in the given order. A measure is any
/// record with the text fields `table`, `name` and `expression`, such as
/// ExtensionMeasureInfo.
template <class Measures>
std::vector<DaxColorRef> extract_dax_color_refs(const Measures& measures, bool is_extension = false) {
  std::vector<DaxColorRef> out;
  for (const auto& measure : measures) {
    _append_dax_color_refs(measure.table, measure.name, measure.expression, is_extension, out);
  }
  return out;
}

/// Replaces every `"<old_hex>"` (letters in any case, `old_hex` not
/// normalised) by `"<new_hex>"`; the new text and the number replaced.
std::pair<std::string, std::size_t> _replace_hex_in_dax(std::string_view expression, std::string_view old_hex,
                                                        std::string_view new_hex);

}  // namespace ravok_object_model::core
