#include "ravok_object_model/_page/query.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_page::query {

namespace {

bool applied(const std::optional<std::string>& filter) { return filter && !filter->empty(); }

bool has_bound_field(const Visual& visual, const std::string& wanted) {
  for (const auto& [role, fields] : visual.get_bound_fields()) {
    for (const Field& field : fields) {
      if (field.entity + "." + field.property == wanted) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> readable_title(Visual& visual) {
  try {
    const core::FormattingValue value = visual.get_property("title.text");
    // A stored title reads as dynamic text: its display text is the title.
    Json title;
    if (const auto* text = std::get_if<core::DynamicText>(&value)) {
      title = text->value();
    } else if (const auto* literal = std::get_if<core::LiteralExpression>(&value)) {
      title = literal->value;
    } else {
      title = core::formatting_value_json(value);
    }
    if (!core::py_truthy(title)) return std::nullopt;
    return title.is_string() ? title.get<std::string>() : core::py_str(title);
  } catch (const core::ValueError&) {
  } catch (const core::AttributeError&) {
  } catch (const core::KeyError&) {
  }
  return std::nullopt;
}

namespace {

// An unreadable title, or one whose lower-casing fails, does not match.
bool title_contains(Visual& visual, const std::string& lowered) {
  const std::optional<std::string> title = readable_title(visual);
  if (!title) return false;
  try {
    return core::to_lower(*title).find(lowered) != std::string::npos;
  } catch (const core::ValueError&) {
    return false;
  }
}

}  // namespace

std::vector<std::shared_ptr<Visual>> find_visuals(const std::vector<std::shared_ptr<Visual>>& visuals,
                                                  const FindVisualsOptions& options) {
  const std::optional<std::string> wanted_title =
      applied(options.title_contains) ? std::optional(core::to_lower(*options.title_contains)) : std::nullopt;
  std::vector<std::shared_ptr<Visual>> found;
  for (const auto& visual : visuals) {
    if (applied(options.visual_type) && visual->visual_type() != *options.visual_type) continue;
    if (wanted_title && !title_contains(*visual, *wanted_title)) continue;
    if (applied(options.has_field) && !has_bound_field(*visual, *options.has_field)) continue;
    found.push_back(visual);
  }
  return found;
}

}  // namespace ravok_object_model::_page::query
