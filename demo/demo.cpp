// The embedded demo behind `make demo`: shows what the program can do today
// on a small built-in example.
#include <iostream>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/version.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

const char* const kPaths[] = {
    "Sales.Report/Overview.Page/Chart01.Visual",
    "C:\\Work\\Sales.Report\\Overview.Page",
    "//server/share/Sales.pbix",
    "Sales.Report/Overview.Page/filters",
    "Sales.Report/bookmark:Q1",
    "Sales.Report/Overview.Page/title",
    "Sales.Report/Chart.Vis",
    "Overview.Page",
};

Json describe(const core::ReportPath& p) {
  Json out = Json::object();
  auto put = [&out](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
  };
  out["raw"] = p.raw;
  put("report_path_prefix", p.report_path_prefix);
  put("report_name", p.report_name);
  put("report_format", p.report_format);
  put("page_name", p.page_name);
  put("visual_name", p.visual_name);
  put("filter_name", p.filter_name);
  put("bookmark_name", p.bookmark_name);
  put("property_name", p.property_name);
  out["path_type"] = std::string(core::path_type_value(p.path_type));
  out["full_path"] = p.full_path();
  return out;
}

}  // namespace

int main() {
  std::cout << "ravok " << RAVOK_VERSION << " (object model " << ravok_object_model::kVersion << ")\n\n";
  Json results = Json::array();
  for (const char* text : kPaths) {
    try {
      results.push_back(describe(core::ReportPath::parse(text)));
    } catch (const core::ValueError& e) {
      results.push_back(Json{{"raw", text}, {"error", e.what()}});
    }
  }
  std::cout << core::dumps_json(results) << "\n";
  return 0;
}
