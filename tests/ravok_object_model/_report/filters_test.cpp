#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "pages_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

std::shared_ptr<Filter> detached(const std::string& name) {
  return Filter::create_detached(Json{{"name", name}, {"type", "Categorical"}}, "report.json");
}

class ReportFilterTest : public ReportTest {
protected:
  std::shared_ptr<Report> load_with(const Json& report_json) {
    write_and_load();
    Json document = report_json;
    document["$schema"] = core::read_json_file(definition() / "report.json")["$schema"];
    document["themeCollection"] = Json::object();
    document["layoutOptimization"] = "None";
    write_json(definition() / "report.json", document);
    return Report::load_from_dir(report_dir());
  }
};

TEST_F(ReportFilterTest, TheFirstFilterCreatesTheConfigurationAndOneUndoStep) {
  auto report = load_with(Json::object());
  EXPECT_TRUE(report->filters().empty());
  EXPECT_EQ(report->filter_config(), Json::object());
  EXPECT_EQ(report->filter_config_path(), definition() / "report.json");
  report->track_history([&](Report& tracked) {
    tracked.add_filter(detached("f1"));
    ASSERT_EQ(tracked.history().size(), 1u);
    const auto& change = std::get<core::history::Change>(*tracked.history()[0]);
    EXPECT_EQ(change.field, "filterConfig.filters");
    EXPECT_EQ(change.old_value, Json::array());
    EXPECT_EQ(change.new_value.size(), 1u);
    tracked.undo();
    EXPECT_TRUE(tracked.filters().empty());
    tracked.redo();
  });
  EXPECT_EQ(report->_json()["filterConfig"]["filters"][0]["name"], "f1");
  EXPECT_TRUE(report->dirty_fields().contains("filterConfig"));
  report->save();
  EXPECT_EQ(core::read_json_file(definition() / "report.json")["filterConfig"]["filters"][0]["name"], "f1");
  expect_throw_msg<core::TypeError>(
      [&] { report->add_filter(nullptr); },
      "add_filter() requires a Filter instance, got NoneType. Use Filter.basic(), Filter.advanced(), etc. to create "
      "filters.");
}

TEST_F(ReportFilterTest, RemovingTakesTheFirstOfANameAndTidiesTheConfiguration) {
  auto report = load_with(Json{{"filterConfig", Json{{"filters", Json::array({Json{{"name", "a"}, {"v", 1}},
                                                                               Json{{"name", "a"}, {"v", 2}}})},
                                                    {"filterSortOrder", "Custom"}}}});
  EXPECT_FALSE(report->remove_filter("zzz"));
  EXPECT_FALSE(report->is_dirty());
  EXPECT_TRUE(report->remove_filter("a"));
  EXPECT_EQ(report->filters().at(0)->_json()["v"], 2);
  EXPECT_TRUE(report->remove_filter("a"));
  EXPECT_EQ(report->_json()["filterConfig"], (Json{{"filterSortOrder", "Custom"}}));
  auto bare = load_with(Json{{"filterConfig", Json{{"filters", Json::array({Json{{"name", "only"}}})}}}});
  EXPECT_TRUE(bare->remove_filter("only"));
  EXPECT_FALSE(bare->_json().contains("filterConfig"));
}

TEST_F(ReportFilterTest, FiltersAreLiveOverTheDocumentAndTheConfigIsACopy) {
  auto report = load_with(Json{{"filterConfig", Json{{"filters", Json::array({Json{{"name", "f"}}})}}}});
  Json config = report->filter_config();
  config["filters"].clear();
  EXPECT_EQ(report->filters().size(), 1u);
  EXPECT_FALSE(report->is_dirty());
  auto filter = report->filters().at(0);
  filter->set_is_hidden(true);
  EXPECT_EQ(report->_json()["filterConfig"]["filters"][0]["isHiddenInViewMode"], true);
  EXPECT_TRUE(report->is_dirty());
  // The same filter added twice is there twice; a query set removes through
  // the report.
  auto twice = detached("t");
  report->add_filter(twice);
  report->add_filter(detached("t"));
  EXPECT_EQ(report->filters().size(), 3u);
  EXPECT_EQ(report->query_filters().clear(), 3);
  EXPECT_EQ(report->_json().contains("filterConfig"), false);
}

}  // namespace
}  // namespace ravok_object_model
