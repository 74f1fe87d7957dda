#include "ravok_object_model/core/formatting/style_presets.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

const Json& STYLE_PRESETS() {
  static const Json presets = Json{
      {"minimal", Json{{"title.show", false}, {"background.show", false}, {"border.show", false},
                       {"dropShadow.show", false}}},
      {"bold", Json{{"title.show", true}, {"title.fontSize", 18}, {"title.bold", true}, {"background.show", true},
                    {"border.show", true}, {"border.width", 2}}},
      {"clean", Json{{"background.show", true}, {"background.transparency", 100}, {"border.show", false},
                     {"dropShadow.show", false}}},
      {"emphasis", Json{{"background.show", true}, {"border.show", true}, {"border.width", 2},
                        {"dropShadow.show", true}}},
      {"presentation", Json{{"title.show", true}, {"title.fontSize", 16}, {"title.bold", true},
                            {"background.show", true}, {"border.show", false}, {"dropShadow.show", true}}},
  };
  return presets;
}

std::vector<std::string> list_presets() {
  std::vector<std::string> names;
  for (auto it = STYLE_PRESETS().begin(); it != STYLE_PRESETS().end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  return names;
}

Json get_preset(std::string_view name) {
  if (const Json* preset = find(STYLE_PRESETS(), name)) return *preset;
  throw KeyError("Unknown preset '" + std::string(name) + "'. Available: " + join(list_presets(), ", "));
}

}  // namespace ravok_object_model::core
