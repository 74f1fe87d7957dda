// The report-wide site walk, on a small view and on every PBIR report of the
// shared corpus: each field object is found at its path, and a table rename
// changes exactly the references the sites name.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/model/field_replacement.hpp"
#include "field_objects.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace io = ravok_object_model::io;
namespace fs = std::filesystem;
using ravok_object_model::Json;

namespace {

using field_objects::column;

Json filters_on(const Json& field) { return {{"filters", {{{"name", "f"}, {"field", field}}}}}; }

}  // namespace

TEST(ReportSites, PathsScopesAndNames) {
  const Json report_json{{"filterConfig", filters_on(column("Sales", "Region"))}};
  const Json page_json{{"filterConfig", filters_on(column("Sales", "Year"))}};
  const Json visual_json{{"visual", {{"query", {{"queryState", {{"Category", {{"projections", {{{"field", column("Sales", "City")}}}}}}}}}}}},
                         {"filterConfig", filters_on(column("Sales", "Amount"))}};
  const model::ReportSitesView view{
      .name = "Sales",
      .json = &report_json,
      .pages = {{.name = "a1b2", .display_name = "Overview", .json = &page_json,
                 .visuals = {{.name = "0123456789abcdef", .visual_type = "", .data = &visual_json}}},
                {.name = "c3d4", .json = nullptr, .visuals = {{.name = "v2", .visual_type = "card"}}}}};
  const auto sites = model::enumerate_report_field_reference_sites(view);
  ASSERT_EQ(sites.size(), 4u);
  EXPECT_EQ(sites[0].path, "definition/report.json/filterConfig.filters[0].field");
  EXPECT_EQ(sites[0].scope, "report");
  EXPECT_EQ(sites[0].page_name, "Sales");
  EXPECT_EQ(sites[1].path, "definition/pages/a1b2/page.json/filterConfig.filters[0].field");
  EXPECT_EQ(sites[1].page_name, "Overview");
  EXPECT_EQ(sites[2].path,
            "definition/pages/a1b2/visuals/0123456789abcdef/visual.json/"
            "visual.query.queryState.Category.projections[0].field");
  EXPECT_EQ(sites[2].visual_type, "");
  EXPECT_EQ(sites[3].path, "definition/pages/a1b2/visuals/0123456789abcdef/visual.json/filterConfig.filters[0].field");

  EXPECT_TRUE(model::enumerate_report_field_reference_sites({}).empty());
  const model::ReportSitesView unnamed{.json = &report_json};
  EXPECT_EQ(model::enumerate_report_field_reference_sites(unnamed).at(0).page_name, "Report");
}

// ---- the corpus -----------------------------------------------------------------------

namespace {

/// A member's path as sites write it: no "." right after the file name.
std::string member_path(const std::string& path, const std::string& key) {
  return core::ends_with(path, "/") ? path + key : path + "." + key;
}

/// Every node of a document by address, with its path as sites write it
/// ("visual.json/visual.objects.x[0]").
void index_nodes(const Json& node, const std::string& path, std::map<const Json*, std::string>& out) {
  out[&node] = path;
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      index_nodes(value, member_path(path, key), out);
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) index_nodes(node[i], path + "[" + std::to_string(i) + "]", out);
  }
}

bool is_field_object(const Json& node) {
  for (const char* kind : {"Column", "Measure", "Aggregation", "Hierarchy", "HierarchyLevel", "NativeVisualCalculation"}) {
    if (core::find(node, kind) != nullptr) return true;
  }
  return false;
}

void collect_field_objects(const Json& node, std::vector<const Json*>& out) {
  if (node.is_object() && is_field_object(node)) out.push_back(&node);
  if (node.is_structured()) {
    for (const Json& child : node) collect_field_objects(child, out);
  }
}

/// Leaf paths whose values differ between two documents of one shape.
void diff_leaves(const Json& before, const Json& after, const std::string& path, std::set<std::string>& out) {
  if (before.is_object() && after.is_object()) {
    ASSERT_EQ(before.size(), after.size()) << path;
    for (const auto& [key, value] : before.items()) diff_leaves(value, after.at(key), member_path(path, key), out);
  } else if (before.is_array() && after.is_array()) {
    ASSERT_EQ(before.size(), after.size()) << path;
    for (std::size_t i = 0; i < before.size(); ++i) diff_leaves(before[i], after[i], path + "[" + std::to_string(i) + "]", out);
  } else if (before != after) {
    out.insert(path);
  }
}

/// A PBIR report read through the loaders, with its documents held in place
/// so that the view and the sites can point into them.
struct CorpusReport {
  std::string name;
  io::LoadedReport report;
  std::vector<io::LoadedPage> pages;
  std::vector<std::vector<io::LoadedVisual>> visuals;

  explicit CorpusReport(const fs::path& folder) : report(io::ReportLoader::load(folder)) {
    name = folder.filename().string();
    if (core::ends_with(name, ".Report")) name.resize(name.size() - 7);
    pages = io::PageLoader::load_all(report.definition_folder / "pages", report);
    for (const io::LoadedPage& page : pages) {
      const fs::path visuals_folder = page.path / "visuals";
      visuals.push_back(fs::exists(visuals_folder) ? io::VisualLoader::load_all(visuals_folder, false)
                                                   : std::vector<io::LoadedVisual>{});
    }
  }

  model::ReportSitesView view() const {
    model::ReportSitesView out{.name = name, .json = &report.json};
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const Json* display = core::find(pages[p].json, "displayName");
      model::PageSitesView page{.name = pages[p].path.filename().string(),
                                .display_name = display && display->is_string() ? display->get<std::string>() : "",
                                .json = &pages[p].json};
      for (const io::LoadedVisual& visual : visuals[p]) {
        page.visuals.push_back({.name = visual.visual_path.parent_path().filename().string(),
                                .visual_type = visual.visual_type,
                                .data = &visual.data});
      }
      out.pages.push_back(std::move(page));
    }
    return out;
  }

  /// Each document with the path prefix its sites carry.
  std::vector<std::pair<Json*, std::string>> documents() {
    std::vector<std::pair<Json*, std::string>> out{{&report.json, "definition/report.json"}};
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const std::string page_path = "definition/pages/" + pages[p].path.filename().string();
      out.emplace_back(&pages[p].json, page_path + "/page.json");
      for (io::LoadedVisual& visual : visuals[p]) {
        out.emplace_back(&visual.data,
                         page_path + "/visuals/" + visual.visual_path.parent_path().filename().string() + "/visual.json");
      }
    }
    return out;
  }

  /// Renames a table the way the entities apply a table rename to their files.
  void rename_table(const std::string& old_table, const std::string& new_table) {
    auto filter_config = [&](Json& document, std::initializer_list<std::string_view> keys) {
      Json* config = &document;
      for (std::string_view key : keys) {
        config = core::find(*config, key);
        if (config == nullptr) return;
      }
      Json* filters = core::find(*config, "filters");
      if (filters == nullptr || !filters->is_array()) return;
      for (Json& filter : *filters) model::replace_table_in_filter_item(filter, old_table, new_table);
    };
    filter_config(report.json, {"filterConfig"});
    for (std::size_t p = 0; p < pages.size(); ++p) {
      filter_config(pages[p].json, {"filterConfig"});
      for (io::LoadedVisual& visual : visuals[p]) {
        Json& data = visual.data;
        filter_config(data, {"filterConfig"});
        filter_config(data, {"visual", "filterConfig"});
        if (Json* query_state = core::find(data, "visual")) {
          if ((query_state = core::find(*query_state, "query")) != nullptr) {
            if (Json* state = core::find(*query_state, "queryState")) {
              for (auto& [role, projections_holder] : state->items()) {
                if (Json* projections = core::find(projections_holder, "projections")) {
                  for (Json& projection : *projections) {
                    if (Json* field = core::find(projection, "field")) {
                      model::replace_table_in_expression(*field, old_table, new_table);
                    }
                  }
                }
              }
            }
            if (Json* sort = core::find(*query_state, "sortDefinition"); sort && (sort = core::find(*sort, "sort"))) {
              for (Json& item : *sort) {
                if (Json* field = core::find(item, "field")) model::replace_table_in_expression(*field, old_table, new_table);
              }
            }
          }
        }
        for (const char* store : {"objects", "visualContainerObjects"}) {
          Json* visual_node = core::find(data, "visual");
          Json* objects = visual_node ? core::find(*visual_node, store) : nullptr;
          if (objects == nullptr) continue;
          for (auto& [object_name, entries] : objects->items()) {
            for (Json& entry : entries) model::replace_table_in_expression(entry, old_table, new_table);
          }
        }
      }
    }
  }
};

std::vector<fs::path> corpus_reports(const fs::path& corpus) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().filename() == "report.json" && entry.path().parent_path().filename() == "definition") {
      out.push_back(entry.path().parent_path().parent_path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ReportSitesCorpus, EveryFieldObjectIsFoundAtItsPath) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto folders = corpus_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(folders.empty());
  std::size_t total = 0;
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    CorpusReport corpus(folder);
    const auto sites = model::enumerate_report_field_reference_sites(corpus.view());
    total += sites.size();

    std::map<const Json*, std::string> paths;
    std::vector<const Json*> field_objects;
    for (auto& [document, prefix] : corpus.documents()) {
      index_nodes(*document, prefix + "/", paths);
      collect_field_objects(*document, field_objects);
    }
    std::set<const Json*> cited;
    for (const auto& site : sites) {
      if (site.actual_kind == "Metadata") {
        ASSERT_NE(site.container, nullptr);
        EXPECT_EQ(site.path, paths.at(site.container) + ".metadata");
        continue;
      }
      ASSERT_NE(site.field_dict, nullptr) << site.path;
      EXPECT_EQ(site.path, paths.at(site.field_dict));
      cited.insert(site.field_dict);
    }
    // Outside the walk by design: the column inside a projection's, sort
    // item's or filter's own aggregation (the aggregation is the site), a
    // page's drillthrough bindings and a role's field parameters.
    std::vector<std::string> cited_paths;
    for (const Json* node : cited) cited_paths.push_back(paths.at(node) + ".");
    for (const Json* node : field_objects) {
      if (cited.contains(node)) continue;
      const std::string& path = paths.at(node);
      bool nested = false;
      for (const std::string& prefix : cited_paths) nested = nested || core::starts_with(path, prefix);
      const bool outside = path.find("/page.json/pageBinding.") != std::string::npos ||
                           path.find(".fieldParameters[") != std::string::npos;
      EXPECT_TRUE(nested || outside) << "not cited: " << path;
    }
  }
  EXPECT_GT(total, 0u);
}

TEST(ReportSitesCorpus, TableRenameChangesExactlyTheCitingReferences) {
  RAVOK_REQUIRE_SHARED("corpus");
  for (const fs::path& folder : corpus_reports(*ravok_test::shared_dir() / "corpus")) {
    SCOPED_TRACE(folder.string());
    CorpusReport corpus(folder);
    const auto sites = model::enumerate_report_field_reference_sites(corpus.view());
    std::map<std::string, std::size_t> by_table;
    for (const auto& site : sites) {
      if (site.actual_kind != "Metadata" && model::field_table(*site.field_dict)) ++by_table[*model::field_table(*site.field_dict)];
    }
    if (by_table.empty()) continue;
    std::string table = by_table.begin()->first;
    for (const auto& [name, count] : by_table) {
      if (count > by_table[table]) table = name;
    }
    const std::string renamed = table + " (renamed)";

    std::map<const Json*, std::string> paths;
    std::vector<Json> before;
    for (auto& [document, prefix] : corpus.documents()) {
      index_nodes(*document, prefix + "/", paths);
      before.push_back(*document);
    }
    std::set<std::string> expected;
    for (const auto& site : sites) {
      if (site.actual_kind == "Metadata") continue;
      const Json* source_ref = model::_field_source_ref(*site.field_dict);
      const Json* entity = source_ref ? core::find(*source_ref, "Entity") : nullptr;
      if (entity && entity->is_string() && core::to_lower(entity->get<std::string>()) == core::to_lower(table)) {
        expected.insert(paths.at(entity));
      }
    }
    corpus.rename_table(table, renamed);
    std::set<std::string> changed;
    std::size_t i = 0;
    for (auto& [document, prefix] : corpus.documents()) diff_leaves(before[i++], *document, prefix + "/", changed);

    // Every changed leaf is a cited "Entity" or the "Entity" of a filter's own
    // "From" entry; every cited "Entity" of the table changed.
    EXPECT_FALSE(expected.empty());
    for (const std::string& path : expected) EXPECT_TRUE(changed.contains(path)) << "unchanged: " << path;
    for (const std::string& path : changed) {
      const bool from_entry = path.find(".filter.From[") != std::string::npos && core::ends_with(path, ".Entity");
      EXPECT_TRUE(expected.contains(path) || from_entry) << "changed: " << path;
    }
    const auto after = model::enumerate_report_field_reference_sites(corpus.view());
    ASSERT_EQ(after.size(), sites.size());
    for (std::size_t s = 0; s < sites.size(); ++s) {
      if (sites[s].actual_kind == "Metadata") continue;
      const bool was_table = core::to_lower(sites[s].field.table) == core::to_lower(table);
      EXPECT_EQ(after[s].field.table, was_table ? renamed : sites[s].field.table) << sites[s].path;
      EXPECT_EQ(after[s].field.name, sites[s].field.name);
    }
  }
}
