#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;

std::vector<std::string> fields_of(const std::vector<core::history::HistoryEntryPtr>& entries) {
  std::vector<std::string> fields;
  for (const auto& entry : entries) {
    if (const auto* change = std::get_if<core::history::Change>(entry.get())) {
      fields.push_back(change->field.value_or("") + ": " + core::dumps_json(change->old_value, {.indent = {}}) +
                       " -> " + core::dumps_json(change->new_value, {.indent = {}}));
    }
  }
  return fields;
}

class ReportSettingsTest : public ReportTest {
protected:
  ReportSettingsTest() {
    ravok_test::use_flattened_fixtures(tmp_, env_, ravok_test::source_dir() / "tests" / "ravok_object_model" /
                                                       "_report" / "fixtures" / "flattened");
    reset_schema_caches();
  }
  ~ReportSettingsTest() override { reset_schema_caches(); }
  static void reset_schema_caches() {
    core::SchemaLoader::_reset_for_testing();
    core::EntitySchemaLoader::clear_cache();
  }

  std::shared_ptr<Report> load_with(const Json& extra) {
    auto report = write_and_load();
    for (const auto& [key, value] : extra.items()) report->_json()[key] = value;
    return report;
  }

  static std::string dump(const Report& report) { return core::dumps_json(report._json()); }
};

TEST_F(ReportSettingsTest, UnsetTypedSettingsReadTheSchemaDefaultsAndChangeNothing) {
  auto report = write_and_load();
  const std::string before = dump(*report);
  EXPECT_EQ(report->use_enhanced_tooltips(), false);
  EXPECT_EQ(report->pause_queries(), false);
  EXPECT_EQ(report->export_data_mode(), ExportDataMode::ALLOW_SUMMARIZED);
  EXPECT_EQ(report->pages_position(), PagesPosition::PAGES_PANE);
  EXPECT_EQ(report->query_limit_option(), QueryLimitOption::NONE);
  EXPECT_EQ(report->custom_memory_limit(), "");
  EXPECT_FALSE(report->has_setting("useEnhancedTooltips"));
  EXPECT_EQ(report->get_setting("useEnhancedTooltips"), nullptr);
  EXPECT_EQ(dump(*report), before);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReportSettingsTest, StoredValuesReadByFamily) {
  auto report = load_with({{"settings",
                            {{"exportDataMode", "Everything"},
                             {"customMemoryLimit", 512},
                             {"useScaledTooltips", "false"},
                             {"pauseQueries", 0},
                             {"useEnhancedTooltips", nullptr},
                             {"queryLimitOption", "SQLServerAS"}}}});
  EXPECT_EQ(report->export_data_mode(), std::nullopt);
  EXPECT_EQ(report->custom_memory_limit(), "512");
  EXPECT_EQ(report->use_scaled_tooltips(), true);
  EXPECT_EQ(report->pause_queries(), false);
  EXPECT_EQ(report->use_enhanced_tooltips(), false);  // null reads as the default
  EXPECT_EQ(report->query_limit_option(), QueryLimitOption::SQL_SERVER_AS);
  EXPECT_TRUE(report->has_setting("useEnhancedTooltips"));
  EXPECT_EQ(report->get_setting("useEnhancedTooltips"), nullptr);
  EXPECT_EQ(report->get_setting("customMemoryLimit"), 512);
}

TEST_F(ReportSettingsTest, TypedWritesGoThroughTheComponentWithOneUndoStepEach) {
  auto report = write_and_load();
  std::vector<std::string> fields;
  report->track_history([&](Report& r) {
    r.set_use_enhanced_tooltips(false);
    r.set_use_enhanced_tooltips(true);
    r.set_export_data_mode(ExportDataModeValue(ExportDataMode::ALLOW_SUMMARIZED));
    r.set_query_limit_option(EnumOrText<QueryLimitOption>(std::string("Custom")));
    r.set_custom_memory_limit("1024");
    fields = fields_of(r.history());
  });
  EXPECT_EQ(report->_json()["settings"],
            (Json{{"useEnhancedTooltips", true},
                  {"exportDataMode", "AllowSummarized"},
                  {"queryLimitOption", "Custom"},
                  {"customMemoryLimit", "1024"}}));
  EXPECT_EQ(fields, (std::vector<std::string>{"settings.useEnhancedTooltips: null -> false",
                                              "settings.useEnhancedTooltips: false -> true",
                                              "settings.exportDataMode: null -> \"AllowSummarized\"",
                                              "settings.queryLimitOption: null -> \"Custom\"",
                                              "settings.customMemoryLimit: null -> \"1024\""}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"settings"}));
}

TEST_F(ReportSettingsTest, RefusedTypedWritesNameTheProblemAndChangeNothing) {
  auto report = write_and_load();
  const std::string before = dump(*report);
  struct Case {
    std::function<void()> write;
    std::string message;
  };
  const std::vector<Case> value_errors{
      {[&] { report->set_use_enhanced_tooltips(nullptr); }, "settings.useEnhancedTooltips: Expected boolean, got NoneType"},
      {[&] { report->set_pause_queries("yes"); }, "settings.pauseQueries: Expected boolean, got str"},
  };
  for (const auto& c : value_errors) expect_throw_msg<core::ValueError>(c.write, c.message);
  const std::vector<Case> invalid{
      {[&] { report->set_export_data_mode(ExportDataModeValue(std::string("allowsummarized"))); },
       "Invalid export_data_mode: 'allowsummarized'. Must be one of: None, AllowSummarized, "
       "AllowSummarizedAndUnderlying"},
      {[&] { report->set_pages_position(EnumOrText<PagesPosition>(std::string("Top"))); },
       "Invalid pages_position: 'Top'. Must be one of: PagesPane, Bottom"},
      {[&] { report->set_query_limit_option(EnumOrText<QueryLimitOption>(std::string("auto"))); },
       "Invalid query_limit_option: 'auto'. Must be one of: None, Shared, Premium, SQLServerAS, AzureAS, Custom, "
       "Auto"},
  };
  for (const auto& c : invalid) expect_throw_msg<InvalidPropertyError>(c.write, c.message);
  EXPECT_EQ(dump(*report), before);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReportSettingsTest, ClearingAnEnumeratedOrTextSettingRemovesTheEntryWithoutAnUndoStep) {
  auto report = load_with({{"settings", {{"pagesPosition", "Bottom"}, {"customTimeoutLimit", "30"}}}});
  std::size_t steps = 1;
  report->track_history([&](Report& r) {
    r.set_pages_position(std::nullopt);
    r.set_custom_timeout_limit(std::nullopt);
    steps = r.history().size();
  });
  EXPECT_EQ(steps, 0U);
  EXPECT_EQ(report->_json()["settings"], Json::object());
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"settings"}));

  auto clean = write_and_load();
  clean->set_pages_position(std::nullopt);
  EXPECT_FALSE(clean->is_dirty());
  EXPECT_FALSE(clean->_json().contains("settings"));
}

TEST_F(ReportSettingsTest, SetSettingValidatesDescribedKeysAndWarnsForOthers) {
  auto report = write_and_load();
  expect_throw_msg<core::ValueError>([&] { report->set_setting("exportDataMode", "allowSummarized"); },
                                     "settings.exportDataMode: Value 'allowSummarized' not in ['AllowSummarized', "
                                     "'AllowSummarizedAndUnderlying', 'None']");
  EXPECT_FALSE(report->_json().contains("settings"));
  EXPECT_FALSE(report->is_dirty());

  core::ScopedWarningCapture capture;
  report->set_setting("customFlag", Json{{"a", 1}});
  report->set_setting("customFlag", Json{{"a", 1}});
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Unknown setting 'customFlag'. Value not validated.",
                                                          "Unknown setting 'customFlag'. Value not validated."}));
  EXPECT_EQ(report->get_setting("customFlag"), (Json{{"a", 1}}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"settings"}));
}

TEST_F(ReportSettingsTest, RemoveSettingRecordsOnlyAStoredValue) {
  auto report = load_with({{"settings", {{"useScaledTooltips", true}, {"pauseQueries", nullptr}}}});
  std::vector<std::string> fields;
  report->track_history([&](Report& r) {
    r.remove_setting("missing");
    r.remove_setting("pauseQueries");
    r.remove_setting("useScaledTooltips");
    fields = fields_of(r.history());
  });
  EXPECT_EQ(fields, (std::vector<std::string>{"settings.useScaledTooltips: true -> null"}));
  EXPECT_EQ(report->_json()["settings"], Json::object());

  auto clean = write_and_load();
  clean->remove_setting("useScaledTooltips");
  EXPECT_FALSE(clean->is_dirty());
}

TEST_F(ReportSettingsTest, UndoAndRedoOfSettingWritesGiveTheSameDocuments) {
  auto report = load_with({{"settings", {{"useScaledTooltips", true}, {"pagesPosition", "Bottom"}}}});
  report->track_history([&](Report& r) {
    const std::string original = dump(r);
    r.set_setting("useEnhancedTooltips", true);
    r.set_setting("useScaledTooltips", false);
    r.set_use_stylable_visual_container_header(true);
    r.remove_setting("pagesPosition");
    const std::string changed = dump(r);
    EXPECT_EQ(r.undo(4), 4);
    // An undone removal puts the key back at the end: only equality is promised.
    EXPECT_TRUE(core::json_equal(core::parse_json(dump(r)), core::parse_json(original)));
    EXPECT_EQ(dump(r).find("useEnhancedTooltips"), std::string::npos);
    EXPECT_EQ(r.redo(4), 4);
    EXPECT_EQ(dump(r), changed);
    EXPECT_EQ(r.undo(3), 3);
    EXPECT_EQ(r.redo(3), 3);
    EXPECT_EQ(dump(r), changed);
  });
}

TEST_F(ReportSettingsTest, SlowDataSourceFlags) {
  auto report = write_and_load();
  EXPECT_EQ(report->is_cross_highlighting_disabled(), nullptr);
  report->track_history([&](Report& r) {
    r.set_is_cross_highlighting_disabled(true);
    EXPECT_TRUE(r.history().empty());
  });
  EXPECT_EQ(report->_json()["slowDataSourceSettings"], (Json{{"isCrossHighlightingDisabled", true}}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"slowDataSourceSettings"}));
  EXPECT_EQ(report->is_cross_highlighting_disabled(), true);

  const std::vector<std::pair<std::function<void()>, std::string>> refused{
      {[&] { report->set_is_field_well_button_enabled(nullptr); }, "isFieldWellButtonEnabled must be bool, got NoneType"},
      {[&] { report->set_is_field_well_button_enabled(1); }, "isFieldWellButtonEnabled must be bool, got int"},
      {[&] { report->set_is_slicer_selections_button_enabled("yes"); },
       "isSlicerSelectionsButtonEnabled must be bool, got str"},
  };
  for (const auto& [write, message] : refused) expect_throw_msg<core::TypeError>(write, message);
  EXPECT_EQ(report->_json()["slowDataSourceSettings"], (Json{{"isCrossHighlightingDisabled", true}}));
}

TEST_F(ReportSettingsTest, FlagWritesKeepOtherEntriesAndNormaliseStoredOnes) {
  auto report = load_with({{"slowDataSourceSettings",
                            {{"isCrossHighlightingDisabled", nullptr},
                             {"is_slicer_selections_button_enabled", true},
                             {"futureSwitch", "on"}}}});
  EXPECT_EQ(report->is_slicer_selections_button_enabled(), true);
  EXPECT_EQ(report->is_cross_highlighting_disabled(), nullptr);
  report->set_is_apply_all_button_enabled(false);
  EXPECT_EQ(report->_json()["slowDataSourceSettings"],
            (Json{{"isSlicerSelectionsButtonEnabled", true}, {"isApplyAllButtonEnabled", false}, {"futureSwitch", "on"}}));

  // A record the validation refuses is kept as stored and written back.
  auto odd = load_with({{"slowDataSourceSettings", {{"isFieldWellButtonEnabled", "sometimes"}}}});
  EXPECT_EQ(odd->is_field_well_button_enabled(), "sometimes");
  odd->set_is_apply_all_button_enabled(true);
  EXPECT_EQ(odd->_json()["slowDataSourceSettings"],
            (Json{{"isFieldWellButtonEnabled", "sometimes"}, {"isApplyAllButtonEnabled", true}}));

  auto broken = load_with({{"slowDataSourceSettings", nullptr}});
  expect_throw_msg<core::TypeError>([&] { broken->slow_data_source_settings(); },
                                    "slowDataSourceSettings must be a dict, got NoneType");
}

TEST_F(ReportSettingsTest, ConfigAndFilterPaneAreViewsOverTheDocument) {
  auto report = write_and_load();
  report->_json().erase("objects");
  EXPECT_EQ(report->config(), Json::object());
  EXPECT_FALSE(report->_json().contains("config"));
  report->_json()["config"] = "{\"version\": \"5\"}";
  EXPECT_EQ(report->config(), "{\"version\": \"5\"}");

  auto first = report->filter_pane();
  EXPECT_EQ(report->_json()["objects"], Json::object());
  EXPECT_FALSE(report->is_dirty());
  EXPECT_TRUE(first.visible());
}

TEST_F(ReportSettingsTest, ContainersByNameAreMadeOnceAndDroppedOnRestore) {
  auto report = write_and_load();
  auto settings = report->component("settings");
  EXPECT_EQ(report->component("settings"), settings);
  EXPECT_EQ(report->_settings_component(), settings);
  EXPECT_NE(report->component("section"), nullptr);
  expect_throw_msg<core::AttributeError>([&] { report->component("Settings"); },
                                         "'Report' has no attribute 'Settings'");

  report->component("outspacePane")->set_attribute("visible", Json(false));
  EXPECT_EQ(report->_json()["objects"]["outspacePane"][0]["properties"]["visible"],
            (Json{{"expr", {{"Literal", {{"Value", "false"}}}}}}));

  report->set_is_cross_highlighting_disabled(true);
  report->snapshot("s");
  report->set_is_cross_highlighting_disabled(false);
  report->restore("s");
  EXPECT_NE(report->component("settings"), settings);
  EXPECT_EQ(report->is_cross_highlighting_disabled(), true);
}

TEST_F(ReportSettingsTest, QueryExtractionNeedsFilesOnDisk) {
  auto report = write_and_load();
  const auto page = report->get_page("Sales Overview");
  const auto stored = page->get_visual("v1");
  expect_throw_msg<PageNotFoundError>([&] { report->extract_visual_query("Nope", stored->name()); },
                                      "Page 'Nope' not found in report 'Sales'. Available pages: Regional Detail, "
                                      "Sales Overview, Tooltip Page");
  page->_visuals_cache()->push_back(Visual::create("loose", "card"));
  expect_throw_msg<core::ValueError>([&] { report->extract_visual_query(page->name(), "loose"); },
                                     "Visual must be backed by visual.json to extract a query");
  const auto query = report->extract_visual_query(page->name(), stored->name());
  EXPECT_EQ(query.visual_type, stored->visual_type());
}

}  // namespace
}  // namespace ravok_object_model
