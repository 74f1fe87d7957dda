// Visual calculations copied between visuals into the same place of the
// target query.

#include "ravok_object_model/io/copier/artifacts.hpp"

#include <gtest/gtest.h>

#include "copier_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace copier_fixture;
using ravok_object_model::Json;
using ravok_object_model::io::copier::_append_visual_calculation_binding;
using ravok_object_model::io::copier::_extract_visual_calculation_bindings;
using ravok_object_model::io::copier::CopyResult;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;

/// A projection holding the calculation `name`.
std::string calc(const char* name) {
  return std::string(R"({"field": {"NativeVisualCalculation": {"Name": ")") + name +
         R"x(", "Expression": "RUNNINGSUM([Sales])"}}, "queryRef": ")x" + name + "\"}";
}
std::string column(const char* name) {
  return std::string(R"({"field": {"Column": {"Property": ")") + name + "\"}}}";
}

std::string visual(const std::string& query) {
  return R"({"name": "v", "visual": {"visualType": "table", "query": )" + query + "}}";
}

TEST(VisualCalculationBindings, SelectFirstThenRolesEachNameOnce) {
  Json document = Json::parse(visual(R"({"Select": [)" + calc("A") + "," + column("c") + R"(],
      "queryState": {"Values": {"projections": [)" + calc("A") + "," + calc("B") + R"(]},
                     "Skip": "not a role",
                     "Tooltips": {"projections": [)" + calc("B") + "," + calc("C") + "]}}}"));
  const auto bindings = _extract_visual_calculation_bindings(document);
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].location, "Select");
  EXPECT_EQ(bindings[0].role, std::nullopt);
  EXPECT_EQ(bindings[0].projection, &document["visual"]["query"]["Select"][0]);
  EXPECT_EQ(bindings[1].location, "queryState");
  EXPECT_EQ(bindings[1].role, "Values");
  EXPECT_EQ(bindings[1].projection->at("queryRef"), "B");
  EXPECT_EQ(bindings[2].role, "Tooltips");
  EXPECT_EQ(bindings[2].projection->at("queryRef"), "C");

  Json empty = Json::parse(R"({"name": "v"})");
  EXPECT_TRUE(_extract_visual_calculation_bindings(empty).empty());
}

TEST(VisualCalculationBindings, AppendCreatesWhatIsMissing) {
  Json query = Json::object();
  _append_visual_calculation_binding(query, "queryState", "Values", Json{{"p", 1}});
  _append_visual_calculation_binding(query, "queryState", "", Json{{"p", 2}});
  _append_visual_calculation_binding(query, "Select", std::nullopt, Json{{"p", 3}});
  _append_visual_calculation_binding(query, "queryState", "Values", Json{{"p", 4}});
  EXPECT_EQ(query, Json::parse(R"({"queryState": {"Values": {"projections": [{"p": 1}, {"p": 4}]}},
      "Select": [{"p": 2}, {"p": 3}]})"));
}

class CopyVisualCalculations : public ::testing::Test {
protected:
  TempDir tmp_;
  fs::path source_ = tmp_ / "src.Visual";
  fs::path target_ = tmp_ / "dst.Visual";

  void write(const fs::path& folder, const std::string& text) { ravok_test::write_file(folder / "visual.json", text); }
  Json target_query() const { return read(target_ / "visual.json").at("visual").at("query"); }
};

TEST_F(CopyVisualCalculations, CopiesIntoTheSamePlaceAndSkipsNamesTheTargetHas) {
  write(source_, visual(R"({"Select": [)" + calc("A") + R"(], "queryState": {
      "Values": {"projections": [)" + calc("A") + "," + calc("B") + "," + calc("Dup") + R"(]},
      "Axis": {"projections": [)" + calc("C") + R"(]},
      "Legend": {"projections": [)" + calc("Dup") + "]}}}"));
  write(target_, visual(R"({"Select": [)" + column("x") + R"(], "queryState": {
      "Values": {"projections": [)" + column("x") + R"(]}, "Rows": {"projections": [)" + calc("C") + "]}}}"));
  const auto results = ReportCopier::copy_visual_calculations(source_, target_);
  const std::vector<CopyResult> expected = {
      {.success = true, .new_id = "A", .artifact_type = "visual_calculation", .source_name = "A"},
      {.success = true, .new_id = "B", .artifact_type = "visual_calculation", .source_name = "B"},
      {.success = true, .new_id = "Dup", .artifact_type = "visual_calculation", .source_name = "Dup"},
      {.success = false, .new_id = "", .artifact_type = "visual_calculation",
       .source_name = "C (skipped: already exists)"},
  };
  EXPECT_EQ(results, expected);
  EXPECT_EQ(target_query(), Json::parse(R"({"Select": [)" + column("x") + "," + calc("A") + R"(], "queryState": {
      "Values": {"projections": [)" + column("x") + "," + calc("B") + "," + calc("Dup") + R"(]},
      "Rows": {"projections": [)" + calc("C") + "]}}}"));
}

TEST_F(CopyVisualCalculations, SelectionAndTargetsWithoutAQuery) {
  write(source_, visual(R"({"queryState": {"Values": {"projections": [)" + calc("A") + "," + calc("B") + "]}}}"));
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> names;
    std::vector<std::string> copied;
  };
  const Case cases[] = {
      {"by name", std::vector<std::string>{"B"}, {"B"}},
      {"case counts: nothing, yet the file is rewritten", std::vector<std::string>{"b"}, {}},
      {"empty list: all", std::vector<std::string>{}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(target_, R"({"name": "t"})");
    const auto results = ReportCopier::copy_visual_calculations(source_, target_, c.names);
    std::vector<std::string> copied;
    for (const CopyResult& result : results) copied.push_back(result.new_id);
    EXPECT_EQ(copied, c.copied);
    std::string projections;
    for (const std::string& name : c.copied) {
      if (!projections.empty()) projections += ",";
      projections += calc(name.c_str());
    }
    const Json expected = c.copied.empty()
                              ? Json::object()
                              : Json::parse(R"({"queryState": {"Values": {"projections": [)" + projections + "]}}}");
    EXPECT_EQ(target_query(), expected);
  }
}

TEST_F(CopyVisualCalculations, OntoItselfSkipsAllAndStillRewrites) {
  write(source_, visual(R"({"Select": [)" + calc("A") + "]}"));
  const auto results = ReportCopier::copy_visual_calculations(source_, source_);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].success);
  EXPECT_EQ(read(source_ / "visual.json"), Json::parse(visual(R"({"Select": [)" + calc("A") + "]}")));
}

TEST_F(CopyVisualCalculations, RefusalsAndNoCalculationsWriteNothing) {
  write(target_, visual(R"({"Select": []})"));
  const std::string bytes = ravok_test::read_file(target_ / "visual.json");
  write(source_, visual(R"({"Select": [)" + column("c") + "]}"));
  EXPECT_TRUE(ReportCopier::copy_visual_calculations(source_, target_).empty());
  EXPECT_EQ(ravok_test::read_file(target_ / "visual.json"), bytes);

  expect_throw_msg<core::FileNotFoundError>(
      [&] { ReportCopier::copy_visual_calculations(tmp_ / "none", tmp_ / "none2"); },
      "Source visual.json not found: " + (tmp_ / "none").string());
  expect_throw_msg<core::FileNotFoundError>([&] { ReportCopier::copy_visual_calculations(source_, tmp_ / "none"); },
                                            "Target visual.json not found: " + (tmp_ / "none").string());

  write(source_, visual(R"({"Select": [{"field": {"NativeVisualCalculation": {"Expression": "1"}}}]})"));
  expect_throw_msg<core::KeyError>([&] { ReportCopier::copy_visual_calculations(source_, target_); }, "'Name'");
  EXPECT_EQ(ravok_test::read_file(target_ / "visual.json"), bytes);

  write(source_, visual(R"({"Select": [)" + calc("A") + "]}"));
  write(target_, R"({"visual": {"query": {"Select": {"a": 1}}}})");
  const std::string odd = ravok_test::read_file(target_ / "visual.json");
  expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_visual_calculations(source_, target_); },
                                     "visual.query.Select must be a list");
  EXPECT_EQ(ravok_test::read_file(target_ / "visual.json"), odd);
}

}  // namespace
