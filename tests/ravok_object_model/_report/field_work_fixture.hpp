#pragma once
// Report folders written field by field for the report-wide field tests:
// field objects, projections, filter items and visuals built from a few
// helpers, and the whole in-memory state of a report for before/after checks.

#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model::field_work {

inline Json source_ref(const std::string& table) { return Json{{"SourceRef", Json{{"Entity", table}}}}; }

inline Json column(const std::string& table, const std::string& property) {
  return Json{{"Column", Json{{"Expression", source_ref(table)}, {"Property", property}}}};
}

inline Json measure(const std::string& table, const std::string& property) {
  return Json{{"Measure", Json{{"Expression", source_ref(table)}, {"Property", property}}}};
}

inline Json hierarchy_level(const std::string& table, const std::string& hierarchy, const std::string& level) {
  return Json{{"HierarchyLevel",
               Json{{"Expression", Json{{"Hierarchy", Json{{"Expression", source_ref(table)}, {"Hierarchy", hierarchy}}}}},
                    {"Level", level}}}};
}

inline Json visual_calculation(const std::string& name) {
  return Json{{"NativeVisualCalculation", Json{{"Language", "dax"}, {"Expression", "1"}, {"Name", name}}}};
}

/// "queryRef" `query_ref`, "nativeQueryRef" the part after its first ".".
inline Json projection(const Json& field, const std::string& query_ref) {
  const auto dot = query_ref.find('.');
  return Json{{"field", field},
              {"queryRef", query_ref},
              {"nativeQueryRef", dot == std::string::npos ? query_ref : query_ref.substr(dot + 1)}};
}

inline Json filter_item(const std::string& name, const Json& field) {
  return Json{{"name", name}, {"field", field}, {"type", "Categorical"}};
}

inline Json filter_config(std::vector<Json> items) {
  Json filters = Json::array();
  for (Json& item : items) filters.push_back(std::move(item));
  return Json{{"filters", std::move(filters)}};
}

/// A visual.json whose one role "Values" holds `projections`.
inline Json visual_doc(const std::string& name, const std::string& type, std::vector<Json> projections,
                       const std::string& schema = "") {
  Json list = Json::array();
  for (Json& p : projections) list.push_back(std::move(p));
  Json doc = Json::object();
  if (!schema.empty()) doc["$schema"] = schema;
  doc["name"] = name;
  doc["position"] = Json{{"x", 0}, {"y", 0}, {"z", 0}, {"width", 100}, {"height", 100}};
  doc["visual"] = Json{{"visualType", type}, {"query", Json{{"queryState", Json{{"Values", Json{{"projections", list}}}}}}}};
  return doc;
}

struct PageFiles {
  std::string folder;
  Json json;
  /// (folder, visual.json)
  std::vector<std::pair<std::string, Json>> visuals{};
};

/// A PBIR folder: report.json, version.json, pages.json in the order given,
/// each page.json and visual.json, and a .platform when `display_name` is set.
inline void write_pbir(const std::filesystem::path& report_dir, const Json& report_json,
                       const std::vector<PageFiles>& pages, const std::string& display_name = "") {
  const std::filesystem::path definition = report_dir / "definition";
  ravok_test::write_json(definition / "report.json", report_json);
  ravok_test::write_json(definition / "version.json", Json{{"version", "2.0.0"}});
  Json order = Json::array();
  for (const PageFiles& page : pages) {
    order.push_back(page.folder);
    ravok_test::write_json(definition / "pages" / page.folder / "page.json", page.json);
    for (const auto& [folder, visual] : page.visuals) {
      ravok_test::write_json(definition / "pages" / page.folder / "visuals" / folder / "visual.json", visual);
    }
  }
  std::filesystem::create_directories(definition / "pages");
  ravok_test::write_json(definition / "pages" / "pages.json", Json{{"pageOrder", order}});
  if (!display_name.empty()) {
    ravok_test::write_json(report_dir / ".platform",
                           Json{{"metadata", Json{{"type", "Report"}, {"displayName", display_name}}}});
  }
}

/// report.json, then per page its page.json and its visuals' visual.json,
/// as held in memory.
inline Json documents(Report& report) {
  Json pages = Json::array();
  for (const auto& page : report.pages()) {
    Json visuals = Json::array();
    for (const auto& visual : page->visuals()) visuals.push_back(visual->_data());
    pages.push_back(Json{{"page", page->_json()}, {"visuals", std::move(visuals)}});
  }
  return Json{{"report", report._json()}, {"pages", std::move(pages)}};
}

}  // namespace ravok_object_model::field_work
