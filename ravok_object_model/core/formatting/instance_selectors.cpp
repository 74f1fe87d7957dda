#include "ravok_object_model/core/formatting/instance_selectors.hpp"

#include "ravok_object_model/core/formatting/instance_selector_catalog.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace {

struct Pair {
  std::string_view visual_type;
  std::string_view object_name;
};

struct Triple {
  std::string_view visual_type;
  std::string_view object_name;
  std::string_view property_name;
};

// Desktop writes the new card's category label "show" on the default-state
// entry; a selector-less copy validates but is ignored by the renderer.
constexpr std::array<Triple, 1> kStatefulProperties{{{"cardVisual", "label", "show"}}};

// Listed by the catalog, yet written by Desktop without a selector.
constexpr std::array<Pair, 2> kSelectorless{{{"cardVisual", "layout"}, {"shape", "shape"}}};

// State-scoped in shipping Desktop but missing from the catalog, which lags it.
constexpr std::array<Pair, 13> kUncataloged{{
    {"advancedSlicerVisual", "fillCustom"},
    {"advancedSlicerVisual", "shapeCustomRectangle"},
    {"advancedSlicerVisual", "value"},
    {"cardVisual", "referenceLabel"},
    {"cardVisual", "referenceLabelLayout"},
    {"cardVisual", "shapeCustomRectangle"},
    {"listSlicer", "accentBar"},
    {"listSlicer", "fillCustom"},
    {"listSlicer", "outline"},
    {"listSlicer", "padding"},
    {"listSlicer", "shapeCustomRectangle"},
    {"listSlicer", "value"},
    {"slicer", "calendarButton"},
}};

template <std::size_t N>
bool has_pair(const std::array<Pair, N>& pairs, std::string_view visual_type, std::string_view object_name) {
  for (const auto& p : pairs) {
    if (p.visual_type == visual_type && p.object_name == object_name) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> default_state_for(std::string_view visual_type, std::string_view object_name,
                                             std::optional<std::string_view> property_name) {
  std::string_view property = property_name.value_or("");
  for (const auto& t : kStatefulProperties) {
    if (t.visual_type == visual_type && t.object_name == object_name && t.property_name == property) {
      return std::string(DEFAULT_STATE);
    }
  }
  for (auto stateless : STATELESS_PROPERTIES) {
    if (property_name && *property_name == stateless) return std::nullopt;
  }
  if (has_pair(kSelectorless, visual_type, object_name)) return std::nullopt;
  if (has_pair(kUncataloged, visual_type, object_name)) return std::string(DEFAULT_STATE);
  Json selectors = get_instance_selectors(visual_type);
  if (const Json* states = find(selectors, object_name)) {
    for (const Json& state : *states) {
      if (state == DEFAULT_STATE) return std::string(DEFAULT_STATE);
    }
  }
  return std::nullopt;
}

bool writes_selectorless(std::string_view visual_type, std::string_view object_name) {
  return has_pair(kSelectorless, visual_type, object_name);
}

bool is_state_scoped(std::string_view visual_type, std::string_view object_name) {
  return default_state_for(visual_type, object_name).has_value();
}

}  // namespace ravok_object_model::core
