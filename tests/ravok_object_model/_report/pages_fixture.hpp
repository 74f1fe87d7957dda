#pragma once
// A report folder for the page writes: the seams reset around each test, the
// small fixture made strictly valid, and views of the folder tree to compare
// before and after.

#include <map>
#include <string>

#include "ravok_object_model/_report/pages.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {

// Adds what strict validation asks of the small fixture's report.json and
// page.json files, so that the page writes can save them.
inline void make_strictly_valid(const fs::path& report_dir) {
  const fs::path report_json = report_dir / "definition" / "report.json";
  Json report = core::read_json_file(report_json);
  report["layoutOptimization"] = "None";
  ravok_test::write_json(report_json, report);
  const fs::path pages_json = report_dir / "definition" / "pages" / "pages.json";
  if (fs::exists(pages_json)) {
    Json listing = core::read_json_file(pages_json);
    listing["$schema"] = schemas::get_latest_schema_url_for_type("pagesMetadata");
    ravok_test::write_json(pages_json, listing);
  }
  for (const auto& entry : fs::directory_iterator(report_dir / "definition" / "pages")) {
    const fs::path page_json = entry.path() / "page.json";
    if (!fs::exists(page_json)) continue;
    Json page = core::read_json_file(page_json);
    page["$schema"] = schemas::get_latest_schema_url_for_type("page");
    if (!page.contains("displayName")) page["displayName"] = "";
    ravok_test::write_json(page_json, page);
    if (!fs::exists(entry.path() / "visuals")) continue;
    for (const auto& folder : fs::directory_iterator(entry.path() / "visuals")) {
      const fs::path visual_json = folder.path() / "visual.json";
      Json visual = core::read_json_file(visual_json);
      visual["$schema"] = schemas::get_latest_schema_url_for_type("visualContainer");
      visual["position"]["width"] = 100;
      visual["position"]["height"] = 100;
      ravok_test::write_json(visual_json, visual);
    }
  }
}

class PageWriteTest : public ReportTest {
protected:
  ~PageWriteTest() override {
    _report::_set_page_write_fault({});
    _report::_set_page_copier({});
  }

  std::shared_ptr<Report> write_and_load(const ravok_test::ReportSpec& spec = ravok_test::sample_report_spec()) {
    ravok_test::write_report(report_dir(), spec);
    make_strictly_valid(report_dir());
    return Report::load_from_dir(report_dir());
  }

  /// A copy of a corpus report folder (relative to the corpus), loaded; its
  /// folder is `report->report_dir()`.
  std::shared_ptr<Report> load_corpus_copy(const std::string& relative) {
    const fs::path source = *ravok_test::shared_dir() / "corpus" / relative;
    const fs::path target = tmp_ / "corpus" / source.filename();
    fs::create_directories(target.parent_path());
    fs::copy(source, target, fs::copy_options::recursive);
    return Report::load_from_dir(target);
  }

  static std::vector<std::string> names_of(const std::vector<std::shared_ptr<Page>>& pages) {
    std::vector<std::string> names;
    for (const auto& page : pages) names.push_back(page->name());
    return names;
  }

  /// Every file below `root` by relative path, with its bytes.
  static std::map<std::string, std::string> files_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto& [path, bytes] : ravok_test::tree_files(root)) files[path] = bytes;
    return files;
  }

  /// Every folder below `root`, relative; and the parsed JSON of every file.
  static std::map<std::string, Json> parsed_tree(const fs::path& root) {
    std::map<std::string, Json> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = fs::relative(entry.path(), root).string();
      if (entry.is_directory()) {
        tree[relative + "/"] = nullptr;
      } else if (entry.path().extension() == ".json") {
        tree[relative] = core::read_json_file(entry.path());
      }
    }
    return tree;
  }
};

}  // namespace ravok_object_model
