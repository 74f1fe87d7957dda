#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "savable_report.hpp"

namespace ravok_object_model {
namespace {

using conditional_formatting::apply::ExtensionMeasureRequest;
using ravok_test::expect_throw_msg;
using ravok_test::write_json;

const std::string kSchema = std::string(_report::EXTENSIONS_SCHEMA_URL);

class ExtensionsTest : public ReportTest {
protected:
  fs::path extensions_file() const { return definition() / "reportExtensions.json"; }

  std::shared_ptr<Report> load_with(const Json& document) {
    write_savable(report_dir());
    write_json(extensions_file(), document);
    return Report::load_from_dir(report_dir());
  }

  static Json measure(const std::string& name, const std::string& expression) {
    return Json{{"name", name}, {"expression", expression}, {"dataType", "Double"}};
  }
  static Json entity(const std::string& name, Json measures) {
    return Json{{"name", name}, {"measures", std::move(measures)}};
  }
  static Json doc(Json entities) {
    return Json{{"$schema", kSchema}, {"name", "extension"}, {"entities", std::move(entities)}};
  }
};

TEST_F(ExtensionsTest, WithoutAFileTheDefaultIsNotCachedAndAnAddIsWrittenOnSave) {
  auto report = write_savable(report_dir());
  EXPECT_EQ(report->report_extensions(), doc(Json::array()));
  EXPECT_FALSE(report->_extensions().has_value());
  EXPECT_TRUE(report->list_extension_measures().empty());
  EXPECT_EQ(report->get_extension_measure("Sales", "Total"), nullptr);
  EXPECT_FALSE(report->is_dirty());
  report->save();
  EXPECT_FALSE(fs::exists(extensions_file()));

  report->add_extension_measure({.table = "Sales", .name = "Total", .expression = "SUM(Sales[Amount])"});
  EXPECT_TRUE(report->dirty_fields().contains("extensions"));
  report->save();
  const Json written = core::read_json_file(extensions_file());
  EXPECT_EQ(written, doc(Json::array({entity("Sales", Json::array({Json{
                                                          {"name", "Total"},
                                                          {"expression", "SUM(Sales[Amount])"},
                                                          {"dataType", "Double"}}}))})));
  EXPECT_EQ(written["entities"][0]["measures"][0].begin().key(), "name");
  EXPECT_TRUE(report->_has_extension_measure("Sales", "Total"));
  EXPECT_FALSE(report->_has_extension_measure("sales", "Total"));

  // Removing the last measure deletes the file on save.
  report->remove_extension_measure("Sales", "Total");
  EXPECT_EQ(report->report_extensions()["entities"], Json::array());
  report->save();
  EXPECT_FALSE(fs::exists(extensions_file()));
}

TEST_F(ExtensionsTest, ALegacyFileMigratesWithOneWarningAndSavesInTheCurrentForm) {
  const Json legacy{{"queryExtensions",
                     Json{{"entities", Json::array({Json{
                                           {"name", "Sales"},
                                           {"properties", Json::array({Json{{"name", "Total Sales"},
                                                                            {"dataType", "Int64"},
                                                                            {"expression", Json::array({"SUM(Sales[Amount])"})},
                                                                            {"isHidden", true},
                                                                            {"formatString", ""}},
                                                                       Json{{"name", "Odd"},
                                                                            {"dataType", "double"},
                                                                            {"expression", Json::array()},
                                                                            {"isHidden", false}},
                                                                       Json{{"name", "Plain"}}})}}})}}}};
  auto report = load_with(legacy);
  core::ScopedWarningCapture capture;
  const Json& loaded = report->report_extensions();
  report->list_extension_measures();
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0],
            "Migrating legacy queryExtensions format to official entities[].measures[] format. Save the report to "
            "persist the migration.");
  const Json expected = doc(Json::array({entity(
      "Sales", Json::array({Json{{"name", "Total Sales"}, {"dataType", "Integer"}, {"expression", "SUM(Sales[Amount])"},
                                 {"hidden", true}},
                            Json{{"name", "Odd"}, {"dataType", "Variant"}, {"expression", ""}},
                            Json{{"name", "Plain"}, {"dataType", "Double"}, {"expression", ""}}}))}));
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(loaded["entities"][0]["measures"][0].dump(), expected["entities"][0]["measures"][0].dump());
  EXPECT_TRUE(report->dirty_fields().contains("extensions"));
  report->save();
  EXPECT_EQ(core::read_json_file(extensions_file()), expected);
}

TEST_F(ExtensionsTest, MissingKeysAreRepairedAfterTheOthersAndUnknownKeysSurvive) {
  auto report = load_with(Json{{"entities", Json::array({entity("Sales", Json::array({measure("A", "1")}))})},
                               {"custom", 7}});
  const Json& loaded = report->report_extensions();
  std::vector<std::string> keys;
  for (auto it = loaded.begin(); it != loaded.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"entities", "custom", "$schema", "name"}));
  EXPECT_TRUE(report->dirty_fields().contains("extensions"));
  EXPECT_EQ(&report->report_extensions(), &loaded);

  auto clean = load_with(doc(Json::array({entity("Sales", Json::array({measure("A", "1")}))})));
  clean->report_extensions();
  EXPECT_FALSE(clean->is_dirty());
}

TEST_F(ExtensionsTest, AddingValidatesAndRefusesANameInAnyLetterCase) {
  auto report = load_with(doc(Json::array({entity("Sales", Json::array({measure("Total", "1")})),
                                           Json{{"name", "Odd"}, {"measures", nullptr}}})));
  expect_throw_msg<core::ValueError>(
      [&] { report->add_extension_measure({.table = "Sales", .name = "total", .expression = "2"}); },
      "Measure 'total' already exists in table 'Sales'");
  EXPECT_FALSE(report->is_dirty());
  report->add_extension_measure({.table = "sales", .name = "Total", .expression = "2", .data_type = "String"});
  report->add_extension_measure({.table = "Odd",
                                 .name = "M",
                                 .expression = "3",
                                 .format_string = "",
                                 .hidden = false,
                                 .description = "d"});
  EXPECT_EQ(report->get_extension_measure("sales", "Total")->at("dataType"), "Text");
  EXPECT_EQ(*report->get_extension_measure("Odd", "M"),
            (Json{{"name", "M"}, {"expression", "3"}, {"dataType", "Double"}, {"description", "d"}}));
  EXPECT_THROW(report->add_extension_measure({.table = "Sales", .name = "X", .expression = "1", .data_type = "double"}),
               core::ValueError);
  EXPECT_THROW(report->add_extension_measure({.table = "Sales", .name = "  ", .expression = "1"}), core::ValueError);

  const auto rows = report->extension_measures();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["table"], "sales");
  EXPECT_EQ(rows[2].begin().key(), "table");
}

TEST_F(ExtensionsTest, ALoadedModelSeesAddsRenamesAndRemovalsAtOnce) {
  auto report = load_with(doc(Json::array()));
  auto model = std::make_shared<SemanticModel>("m");
  report->set_semantic_model(model);
  report->add_extension_measure({.table = "Sales", .name = "Total", .expression = "1", .format_string = "#,##0.00"});
  const auto* info = model->extension_measures().find("Sales.Total");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->field_type, "Measure");
  EXPECT_TRUE(info->is_extension);
  EXPECT_EQ(info->format_string, "#,##0.00");
  report->rename_extension_measure("Sales", "Total", "Revenue");
  EXPECT_EQ(model->extension_measures().keys(), std::vector<std::string>{"Sales.Revenue"});
  EXPECT_EQ(model->extension_measures().find("Sales.Revenue")->format_string, "#,##0.00");
  report->remove_extension_measure("Sales", "Revenue");
  EXPECT_TRUE(model->extension_measures().empty());
}

TEST_F(ExtensionsTest, SetValidatesTheWholeTrialCopyAndKeepsKeyOrder) {
  auto report = load_with(doc(Json::array({entity(
      "Sales", Json::array({Json{{"name", "Total"}, {"expression", "1"}, {"dataType", "Double"}, {"formatString", "0"},
                                 {"hidden", true}, {"x", 1}},
                            Json{{"name", "Bad"}, {"expression", "1"}, {"dataType", "Weird"}}}))})));
  EXPECT_FALSE(report->set_extension_measure("sales", "Total", {.expression = std::string("2")}));
  EXPECT_FALSE(report->is_dirty());

  ASSERT_TRUE(report->set_extension_measure("Sales", "Total",
                                            {.expression = std::string("2"),
                                             .data_type = _report::Null{},
                                             .format_string = _report::Null{},
                                             .description = std::string(""),
                                             .hidden = false,
                                             .references = Json{{"measures", Json::array()}}}));
  const Json& stored = *report->get_extension_measure("Sales", "Total");
  EXPECT_EQ(stored.dump(), Json({{"name", "Total"}, {"expression", "2"}, {"dataType", "Double"}, {"x", 1},
                                 {"description", ""}, {"references", Json{{"measures", Json::array()}}}})
                               .dump());
  EXPECT_TRUE(report->dirty_fields().contains("extensions"));
  ASSERT_TRUE(report->set_extension_measure("Sales", "Total", {.data_type = std::string("String"), .hidden = true}));
  EXPECT_EQ(stored["dataType"], "Text");
  EXPECT_EQ(stored["hidden"], true);

  const Json before = *report->get_extension_measure("Sales", "Total");
  EXPECT_THROW(report->set_extension_measure("Sales", "Total", {.expression = std::string("  ")}), core::ValueError);
  EXPECT_THROW(report->set_extension_measure("Sales", "Total", {.expression = _report::Null{}}), core::ValueError);
  EXPECT_EQ(*report->get_extension_measure("Sales", "Total"), before);
  // A stored measure that already fails blocks every update but one that mends it.
  EXPECT_THROW(report->set_extension_measure("Sales", "Bad", {.description = std::string("d")}), core::ValueError);
  EXPECT_TRUE(report->set_extension_measure("Sales", "Bad", {.data_type = std::string("Integer")}));
}

TEST_F(ExtensionsTest, SelectionAndClearingNameEachMeasureOnce) {
  auto report = load_with(doc(Json::array({entity("Sales", Json::array({measure("Total", "1"), measure("Margin", "2")})),
                                           entity("Finance", Json::array({measure("Total", "3")}))})));
  expect_throw_msg<core::ValueError>([&] { report->_select_extension_measures(std::nullopt, false); },
                                     "Specify measures with measure_names, or use all_measures=True.");
  expect_throw_msg<core::ValueError>(
      [&] { report->_select_extension_measures(std::vector<std::string>{"total"}, false); },
      "Measure 'total' is ambiguous across entities; qualify it as Entity.Measure (one of: Finance.Total, "
      "Sales.Total).");
  expect_throw_msg<core::ValueError>(
      [&] { report->_select_extension_measures(std::vector<std::string>{"Nope"}, false); },
      "Measure 'Nope' not found. Available: Margin, Total, Total");
  EXPECT_EQ(report->_select_extension_measures(std::vector<std::string>{"nothing"}, true).size(), 3u);

  const _report::ClearExtensionMeasuresOptions twice{
      .measure_names = std::vector<std::string>{"sales.total", "MARGIN", "Sales.Total"}, .dry_run = true};
  const std::vector<_report::MeasurePair> expected{{"Sales", "Total"}, {"Sales", "Margin"}};
  EXPECT_EQ(report->clear_extension_measures(twice), expected);
  EXPECT_FALSE(report->is_dirty());
  auto real = twice;
  real.dry_run = false;
  EXPECT_EQ(report->clear_extension_measures(real), expected);
  EXPECT_EQ(report->report_extensions()["entities"], Json::array({entity("Finance", Json::array({measure("Total", "3")}))}));

  expect_throw_msg<core::KeyError>([&] { report->remove_extension_measure("Sales", "Total"); },
                                   "Table 'Sales' not found. Available: Finance");
  expect_throw_msg<core::KeyError>([&] { report->remove_extension_measure("Finance", "X"); },
                                   "Measure 'X' not found in table 'Finance'. Available: Total");
}

TEST_F(ExtensionsTest, ListingAllRowsKeepsStoredValues) {
  auto report = write_savable(report_dir());
  EXPECT_TRUE(report->list_all_extension_measures().empty());
  report = load_with(doc(Json::array({Json{{"measures", Json::array({Json{{"name", "A"}, {"dataType", "Int64"}}})}}})));
  const auto rows = report->list_all_extension_measures();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(), Json({{"table", "Unknown"}, {"name", "A"}, {"expression", nullptr}, {"dataType", "Int64"},
                                  {"formatString", nullptr}})
                                .dump());
}

TEST_F(ExtensionsTest, RenamingRewritesReferencesAndDaxOutsideLiterals) {
  const Json uses{{"name", "Uses"},
                  {"expression", "[Old Rev] * 2 & \"[Old Rev]\" & [old rev]"},
                  {"dataType", "Double"},
                  {"references", Json{{"measures", Json::array({Json{{"schema", "extension"}, {"entity", "sales"},
                                                                     {"name", "Old Rev"}},
                                                                Json{{"schema", "model"}, {"entity", "Sales"},
                                                                     {"name", "Old Rev"}}})}}}};
  auto report = load_with(doc(Json::array({entity("Sales", Json::array({measure("Old Rev", "1"), uses,
                                                                         measure("Total", "0")})),
                                           entity("Other", Json::array({measure("Far", "[Old Rev] + 1")}))})));
  report->rename_extension_measure("Sales", "Old Rev", "New Rev");
  const Json& document = report->report_extensions();
  const Json& sales = document["entities"][0]["measures"];
  EXPECT_EQ(sales[0]["name"], "New Rev");
  EXPECT_EQ(sales[1]["expression"], "[New Rev] * 2 & \"[Old Rev]\" & [New Rev]");
  EXPECT_EQ(sales[1]["references"]["measures"][0]["name"], "New Rev");
  EXPECT_EQ(sales[1]["references"]["measures"][1]["name"], "Old Rev");
  EXPECT_EQ(document["entities"][1]["measures"][0]["expression"], "[New Rev] + 1");
  EXPECT_TRUE(report->dirty_fields().contains("extensions"));

  // The clash check ignores letter case, the measure itself excepted.
  expect_throw_msg<core::ValueError>([&] { report->rename_extension_measure("Sales", "New Rev", "TOTAL"); },
                                     "Measure 'TOTAL' already exists in table 'Sales'");
  expect_throw_msg<core::ValueError>([&] { report->rename_extension_measure("Sales", "Missing", "Total"); },
                                     "Measure 'Total' already exists in table 'Sales'");
  report->rename_extension_measure("Sales", "New Rev", "new rev");
  EXPECT_EQ(sales[0]["name"], "new rev");
  expect_throw_msg<core::KeyError>([&] { report->rename_extension_measure("Nope", "a", "b"); },
                                   "Table 'Nope' not found. Available: Sales, Other");
  expect_throw_msg<core::KeyError>([&] { report->rename_extension_measure("Other", "a", "b"); },
                                   "Measure 'a' not found in table 'Other'. Available: Far");
}

TEST_F(ExtensionsTest, RenamingRebindsTheVisualsThatShowTheMeasure) {
  auto report = load_with(doc(Json::array({entity("Sales", Json::array({measure("Old Rev", "1")}))})));
  auto visual = report->pages().front()->visuals().front();
  const Json field_ref{{"Measure", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", "Sales"}}}}}, {"Property", "Old Rev"}}}};
  const Json projection{{"field", field_ref}, {"queryRef", "Sales.Old Rev"}};
  visual->_data()["visual"]["query"]["queryState"]["Values"]["projections"] = Json::array({projection});
  report->rename_extension_measure("Sales", "Old Rev", "New Rev");
  const Json& field = visual->_data()["visual"]["query"]["queryState"]["Values"]["projections"][0]["field"];
  EXPECT_EQ(field["Measure"]["Property"], "New Rev");
  EXPECT_TRUE(visual->is_dirty());
}

TEST_F(ExtensionsTest, RenamingGoesThroughTheFieldReplacer) {
  auto report = load_with(doc(Json::array({entity("Sales", Json::array({measure("A", "1")}))})));
  std::vector<std::string> calls;
  auto previous = Report::_set_rename_field_replacer(
      [&](Report&, const std::string& from, const std::string& to) { calls.push_back(from + " -> " + to); });
  report->rename_extension_measure("Sales", "A", "B");
  Report::_set_rename_field_replacer(previous);
  EXPECT_EQ(calls, std::vector<std::string>{"Sales.A -> Sales.B"});
}

struct RenameCase {
  std::string expression;
  std::string old_name;
  std::string new_name;
  std::string expected;
};

TEST(RenameDaxReference, WorkedExamples) {
  const std::vector<RenameCase> cases = {
      {"SUM(Sales[Amount]) / [Old]", "Old", "New", "SUM(Sales[Amount]) / [New]"},
      {"[old] + [OLD] + [Older] + [ Old ]", "Old", "New", "[New] + [New] + [Older] + [ Old ]"},
      {"\"[Old]\" & [Old]", "Old", "New", "\"[Old]\" & [New]"},
      {"\"say \"\"[Old]\"\"\" & [Old]", "Old", "New", "\"say \"\"[Old]\"\"\" & [New]"},
      {"\"a\" \"b\" [Old]", "Old", "New", "\"a\" \"b\" [New]"},
      {"\"abc [Old]", "Old", "New", "\"abc [New]"},
      {"'T'[Old] + 'My [Old] T'[X]", "Old", "New", "'T'[New] + 'My [New] T'[X]"},
      {"[Old] // [Old]", "Old", "New", "[New] // [New]"},
      {"[a.b] + [a+b]", "a.b", "c", "[c] + [a+b]"},
      {"[SALES]", "Sales", "Sales", "[Sales]"},
      {"[Ärger] & \"x\ny\" & [ärger]", "ÄRGER", "$1\\[x]", "[$1\\[x]] & \"x\ny\" & [$1\\[x]]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_report::_rename_dax_measure_reference(c.expression, c.old_name, c.new_name), c.expected) << c.expression;
}

}  // namespace
}  // namespace ravok_object_model
