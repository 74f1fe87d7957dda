// Filters copied between report, page and visual files.

#include <gtest/gtest.h>

#include "copier_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace copier_fixture;
using ravok_object_model::Json;
using ravok_object_model::io::copier::CopyResult;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;

std::vector<std::string> source_names(const std::vector<CopyResult>& results) {
  std::vector<std::string> names;
  for (const CopyResult& result : results) names.push_back(result.source_name);
  return names;
}

class CopyFilters : public ::testing::Test {
protected:
  TempDir tmp_;
  fs::path source_ = tmp_ / "page.json";
  fs::path target_ = tmp_ / "visual.json";
  ScriptedDraws draws_;
};

TEST_F(CopyFilters, SelectsByNameOrDisplayNameAndLabelsEachCopy) {
  put(source_, R"({"filterConfig": {"filters": [
      {"name": "f1", "displayName": "Region", "field": {"Column": {"Property": "R"}}},
      {"name": "f2", "field": {"Column": {"Property": "Year"}}},
      {"name": "f3", "displayName": "", "field": {"Measure": {"Property": "Sales"}}},
      {"name": "f4", "field": {"Aggregation": {}}},
      {"name": "f5", "displayName": "f1", "field": {"Column": {}}}]}})");
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> names;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"no names: all", std::nullopt, {"Region", "Year", "Sales", "Unknown", "f1"}},
      {"empty list: all", std::vector<std::string>{}, {"Region", "Year", "Sales", "Unknown", "f1"}},
      {"a name that is another's display name selects both", std::vector<std::string>{"f1"}, {"Region", "f1"}},
      {"by display name", std::vector<std::string>{"Region"}, {"Region"}},
      {"case counts", std::vector<std::string>{"region"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(target_, R"({"name": "v", "filterConfig": {"filters": [{"name": "own"}]}})");
    const std::vector<CopyResult> results = ReportCopier::copy_filters(source_, target_, c.names);
    EXPECT_EQ(source_names(results), c.labels);
    const Json written = read(target_);
    const Json& filters = written.at("filterConfig").at("filters");
    ASSERT_EQ(filters.size(), results.size() + 1);
    EXPECT_EQ(filters.at(0), (Json{{"name", "own"}}));
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_TRUE(results[i].success);
      EXPECT_EQ(results[i].artifact_type, "filter");
      EXPECT_EQ(results[i].new_id.size(), 20u);
      EXPECT_EQ(filters.at(i + 1).at("name"), results[i].new_id);
    }
  }
}

TEST_F(CopyFilters, CopiesEverythingButTheName) {
  put(source_, R"({"filterConfig": {"filters": [{"name": "f1", "displayName": "D", "type": "Advanced",
      "filter": {"Version": 2}}]}})");
  put(target_, R"({"filterConfig": {"filters": [{"name": "x", "displayName": "D"}], "filterSortOrder": "Custom"}})");
  draws_.queue(CopyDraw::filter_id, "00000000000000000001");
  const auto results = ReportCopier::copy_filters(source_, target_);
  EXPECT_EQ(results, (std::vector<CopyResult>{{.success = true, .new_id = "00000000000000000001",
                                               .artifact_type = "filter", .source_name = "D"}}));
  EXPECT_EQ(read(target_), Json::parse(R"({"filterConfig": {"filters": [{"name": "x", "displayName": "D"},
      {"name": "00000000000000000001", "displayName": "D", "type": "Advanced", "filter": {"Version": 2}}],
      "filterSortOrder": "Custom"}})"));
}

TEST_F(CopyFilters, TargetLayoutsAreRewrittenUnderFilterConfig) {
  put(source_, R"({"filters": [{"name": "a"}]})");
  struct Case {
    const char* target;
    const char* expected;
    std::optional<std::vector<std::string>> names;
  };
  const Case cases[] = {
      {R"({"filters": [{"name": "t"}], "k": 1})", R"({"k": 1, "filterConfig": {"filters": [{"name": "t"}, "NEW"]}})",
       std::nullopt},
      {R"({"filterConfig": {"filters": [{"name": "t"}]}, "filters": [{"name": "old"}]})",
       R"({"filterConfig": {"filters": [{"name": "t"}, "NEW"]}})", std::nullopt},
      // Nothing selected: the file is still rewritten in the current layout.
      {R"({"filterConfig": {"filters": []}, "filters": [{"name": "old"}]})", R"({})",
       std::vector<std::string>{"missing"}},
      {R"({"filterConfig": {"filters": [], "sort": 1}})", R"({"filterConfig": {"sort": 1}})",
       std::vector<std::string>{"missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    put(target_, c.target);
    const auto results = ReportCopier::copy_filters(source_, target_, c.names);
    std::string expected = c.expected;
    if (!results.empty()) expected.replace(expected.find("\"NEW\""), 5, R"({"name": ")" + results[0].new_id + "\"}");
    EXPECT_EQ(read(target_), Json::parse(expected));
  }
}

TEST_F(CopyFilters, NothingToCopyLeavesTheTargetAlone) {
  put(target_, R"({"filters": [{"name": "t"}]})");
  const std::string bytes = ravok_test::read_file(target_);
  for (const char* source : {"", R"({})", R"({"filterConfig": {"filters": []}})", R"({"filterConfig": {}})"}) {
    SCOPED_TRACE(source);
    fs::remove(source_);
    if (*source != '\0') put(source_, source);
    EXPECT_TRUE(ReportCopier::copy_filters(source_, target_).empty());
    EXPECT_TRUE(ReportCopier::copy_filters(source_, tmp_ / "missing.json").empty());
    EXPECT_EQ(ravok_test::read_file(target_), bytes);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "missing.json"));
}

TEST_F(CopyFilters, CopyingAFileOntoItselfAddsDuplicates) {
  put(source_, R"({"filterConfig": {"filters": [{"name": "a", "displayName": "A"}]}})");
  const auto results = ReportCopier::copy_filters(source_, source_);
  const Json filters = read(source_).at("filterConfig").at("filters");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters.at(1), (Json{{"name", results.at(0).new_id}, {"displayName", "A"}}));
}

TEST_F(CopyFilters, RefusalsWriteNothing) {
  struct Case {
    const char* source;
    const char* target;  // nullptr: no target file
    const char* message;  // "<path>" stands for the path of the offending file
    bool not_found;
  };
  const Case cases[] = {
      {R"({"filters": [{"name": "a"}]})", nullptr, "Target JSON file does not exist: <target>", true},
      {R"({"filterConfig": null})", "{}", "filterConfig must be an object: <source>", false},
      {R"({"filters": {"name": "a"}})", "{}", "filters must be a list: <source>", false},
      {R"({"filters": ["a"]})", "{}", "filters[0] must be an object: <source>", false},
      {R"({"filters": [{"name": "a"}]})", R"({"filterConfig": {"filters": 3}})", "filters must be a list: <target>",
       false},
      {R"({"filters": [{"name": "a"}]})", "[]", "filter file must contain a JSON object: <target>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(target_);
    ravok_test::write_file(source_, c.source);
    if (c.target != nullptr) ravok_test::write_file(target_, c.target);
    const auto before = files(tmp_.path());
    std::string message = c.message;
    const std::string source_marker = "<source>", target_marker = "<target>";
    if (auto at = message.find(source_marker); at != std::string::npos)
      message.replace(at, source_marker.size(), source_.string());
    if (auto at = message.find(target_marker); at != std::string::npos)
      message.replace(at, target_marker.size(), target_.string());
    if (c.not_found) {
      expect_throw_msg<core::FileNotFoundError>([&] { ReportCopier::copy_filters(source_, target_); }, message);
    } else {
      expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_filters(source_, target_); }, message);
    }
    EXPECT_EQ(files(tmp_.path()), before);
  }
}

TEST(SaveFilters, ReadsTheFileAgainAndRefusesAMissingOne) {
  TempDir tmp;
  put(tmp / "r.json", R"({"a": 1, "filterConfig": {"filters": [{"name": "x"}]}})");
  ReportCopier::_save_filters_to_json(tmp / "r.json", {Json{{"name", "y"}}});
  EXPECT_EQ(read(tmp / "r.json"), Json::parse(R"({"a": 1, "filterConfig": {"filters": [{"name": "y"}]}})"));
  ReportCopier::_save_filters_to_json(tmp / "r.json", {});
  EXPECT_EQ(read(tmp / "r.json"), Json::parse(R"({"a": 1})"));
  expect_throw_msg<core::FileNotFoundError>([&] { ReportCopier::_save_filters_to_json(tmp / "no.json", {}); },
                                            "Target JSON file does not exist: " + (tmp / "no.json").string());
  EXPECT_TRUE(ReportCopier::_load_filters_from_json(tmp / "no.json").empty());
}

}  // namespace
