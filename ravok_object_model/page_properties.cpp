#include "ravok_object_model/page_properties.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/config_values.hpp"

namespace ravok_object_model::page_properties {

namespace {

const std::string_view* lookup(const NameMap& table, std::string_view name) {
  for (const auto& [accepted, accessor] : table) {
    if (accepted == name) return &accessor;
  }
  return nullptr;
}

std::string valid_names() {
  std::string out;
  for (const auto& name : WRITABLE_PAGE_PROPERTIES()) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const NameMap& WRITABLE_PAGE_PROPERTY_ALIASES() {
  static const NameMap table{
      {"display_name", "display_name"}, {"displayName", "display_name"}, {"width", "width"},
      {"height", "height"},             {"page_type", "page_type"},      {"type", "page_type"},
      {"display_option", "display_option"}, {"displayOption", "display_option"}, {"visibility", "visibility"},
      {"is_hidden", "is_hidden"},       {"isHidden", "is_hidden"},
  };
  return table;
}

const NameMap& READ_ONLY_PAGE_PROPERTY_ALIASES() {
  static const NameMap table{
      {"ordinal", "ordinal"},
      {"vertical_alignment", "vertical_alignment"},
      {"verticalAlignment", "vertical_alignment"},
      {"horizontal_alignment", "horizontal_alignment"},
      {"horizontalAlignment", "horizontal_alignment"},
  };
  return table;
}

const std::vector<std::string>& WRITABLE_PAGE_PROPERTIES() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [accepted, accessor] : WRITABLE_PAGE_PROPERTY_ALIASES()) {
      if (std::find(out.begin(), out.end(), accessor) == out.end()) out.emplace_back(accessor);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

std::string resolve_writable_page_property(std::string_view property_name) {
  if (const auto* accessor = lookup(WRITABLE_PAGE_PROPERTY_ALIASES(), property_name)) return std::string(*accessor);
  const std::string name(property_name);
  if (lookup(READ_ONLY_PAGE_PROPERTY_ALIASES(), property_name) != nullptr) {
    throw core::ValueError("Page property '" + name + "' is read-only. Valid page properties: " + valid_names());
  }
  throw core::ValueError("Unknown page property '" + name + "'. Valid page properties: " + valid_names());
}

Json convert_page_property_value(std::string_view attr_name, const Json& value) {
  if (listed(INTEGER_PAGE_PROPERTIES, attr_name)) return core::config_integer(value);
  if (listed(BOOLEAN_PAGE_PROPERTIES, attr_name)) return core::config_truth(value);
  return value;
}

PageUpdates normalize_page_updates(const PageUpdates& updates) {
  PageUpdates result;
  for (const auto& [name, value] : updates) {
    std::string key = name;
    Json converted = value;
    if (name.find("__") == std::string::npos) {
      key = resolve_writable_page_property(name);
      converted = convert_page_property_value(key, value);
    }
    auto it = std::find_if(result.begin(), result.end(), [&](const auto& entry) { return entry.first == key; });
    if (it != result.end()) {
      it->second = std::move(converted);
    } else {
      result.emplace_back(std::move(key), std::move(converted));
    }
  }
  return result;
}

}  // namespace ravok_object_model::page_properties
