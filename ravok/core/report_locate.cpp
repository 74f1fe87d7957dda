#include "ravok/core/report_locate.hpp"

#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;
namespace fabric = ravok_object_model::integrations;

namespace {

std::string folded(const std::optional<std::string>& text) { return text ? rom::casefold(*text) : std::string(); }

const std::string& or_question_mark(const std::optional<std::string>& text) {
  static const std::string kUnknown = "?";
  return (text && !text->empty()) ? *text : kUnknown;
}

}  // namespace

std::pair<std::vector<CatalogItem>, std::optional<std::string>> search_reports(const std::string& name) {
  try {
    return {fabric::get_fabric_operations()->search_reports(name), std::nullopt};
  } catch (const fabric::FabricError& e) {
    return {{}, e.message()};
  }
}

std::vector<CatalogItem> exact_matches(const std::vector<CatalogItem>& items, const std::string& name) {
  const std::string wanted = rom::casefold(name);
  std::vector<CatalogItem> out;
  for (const CatalogItem& item : items) {
    if (rom::casefold(item.name) == wanted) out.push_back(item);
  }
  return out;
}

bool _ident_matches(const std::optional<std::string>& value_name, const std::optional<std::string>& value_id,
                    const std::optional<std::string>& ident) {
  if (!ident || ident->empty()) return true;
  const std::string wanted = rom::casefold(*ident);
  return folded(value_name) == wanted || folded(value_id) == wanted;
}

std::vector<CatalogItem> filter_by_idents(const std::vector<CatalogItem>& items, const IdentFilter& filter) {
  std::vector<CatalogItem> out;
  for (const CatalogItem& item : items) {
    if (!_ident_matches(item.workspace_name, item.workspace_id, filter.workspace)) continue;
    if (!_ident_matches(item.name, item.id, filter.report)) continue;
    out.push_back(item);
  }
  return out;
}

std::string destination_path(const CatalogItem& item) {
  const std::string report = item.name.empty() ? std::string("?") : item.name;
  return or_question_mark(item.workspace_name) + ".Workspace/" + report + ".Report";
}

Json to_dict(const CatalogItem& item) {
  Json out = Json::object();
  out["report"] = item.name;
  out["report_id"] = item.id;
  out["workspace"] = item.workspace_name ? Json(*item.workspace_name) : Json(nullptr);
  out["workspace_id"] = item.workspace_id ? Json(*item.workspace_id) : Json(nullptr);
  out["destination"] = destination_path(item);
  return out;
}

}  // namespace ravok::core
