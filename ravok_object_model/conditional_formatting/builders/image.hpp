#pragma once
// Measure-driven images: a measure returning an image URL (or an SVG data
// URI) shown as a picture. A card takes it as a conditional-format entry of
// its "image" container; a table or matrix draws it in the measure's own
// column and only needs the image cell size.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::builders::image {

inline const std::string IMAGE_TYPE_URL = "imageUrl";
inline const std::set<std::string, std::less<>> CARD_TYPES{"cardVisual"};
inline const std::set<std::string, std::less<>> GRID_TYPES{"pivotTable", "tableEx"};
inline const std::string IMAGE_URL_CATEGORY = "ImageUrl";
inline const std::set<std::string, std::less<>> _TEXT_TYPES{"string", "text"};

/// {"expr": {"Literal": {"Value": value}}}, the value unchanged.
Json _literal(const std::string& value);
/// Every queryRef, and every measure's "Table.Measure", the visual binds under
/// any role, in lower case.
std::set<std::string> _projected_refs(const Visual& visual);

class ImageBuilder {
public:
  explicit ImageBuilder(std::shared_ptr<Visual> visual);
  ImageBuilder(const ImageBuilder&) = delete;
  ImageBuilder& operator=(const ImageBuilder&) = delete;

  /// A field without a kind becomes a measure reference; a model record is
  /// kept for the image-measure check.
  ImageBuilder& field(const FieldInput& field);
  /// Whole numbers: a float is cut toward zero; a text must hold an integer.
  ImageBuilder& size(const Json& pixels);
  ImageBuilder& position(const std::string& value);
  ImageBuilder& height(const Json& pixels);
  ImageBuilder& width(const Json& pixels);

  std::shared_ptr<Visual> apply();
  std::shared_ptr<Visual> _apply_to_card();
  std::shared_ptr<Visual> _apply_to_grid();
  void _require_grid_column() const;
  void _require_image_measure() const;

  const std::optional<std::int64_t>& _size() const { return size_; }

private:
  std::shared_ptr<Visual> visual_;
  std::optional<Field> field_;
  std::optional<model::FieldInfo> info_;
  std::optional<std::int64_t> size_;
  std::optional<std::int64_t> height_;
  std::optional<std::int64_t> width_;
  std::optional<std::string> position_;
};

}  // namespace ravok_object_model::conditional_formatting::builders::image

namespace ravok_object_model::conditional_formatting::builders {
using image::ImageBuilder;
}  // namespace ravok_object_model::conditional_formatting::builders
