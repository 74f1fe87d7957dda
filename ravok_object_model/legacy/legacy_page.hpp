#pragma once
// Conversion of one legacy section into a PBIR page: its page.json object and
// its converted visuals.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

struct ConvertedPage {
  /// The section's "name" as stored (any JSON value), else "page_<index>".
  Json name;
  Json page;
  /// (name, visual.json object) of each container that is an object, in order.
  std::vector<std::pair<Json, Json>> visuals;
};

/// One legacy section at `index` (its position among the sections that are
/// objects). `pods` is the legacy report's "pods" (JSON text or an array):
/// the pod bound to this section becomes the page's "pageBinding", which
/// Desktop keeps outside the section. Codes stored as arrays or objects raise
/// TypeError; the visual and filter conversions add their own failures.
ConvertedPage _convert_page(const Json& section, std::size_t index, const Json& pods = Json::array());

}  // namespace ravok_object_model::legacy
