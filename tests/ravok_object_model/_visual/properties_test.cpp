#include "ravok_object_model/_visual/properties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/_visual/theme_cascade.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace props = ravok_object_model::_visual::properties;
namespace store = ravok_object_model::_visual::object_store;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

constexpr const char* kCapabilities = R"({
  "card": {"objects": {
    "labels": {"properties": {"fontSize": {"type": {"formatting": {"fontSize": true}}},
                              "color": {"type": {"fill": {}}}}}
  }}
})";

constexpr const char* kContainerObjects = R"({
  "title": {"properties": {
    "show": {"type": {"bool": true}},
    "text": {"type": {"text": true}},
    "fontSize": {"type": {"formatting": {"fontSize": true}}},
    "fontColor": {"type": {"fill": {}}},
    "alignment": {"type": {"enumeration": {"allMembers": [{"value": "left"}, {"value": "center"}]}}}
  }}
})";

Json lit(const std::string& value) { return Json::parse(R"({"expr":{"Literal":{"Value":")" + value + R"("}}})"); }

std::string text(const core::FormattingValue& value) { return core::formatting_value_json(value).dump(); }

class VisualProperties : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(
        tmp_, env_, ravok_test::source_dir() / "tests" / "ravok_object_model" / "_visual" / "fixtures" / "flattened");
    const fs::path catalog = tmp_ / "data" / "schemas" / "core_visual_catalog";
    ravok_test::write_file(catalog / "capabilities.json", kCapabilities);
    ravok_test::write_file(catalog / "vco-capabilities.json", kContainerObjects);
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    core::core_visual_catalog::clear_cache();
    core::SchemaLoader::_reset_for_testing();
  }

  static std::shared_ptr<Visual> card(const std::string& visual_json = R"({"name":"v1","visual":{"visualType":"card"}})") {
    auto visual = Visual::create("v1", "card");
    visual->_data() = Json::parse(visual_json);
    store::populate_overrides(*visual);
    return visual;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

// ---- reads: stored value, theme cascade, schema default ----------------------------------

TEST_F(VisualProperties, ReadsFollowTheCascadeFromStoreToThemeToDefault) {
  auto visual = card(R"({"name":"v1","position":{"x":10,"y":20,"width":300,"height":100},
    "visual":{"visualType":"card",
      "visualContainerObjects":{"title":[{"properties":{"fontSize":)" + lit("14D").dump() + R"(}}]}}})");
  visual->_set_theme_layers(Json::parse(R"({"title":[{"show":true,"fontSize":30}]})"),
                            Json::parse(R"({"labels":[{"color":{"solid":{"color":"#112233"}}}]})"));
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"title.fontSize", "14"},  // stored beats the theme
      {"title.show", "true"},    // from the "*" theme layer
      {"labels.fontSize", "0"},  // the type's default
      {"title.text", "\"\""},
      {"position.x", "10"},
      {"position.tab_order", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(props::get_property(*visual, c.path)), c.expected) << c.path;
  EXPECT_EQ(text(props::get_property(*visual, "title")), R"({"fontSize":14,"show":true,"text":""})");
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(VisualProperties, ReadFailuresNameTheComponentOrProperty) {
  auto visual = card();
  expect_throw_msg<core::ValueError>([&] { props::get_property(*visual, "nosuch.fontSize"); },
                                     "Unknown component: nosuch");
  expect_throw_msg<core::ValueError>([&] { props::get_property(*visual, "title.fontSiz"); },
                                     "Component 'title' has no property 'fontSiz'");
  expect_throw_msg<core::ValueError>([&] { props::get_container_properties(*visual, "nosuch"); },
                                     "Unknown component: nosuch");
}

TEST_F(VisualProperties, SelectorAndStateReadsGoToTheirEntries) {
  auto visual = card(R"({"name":"v1","visual":{"visualType":"card","objects":{"labels":[
    {"properties":{"fontSize":)" + lit("9D").dump() + R"(}},
    {"properties":{"fontSize":)" + lit("11D").dump() + R"(},"selector":{"id":"interaction:hover"}},
    {"properties":{"fontSize":)" + lit("13D").dump() + R"(},"selector":{"metadata":"Sales.Amount"}}]}}})");
  EXPECT_EQ(text(props::get_property(*visual, "labels.hover.fontSize")), "11");
  EXPECT_EQ(text(props::get_property(*visual, "labels.field(Sales.Amount).fontSize")), "13");
  EXPECT_EQ(text(props::get_property(*visual, "labels.fontSize")), "9");
}

// ---- writes ------------------------------------------------------------------------

TEST_F(VisualProperties, PlainWritesGoThroughTheComponentIntoTheStore) {
  auto visual = card();
  props::set_property(*visual, "title.fontSize", Json(18), /*validate_catalog=*/true);
  EXPECT_EQ(props::get_stored_property(*visual, "title.fontSize"), lit("18D"));
  EXPECT_TRUE(props::is_property_overridden(*visual, "title.fontSize"));
  EXPECT_TRUE(visual->is_dirty());
  visual->set_property("title.fontSize", Json(nullptr));
  EXPECT_EQ(visual->get_stored_property("title.fontSize"), std::nullopt);
  EXPECT_FALSE(props::is_property_overridden(*visual, "title.fontSize"));
}

TEST_F(VisualProperties, RefusedWritesChangeNothingAndSayWhy) {
  auto visual = card();
  const std::string before = visual->_data().dump();
  struct Case {
    const char* path;
    Json value;
    const char* message;
  };
  const Case cases[] = {
      {"title", Json(1), "Property path must be component.property format, got: title"},
      {"nosuch.fontSize", Json(12), "Unknown component: nosuch"},
      {"title.fontSiz", Json(14), "Component 'title' has no property 'fontSiz'. Did you mean: fontSize?"},
      {"title.a.b", Json(1), "Component 'title' has no property 'a.b'"},
  };
  for (const auto& c : cases) {
    expect_throw_msg<core::ValueError>([&] { props::set_property(*visual, c.path, c.value); }, c.message);
  }
  // the schema's own refusal passes through unchanged
  EXPECT_THROW(props::set_property(*visual, "title.fontSize", Json("big")), core::ValueError);
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_FALSE(visual->is_dirty());
  // a removal never looks the component up
  EXPECT_NO_THROW(props::set_property(*visual, "nosuch.fontSize", Json(nullptr)));
}

TEST_F(VisualProperties, TheCatalogGatesOnlySelectorAndStateWritesWhenAsked) {
  auto visual = card();
  expect_throw_msg<core::ValueError>(
      [&] { props::set_property(*visual, "title.hover.alignment", Json("middle"), true); },
      "'title.alignment' = 'middle' is not an allowed value in the core catalog (v0.1.1); allowed: left, center.");
  expect_throw_msg<core::ValueError>(
      [&] { props::set_property(*visual, "labels.field(Sales.Amount).fontSiz", Json(10), true); },
      "'labels' has no property 'fontSiz' for visual 'card' in the core catalog (v0.1.1). Did you mean: fontSize?");
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_EQ(visual->_data().dump(), R"({"name":"v1","visual":{"visualType":"card"}})");
  // without the gate the write goes straight to the store; a removal always passes
  props::set_property(*visual, "labels.field(Sales.Amount).fontSiz", Json(10));
  EXPECT_EQ(text(props::get_property(*visual, "labels.field(Sales.Amount).fontSiz")), "10");
  EXPECT_NO_THROW(props::set_property(*visual, "labels.field(Sales.Amount).fontSiz", Json(nullptr), true));
  props::set_property(*visual, "title.hover.alignment", Json("center"), true);
  EXPECT_TRUE(props::is_property_overridden(*visual, "title.alignment@interaction:hover"));
  EXPECT_FALSE(props::is_property_overridden(*visual, "title.hover.alignment"));
}

TEST_F(VisualProperties, PositionWritesAreValidatedAndMarkTheVisualDirty) {
  auto visual = card(R"({"name":"v1","position":{"x":10,"y":20,"width":300,"height":100},
                        "visual":{"visualType":"card"}})");
  try {
    props::set_property(*visual, "position.x", Json(-5));
    ADD_FAILURE() << "expected a refusal";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("position.x: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_EQ(visual->position().x(), 10);

  props::set_property(*visual, "position.x", Json(40));
  EXPECT_EQ(visual->position().x(), 40);
  EXPECT_EQ(visual->_data()["position"]["x"], Json(40));
  EXPECT_TRUE(visual->is_dirty());
  EXPECT_TRUE(props::is_property_overridden(*visual, "position.x"));
}

TEST_F(VisualProperties, CfPathsGoToTheConditionalFormatResolver) {
  auto visual = card();
  EXPECT_EQ(std::get<Json>(props::get_property(*visual, "labels.color.cf")), Json(nullptr));
  try {
    props::set_property(*visual, "labels.color.cf", Json(nullptr));
    ADD_FAILURE() << "removing nothing succeeded";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "No conditional formatting on labels.color \u2014 nothing to remove.");
  }
  EXPECT_FALSE(visual->is_dirty());
}

// ---- stored-value lookups -------------------------------------------------------------

TEST_F(VisualProperties, StoredLookupPrefersTheLastSelectorlessContainerEntry) {
  auto visual = card(R"({"name":"v1","visual":{"visualType":"card",
    "visualContainerObjects":{"title":[{"properties":{"fontSize":)" + lit("10D").dump() + R"(}},
      {"properties":{"fontSize":)" + lit("12D").dump() + R"(}},
      {"properties":{"fontSize":)" + lit("99D").dump() + R"(},"selector":{"id":"x"}}]},
    "objects":{"title":[{"properties":{"fontSize":)" + lit("7D").dump() + R"(}}]}}})");
  auto stored = props::get_stored_property(*visual, "title.fontSize");
  EXPECT_EQ(stored, lit("12D"));
  (*stored)["expr"] = 1;
  EXPECT_EQ(props::get_stored_property(*visual, "title.fontSize"), lit("12D"));
  EXPECT_EQ(props::get_stored_property(*visual, "title.text"), std::nullopt);

  EXPECT_FALSE(props::property_would_change(*visual, "title.fontSize", Json(12)));
  EXPECT_TRUE(props::property_would_change(*visual, "title.fontSize", Json(13)));
  EXPECT_FALSE(props::property_would_change(*visual, "title.text", Json(nullptr)));
  EXPECT_TRUE(props::property_would_change(*visual, "title.text", Json(1)));

  for (const char* path : {"labels.hover.fontSize", "labels.field(q).fontSize"}) {
    expect_throw_msg<core::ValueError>([&] { props::get_stored_property(*visual, path); },
                                       "get_stored_property supports plain container.property paths only");
    expect_throw_msg<core::ValueError>([&] { props::property_would_change(*visual, path, Json(1)); },
                                       "get_stored_property supports plain container.property paths only");
  }
  expect_throw_msg<core::ValueError>([&] { props::get_stored_property(*visual, "title"); },
                                     "property_path must use container.property form");
  expect_throw_msg<core::ValueError>([&] { props::property_would_change(*visual, "title", Json(1)); },
                                     "property_path must use container.property form");
}

TEST_F(VisualProperties, TargetsNameTheCatalogObjectAndProperty) {
  const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
      {"dataPoint.series(Cities.City=Antwerp).fill", {"dataPoint", "fill"}},
      {"labels.hover.fontSize", {"labels", "fontSize"}},
      {"x.field(q).a.b", {"x", "a"}},
      {"a.b.c", {"a", "b.c"}},
      {"title", {"title", ""}},
      {"dataPoint.cf", {"dataPoint", ""}},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(props::property_target(path), expected) << path;
}

// ---- update, merge, listings -------------------------------------------------------

TEST_F(VisualProperties, UpdateWritesNestedKeysThenOnePositionChange) {
  auto visual = card(R"({"name":"v1","position":{"x":10,"y":20,"width":300,"height":100},
                        "visual":{"visualType":"card"}})");
  props::update(*visual, {{"title__fontSize", Json(14)}, {"x", Json(100)}, {"width", Json(300)}, {"tab_order", 3}});
  EXPECT_EQ(props::get_stored_property(*visual, "title.fontSize"), lit("14D"));
  EXPECT_EQ(visual->_data()["position"],
            Json::parse(R"({"x":100,"y":20,"width":300,"height":100,"z":0,"tabOrder":3})"));
  EXPECT_TRUE(props::is_property_overridden(*visual, "position.x"));
}

TEST_F(VisualProperties, UpdateStopsAtAnUnknownKeyWithoutRollingBack) {
  auto visual = card(R"({"name":"v1","position":{"x":10,"y":20,"width":300,"height":100},
                        "visual":{"visualType":"card"}})");
  const std::string message =
      "Unknown property 'titleFontSize'. Use double-underscore for nested properties (e.g., 'title__fontSize' not "
      "'titleFontSize')";
  expect_throw_msg<core::ValueError>(
      [&] { props::update(*visual, {{"title__fontSize", Json(14)}, {"x", Json(5)}, {"titleFontSize", Json(1)}}); },
      message);
  EXPECT_EQ(props::get_stored_property(*visual, "title.fontSize"), lit("14D"));
  EXPECT_EQ(visual->_data()["position"]["x"], Json(10));

  expect_throw_msg<core::ValueError>([&] { visual->update({{"title__a__b", Json(1)}}); },
                                     "Component 'title' has no property 'a.b'");

  auto unchanged = card(R"({"name":"v1","position":{"x":10},"visual":{"visualType":"card"}})");
  props::update(*unchanged, {{"x", Json(10.0)}});
  EXPECT_FALSE(unchanged->is_dirty());
}

TEST_F(VisualProperties, MergeOverlaysMapsAndReplacesEverythingElse) {
  Json target = Json::parse(R"({"a":{"b":1},"l":[1,2],"k":"v"})");
  props::deep_merge(target, Json::parse(R"({"a":{"c":2},"l":[3],"n":null})"));
  EXPECT_EQ(target.dump(), R"({"a":{"b":1,"c":2},"l":[3],"k":"v","n":null})");
  props::deep_merge(target, Json::parse(R"({"a":5})"));
  EXPECT_EQ(target["a"], Json(5));

  auto visual = card(R"({"name":"v1","position":{"x":10,"y":20,"width":300,"height":100},
                        "visual":{"visualType":"card"}})");
  EXPECT_EQ(visual->position().x(), 10);
  props::merge(*visual, Json::parse(R"({"position":{"x":100}})"));
  EXPECT_EQ(visual->position().x(), 100);
  EXPECT_EQ(visual->position().width(), 300);
  EXPECT_TRUE(visual->is_dirty());
  EXPECT_TRUE(visual->dirty_fields().count("merge"));
}

TEST_F(VisualProperties, ListingsShowEffectiveValuesUnderQualifiedKeys) {
  auto visual = card();
  EXPECT_EQ(props::list_components(*visual), (std::vector<std::string>{"title", "labels", "background", "border"}));
  EXPECT_EQ(props::list_properties(*visual, "labels").dump(), R"({"labels.color":null,"labels.fontSize":0})");
  EXPECT_EQ(props::list_properties(*visual, "nosuch"), Json::object());
  Json all = props::list_properties(*visual);
  EXPECT_EQ(all.size(), 9u);
  EXPECT_EQ(all["title.show"], Json(false));
  EXPECT_EQ(props::list_properties(*visual, "position")["position.width"], Json(200));
}

// ---- corpus visuals, against the packaged schemas and catalog ------------------------------

class CorpusVisualProperties : public ::testing::Test {
protected:
  void SetUp() override {
    core::core_visual_catalog::clear_cache();
    core::SchemaLoader::_reset_for_testing();
  }
  void TearDown() override { SetUp(); }
};

std::vector<fs::path> corpus_visuals(const fs::path& corpus) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().filename() == "visual.json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CorpusVisualProperties, StoredPropertiesReadAndTitleWritesRoundTrip) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  std::size_t reads = 0, writes = 0, themed = 0;
  for (const fs::path& path : corpus_visuals(corpus)) {
    const std::string label = fs::relative(path, corpus).string();
    Json data;
    try {
      data = core::read_json_file(path);
    } catch (const core::Exception&) {
      continue;
    }
    const Json* type = core::find_path(data, {"visual", "visualType"});
    if (type == nullptr || !type->is_string()) continue;
    const std::string visual_type = type->get<std::string>();
    auto visual = Visual::create(data.value("name", "v1"), visual_type);
    visual->_data() = data;
    store::populate_overrides(*visual);

    // every selector-less stored property that the type's schema defines reads by path
    for (const char* store_name : {"visualContainerObjects", "objects"}) {
      const Json* containers = core::find_path(data, {"visual", store_name});
      if (containers == nullptr || !containers->is_object()) continue;
      for (const auto& [container, entries] : containers->items()) {
        if (!entries.is_array()) continue;
        for (const auto& entry : entries) {
          if (!entry.is_object() || entry.contains("selector")) continue;
          const Json* properties = core::find(entry, "properties");
          if (properties == nullptr || !properties->is_object()) continue;
          for (const auto& [property, value] : properties->items()) {
            if (!core::SchemaLoader::has_property(visual_type, container, property)) continue;
            const std::string dot_path = container + "." + property;
            EXPECT_NO_THROW(props::get_property(*visual, dot_path)) << label << " " << dot_path;
            EXPECT_TRUE(props::is_property_overridden(*visual, dot_path)) << label << " " << dot_path;
            EXPECT_TRUE(props::get_stored_property(*visual, dot_path).has_value()) << label << " " << dot_path;
            ++reads;
          }
        }
      }
    }
    EXPECT_FALSE(visual->is_dirty()) << label;

    if (!core::SchemaLoader::has_property(visual_type, "title", "fontSize")) continue;
    // the theme answers where the visual stores nothing
    if (!props::get_stored_property(*visual, "title.fontSize")) {
      visual->_set_theme_layers(std::nullopt, Json::parse(R"({"title":[{"fontSize":21}]})"));
      EXPECT_EQ(text(props::get_property(*visual, "title.fontSize")), "21") << label;
      EXPECT_EQ(ravok_object_model::_visual::theme_cascade::get_property_source(*visual, "title", "fontSize"),
                "visualType")
          << label;
      ++themed;
    }
    const std::string before = visual->_data().dump();
    EXPECT_THROW(props::set_property(*visual, "title.fontSize", Json("big")), core::ValueError) << label;
    EXPECT_THROW(props::set_property(*visual, "title.fontSiz", Json(15)), core::ValueError) << label;
    EXPECT_EQ(visual->_data().dump(), before) << label;
    props::set_property(*visual, "title.fontSize", Json(15), true);
    EXPECT_EQ(text(props::get_property(*visual, "title.fontSize")), "15") << label;
    EXPECT_FALSE(props::property_would_change(*visual, "title.fontSize", Json(15))) << label;
    EXPECT_TRUE(visual->is_dirty()) << label;
    ++writes;
  }
  EXPECT_GT(reads, 0u);
  EXPECT_GT(writes, 0u);
  EXPECT_GT(themed, 0u);
}

}  // namespace
