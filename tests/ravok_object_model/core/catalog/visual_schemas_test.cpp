#include "ravok_object_model/core/catalog/visual_schemas.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using core::EntitySchemaLoader;
using core::PropertyCheck;
using core::PropertyValidator;
using core::SchemaLoader;
using core::TypedValueInfo;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

fs::path fixture_dir() { return ravok_test::source_dir() / "tests" / "ravok_object_model" / "core" / "catalog" / "fixtures" / "flattened"; }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A packaged data folder holding the fixture files, and a per-user cache
// root, both under one temporary folder.
class FlattenedSchemas : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(tmp_, env_, fixture_dir());
    reset();
  }
  void TearDown() override { reset(); }

  static void reset() {
    SchemaLoader::_reset_for_testing();
    EntitySchemaLoader::clear_cache();
  }

  fs::path packaged() const { return tmp_ / "data" / "schemas" / "flattened"; }
  fs::path per_user() const { return tmp_ / "cache" / "ravok-tools" / "schemas" / "flattened"; }
  fs::path overrides() const { return tmp_ / "data" / "schemas" / "description_overrides.json"; }

  void write_per_user(const std::string& name, const std::string& content) const {
    write_file(per_user() / name, content);
  }

  TempDir tmp_;
  ScopedEnv env_;
};

Json minimal_schema(const std::string& name, const std::string& container, const Json& properties) {
  Json record = {{"name", name}, {"displayName", name}, {"description", "x."}, {"properties", Json::object()}};
  record["properties"][container] = {{"type", "array"}, {"items", {{"type", "object"}, {"properties", properties}}}};
  return record;
}

}  // namespace

// ---- text form ---------------------------------------------------------------------

TEST_F(FlattenedSchemas, ReadingThenWritingGivesIdenticalBytes) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fixture_dir())) {
    ++files;
    const std::string original = read_file(entry.path());
    const Json parsed = core::read_json_file(entry.path());
    EXPECT_EQ(core::dumps_flattened_schema(parsed), original) << entry.path();

    const fs::path copy = tmp_ / "out" / entry.path().filename();
    core::write_flattened_schema(copy, parsed);
    EXPECT_EQ(read_file(copy), original) << entry.path();
    core::write_flattened_schema(copy, core::read_json_file(copy));
    EXPECT_EQ(read_file(copy), original) << entry.path();

    ASSERT_FALSE(original.empty());
    EXPECT_EQ(original.back(), '}');
    EXPECT_EQ(original.find('\r'), std::string::npos);
    EXPECT_TRUE(std::all_of(original.begin(), original.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  }
  EXPECT_GE(files, 5);
  // Nothing but the written files is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "out"), fs::directory_iterator()), files);
}

TEST_F(FlattenedSchemas, TextFormEscapesEverythingOutsidePrintableAscii) {
  Json record = Json::object();
  record["name"] = "caf\xC3\xA9 \xF0\x9F\x98\x80 a/b \x7F\x01\t\n\"\\";
  record["n"] = {1, 1.0, 0.5, 1e-05, 1e16, true, nullptr};
  record["e"] = Json::object();
  record["l"] = Json::array();
  EXPECT_EQ(core::dumps_flattened_schema(record),
            "{\n"
            "  \"name\": \"caf\\u00e9 \\ud83d\\ude00 a/b \\u007f\\u0001\\t\\n\\\"\\\\\",\n"
            "  \"n\": [\n    1,\n    1.0,\n    0.5,\n    1e-05,\n    1e+16,\n    true,\n    null\n  ],\n"
            "  \"e\": {},\n"
            "  \"l\": []\n"
            "}");
}

TEST(SchemaValueText, TextFormOfValues) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {"left", "left"}, {"it's", "it's"}, {1, "1"}, {-3, "-3"}, {1.0, "1.0"}, {0.5, "0.5"},
      {1e-05, "1e-05"}, {1e16, "1e+16"}, {45.5, "45.5"}, {true, "True"}, {false, "False"},
      {nullptr, "None"}, {Json::array({"a", 1}), "['a', 1]"}, {Json{{"k", "v"}}, "{'k': 'v'}"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::schema_value_text(c.value), c.text) << c.value.dump();
}

TEST_F(FlattenedSchemas, WriteFailureLeavesTheOldFileWhole) {
  const fs::path target = tmp_ / "w" / "x.json";
  core::write_flattened_schema(target, Json{{"name", "x"}});
  EXPECT_THROW(core::write_flattened_schema(target, Json{{"name", std::nan("")}}), core::ValueError);
  EXPECT_EQ(read_file(target), "{\n  \"name\": \"x\"\n}");

  fs::create_directories(tmp_ / "w" / "folder.json" / "inside");
  EXPECT_THROW(core::write_flattened_schema(tmp_ / "w" / "folder.json", Json{{"name", "y"}}), core::OSError);
  // Only the first file and the folder remain: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "w"), fs::directory_iterator()), 2);
}

// ---- visual loader -------------------------------------------------------------------

TEST_F(FlattenedSchemas, PackagedSchemaIsReadAndShared) {
  auto schema = SchemaLoader::get_visual_schema("cardVisual");
  EXPECT_EQ((*schema)["displayName"], "New Card");
  EXPECT_EQ(SchemaLoader::get_visual_schema("cardVisual").get(), schema.get());
  EXPECT_EQ(SchemaLoader::list_containers("cardVisual"),
            (std::vector<std::string>{"divider", "layout", "title", "background", "depth", "empty"}));
  EXPECT_TRUE(SchemaLoader::has_container("cardVisual", "title"));
  EXPECT_FALSE(SchemaLoader::has_container("cardVisual", "Title"));
  EXPECT_EQ(SchemaLoader::list_properties("cardVisual", "title"),
            (std::vector<std::string>{"show", "text", "fontSize", "fontFamily", "ratio"}));
  EXPECT_TRUE(SchemaLoader::has_property("cardVisual", "title", "fontSize"));
  EXPECT_FALSE(SchemaLoader::has_property("cardVisual", "title", "nope"));
  EXPECT_FALSE(SchemaLoader::has_property("cardVisual", "nope", "show"));
  EXPECT_EQ(*SchemaLoader::get_property_schema("cardVisual", "title", "nope"), Json::object());
  EXPECT_EQ((*SchemaLoader::get_property_schema("cardVisual", "title", "fontSize"))["range"]["maximum"], 45);
  EXPECT_TRUE(SchemaLoader::list_properties("cardVisual", "empty").empty());
  EXPECT_EQ(*SchemaLoader::get_container_schema("cardVisual", "nope"), Json::object());

  // A caller's change is seen by later lookups until clear_cache; an old
  // handle stays usable afterwards.
  (*SchemaLoader::get_container_properties("cardVisual", "title"))["added"] = {{"type", "string"}};
  EXPECT_TRUE(SchemaLoader::has_property("cardVisual", "title", "added"));
  SchemaLoader::clear_cache();
  EXPECT_FALSE(SchemaLoader::has_property("cardVisual", "title", "added"));
  EXPECT_EQ((*schema)["name"], "cardVisual");
  EXPECT_NE(SchemaLoader::get_visual_schema("cardVisual").get(), schema.get());
}

TEST_F(FlattenedSchemas, MissingTypeGivesEmptyRecordAndTheMissIsRemembered) {
  auto schema = SchemaLoader::get_visual_schema("gauge");
  EXPECT_EQ(*schema, (Json{{"name", "gauge"}, {"properties", Json::object()}}));
  EXPECT_TRUE(SchemaLoader::list_containers("gauge").empty());
  EXPECT_FALSE(SchemaLoader::has_container("gauge", "title"));
  EXPECT_EQ(*SchemaLoader::get_container_properties("gauge", "title"), Json::object());

  core::write_flattened_schema(packaged() / "gauge.json", minimal_schema("gauge", "title", {{"show", {{"type", "boolean"}}}}));
  EXPECT_FALSE(SchemaLoader::has_container("gauge", "title"));
  SchemaLoader::clear_cache();
  EXPECT_TRUE(SchemaLoader::has_container("gauge", "title"));
}

TEST_F(FlattenedSchemas, PerUserFileWinsEvenWhenMalformed) {
  core::write_flattened_schema(per_user() / "cardVisual.json",
                               minimal_schema("cardVisual", "regenerated", {{"x", {{"type", "string"}}}}));
  EXPECT_EQ(SchemaLoader::list_containers("cardVisual"), (std::vector<std::string>{"regenerated"}));

  SchemaLoader::clear_cache();
  write_per_user("cardVisual.json", "{\"name\": ");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      SchemaLoader::get_visual_schema("cardVisual");
      FAIL() << "no error";
    } catch (const core::JSONDecodeError& e) {
      EXPECT_EQ(e.msg().rfind((per_user() / "cardVisual.json").string() + ": ", 0), 0u) << e.msg();
    }
  }
  fs::remove(per_user() / "cardVisual.json");
  EXPECT_TRUE(SchemaLoader::has_container("cardVisual", "divider"));
}

TEST_F(FlattenedSchemas, IdsWithPathSeparatorsNameNoFile) {
  write_per_user("sub/x.json", R"({"name": "x", "properties": {"c": {}}})");
  write_file(tmp_ / "data" / "schemas" / "outside.json", R"({"name": "o", "properties": {"c": {}}})");
  for (const char* id : {"sub/x", "sub\\x", "../outside", "c:x"}) {
    EXPECT_EQ(*SchemaLoader::get_visual_schema(id), (Json{{"name", id}, {"properties", Json::object()}})) << id;
  }
  // An entity name is read like any visual type.
  EXPECT_TRUE(SchemaLoader::has_container("page", "background"));
}

TEST_F(FlattenedSchemas, ListingTakesPackagedFirstOnceEachAndSkipsEntities) {
  EXPECT_EQ(sorted(SchemaLoader::get_available_visual_types()),
            (std::vector<std::string>{"cardVisual", "slicer", "tableEx"}));
  write_per_user("tableEx.json", "{}");
  write_per_user("zNew.json", "{}");
  write_per_user("theme.json", "{}");
  write_per_user("notes.txt", "x");
  auto listed = SchemaLoader::get_available_visual_types();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.back(), "zNew");
  EXPECT_EQ(sorted({listed.begin(), listed.end() - 1}), (std::vector<std::string>{"cardVisual", "slicer", "tableEx"}));

  fs::remove_all(packaged());
  EXPECT_EQ(sorted(SchemaLoader::get_available_visual_types()), (std::vector<std::string>{"tableEx", "zNew"}));
  fs::remove_all(per_user());
  EXPECT_TRUE(SchemaLoader::get_available_visual_types().empty());
}

TEST_F(FlattenedSchemas, TypesWithContainerAreSortedAndCached) {
  auto with_title = SchemaLoader::visual_types_with_container("title");
  EXPECT_EQ(*with_title, (std::vector<std::string>{"cardVisual", "slicer", "tableEx"}));
  auto none = SchemaLoader::visual_types_with_container("noSuchContainer");
  EXPECT_TRUE(none->empty());
  write_per_user("aNew.json", minimal_schema("aNew", "noSuchContainer", Json::object()).dump());
  EXPECT_EQ(SchemaLoader::visual_types_with_container("noSuchContainer").get(), none.get());
  SchemaLoader::clear_cache();
  EXPECT_EQ(*SchemaLoader::visual_types_with_container("noSuchContainer"), (std::vector<std::string>{"aNew"}));
}

TEST_F(FlattenedSchemas, DescriptionFillIn) {
  write_file(overrides(), R"({
    "title.ratio": "Ratio from overrides.",
    "title.show": "Not used: the title is set.",
    "divider.dividerIgnorePadding": "Ignore padding from overrides.",
    "divider.show": "Not used: the description is set.",
    "background.color": "Background colour."
  })");
  auto title = SchemaLoader::get_container_properties("cardVisual", "title");
  EXPECT_EQ((*title)["ratio"]["description"], "Ratio from overrides.");
  EXPECT_EQ((*title)["show"]["description"], "");
  auto divider = SchemaLoader::get_container_properties("cardVisual", "divider");
  EXPECT_EQ((*divider)["dividerIgnorePadding"]["description"], "Ignore padding from overrides.");
  EXPECT_EQ((*divider)["show"]["description"], "Show the divider.");
  // Keys are not tied to a visual type.
  EXPECT_EQ((*SchemaLoader::get_property_schema("slicer", "background", "color"))["description"], "Background colour.");

  // The fill-in is written into the cached records.
  auto schema = SchemaLoader::get_visual_schema("cardVisual");
  EXPECT_EQ((*schema)["properties"]["title"]["items"]["properties"]["ratio"]["description"], "Ratio from overrides.");

  // After clear_cache the file's text shows until the container is read again;
  // the overrides file is not read again.
  fs::remove(overrides());
  SchemaLoader::clear_cache();
  schema = SchemaLoader::get_visual_schema("cardVisual");
  EXPECT_EQ((*schema)["properties"]["title"]["items"]["properties"]["ratio"]["description"], "");
  EXPECT_EQ((*SchemaLoader::get_property_schema("cardVisual", "title", "ratio"))["description"], "Ratio from overrides.");
}

TEST_F(FlattenedSchemas, NoOverridesFileLeavesDescriptions) {
  EXPECT_EQ((*SchemaLoader::get_property_schema("cardVisual", "title", "ratio"))["description"], "");
  EXPECT_EQ((*SchemaLoader::get_property_schema("cardVisual", "divider", "dividerIgnorePadding"))["description"], " ");
}

TEST_F(FlattenedSchemas, MalformedOverridesFailTheLookupAndAreRetried) {
  write_file(overrides(), "{broken");
  EXPECT_THROW(SchemaLoader::get_container_properties("cardVisual", "title"), core::JSONDecodeError);
  EXPECT_THROW(SchemaLoader::has_property("cardVisual", "title", "show"), core::JSONDecodeError);
  // Reading the type alone does not need the overrides.
  EXPECT_TRUE(SchemaLoader::has_container("cardVisual", "title"));
  write_file(overrides(), R"({"title.ratio": "Mended."})");
  EXPECT_EQ((*SchemaLoader::get_property_schema("cardVisual", "title", "ratio"))["description"], "Mended.");
}

TEST_F(FlattenedSchemas, EnumCorrectionsGoIntoACopy) {
  auto cached = SchemaLoader::get_container_schema("cardVisual", "layout");
  Json* cached_map = &(*cached)["items"]["properties"];
  auto layout = SchemaLoader::get_container_properties("cardVisual", "layout");
  EXPECT_NE(layout.get(), cached_map);
  EXPECT_EQ((*layout)["alignment"]["enum_values"],
            Json::parse(R"([{"value": "middle", "title": "middle"}, {"value": "bottom", "title": "bottom"},
                            {"value": "top", "title": "top"}])"));
  EXPECT_EQ((*layout)["orientation"], (*cached_map)["orientation"]);
  EXPECT_EQ(SchemaLoader::list_properties("cardVisual", "layout"), (std::vector<std::string>{"alignment", "orientation"}));
  // The file's list stays as written.
  EXPECT_EQ((*cached_map)["alignment"]["enum_values"].size(), 2u);
  EXPECT_EQ((*cached_map)["alignment"]["enum_values"][0]["title"], "Middle");
  // Other containers are handed out as cached.
  auto title = SchemaLoader::get_container_properties("cardVisual", "title");
  EXPECT_EQ(title.get(), &(*SchemaLoader::get_container_schema("cardVisual", "title"))["items"]["properties"]);

  // With "top" present the cached map itself is returned.
  Json with_top = minimal_schema("cardVisual", "layout",
                                 {{"alignment", {{"type", "string"},
                                                 {"enum_values", Json::parse(R"([{"value": "top", "title": "Top"}])")}}}});
  core::write_flattened_schema(per_user() / "cardVisual.json", with_top);
  SchemaLoader::clear_cache();
  auto fixed = SchemaLoader::get_container_properties("cardVisual", "layout");
  EXPECT_EQ(fixed.get(), &(*SchemaLoader::get_container_schema("cardVisual", "layout"))["items"]["properties"]);
}

// ---- theme layer remapping -----------------------------------------------------------------

TEST_F(FlattenedSchemas, ThemePropertyMapsFollowTheSchema) {
  auto divider = SchemaLoader::get_theme_property_map("cardVisual", "divider");
  EXPECT_EQ(divider->dump(),
            R"({"color":"dividerColor","ignorePadding":"dividerIgnorePadding","style":"dividerLineStyle","width":"dividerWidth"})");
  EXPECT_EQ(SchemaLoader::get_theme_property_map("cardVisual", "divider").get(), divider.get());
  // tableEx has both top and topMargin: only left is renamed.
  EXPECT_EQ(SchemaLoader::get_theme_property_map("tableEx", "padding")->dump(), R"({"left":"leftMargin"})");
  // slicer has left and leftMargin, and topMargin and bottomMargin alone.
  EXPECT_EQ(SchemaLoader::get_theme_property_map("slicer", "padding")->dump(),
            R"({"top":"topMargin","bottom":"bottomMargin"})");
  auto title = SchemaLoader::get_theme_property_map("cardVisual", "title");
  EXPECT_TRUE(title->empty());
  EXPECT_EQ(SchemaLoader::get_theme_property_map("cardVisual", "title").get(), title.get());
  EXPECT_TRUE(SchemaLoader::get_theme_property_map("gauge", "divider")->empty());
  SchemaLoader::clear_cache();
  EXPECT_NE(SchemaLoader::get_theme_property_map("cardVisual", "title").get(), title.get());
}

TEST_F(FlattenedSchemas, RemapThemeLayerRenamesInPlace) {
  Json layer = Json::parse(R"({
    "divider": [{"show": true, "color": "#000000", "style": "dashed"},
                {"style": "dotted", "dividerLineStyle": "solid"}, 5],
    "padding": [{"top": 1}],
    "title": {"show": true},
    "background": [],
    "*": [{"style": "kept"}]
  })");
  Json& same = SchemaLoader::remap_theme_layer("cardVisual", layer);
  EXPECT_EQ(&same, &layer);
  EXPECT_EQ(layer.dump(),
            R"({"divider":[{"show":true,"dividerColor":"#000000","dividerLineStyle":"dashed"},)"
            R"({"style":"dotted","dividerLineStyle":"solid"},5],"padding":[{"top":1}],"title":{"show":true},)"
            R"("background":[],"*":[{"style":"kept"}]})");

  Json padded = Json::parse(R"({"padding": [{"top": 1, "left": 2}]})");
  SchemaLoader::remap_theme_layer("slicer", padded);
  EXPECT_EQ(padded.dump(), R"({"padding":[{"left":2,"topMargin":1}]})");
}

TEST_F(FlattenedSchemas, ExpandWildcardCardSpreadsOverDefiningContainers) {
  Json layer = Json::parse(R"({"*": [{"show": false}], "title": [{"show": true}]})");
  Json& same = SchemaLoader::expand_wildcard_card("slicer", layer);
  EXPECT_EQ(&same, &layer);
  EXPECT_EQ(layer.dump(), R"({"title":[{"show":true}],"background":[{"show":false}]})");

  Json later_wins = Json::parse(R"({"*": [{"show": true}, 3, {"show": false, "mode": "Dropdown", "unknown": 1}],
                                   "data": [], "background": [7]})");
  SchemaLoader::expand_wildcard_card("slicer", later_wins);
  EXPECT_EQ(later_wins.dump(), R"({"data":[],"background":[7],"title":[{"show":false}]})");

  for (const char* star : {R"({"show": true})", R"([{}, {}])", "null"}) {
    Json layer2 = Json::parse(std::string(R"({"title": [{"fontSize": 9}], "*": )") + star + "}");
    SchemaLoader::expand_wildcard_card("slicer", layer2);
    EXPECT_EQ(layer2.dump(), R"({"title":[{"fontSize":9}]})") << star;
  }

  Json no_schema = Json::parse(R"({"*": [{"show": true}]})");
  SchemaLoader::expand_wildcard_card("gauge", no_schema);
  EXPECT_EQ(no_schema, Json::object());

  Json no_star = Json::parse(R"({"title": []})");
  SchemaLoader::expand_wildcard_card("slicer", no_star);
  EXPECT_EQ(no_star.dump(), R"({"title":[]})");
}

// ---- entity loader -----------------------------------------------------------------------

TEST_F(FlattenedSchemas, EntitySchemasReadBothContainerShapes) {
  EXPECT_EQ(EntitySchemaLoader::list_containers("page"), (std::vector<std::string>{"background", "outspace"}));
  EXPECT_TRUE(EntitySchemaLoader::has_container("report", "settings"));
  auto settings = EntitySchemaLoader::get_container_properties("report", "settings");
  EXPECT_EQ((*settings)["exportDataMode"]["type"], "string");
  EXPECT_EQ((*settings)["exportDataMode"]["enum_values"][1]["value"], "AllowSummarized");
  EXPECT_EQ((*EntitySchemaLoader::get_container_properties("page", "background"))["transparency"]["maximum"], 100);
  EXPECT_EQ(*EntitySchemaLoader::get_container_properties("page", "nope"), Json::object());
  EXPECT_EQ(*EntitySchemaLoader::get_container_schema("report", "nope"), Json::object());

  // Shared: a caller's addition is seen until clear_cache.
  (*settings)["added"] = {{"type", "boolean"}};
  EXPECT_EQ(EntitySchemaLoader::get_container_properties("report", "settings")->count("added"), 1u);
  EntitySchemaLoader::clear_cache();
  EXPECT_EQ(EntitySchemaLoader::get_container_properties("report", "settings")->count("added"), 0u);
}

TEST_F(FlattenedSchemas, UnknownEntityNamesNeverReachTheFileSystem) {
  write_file(packaged() / "visual.json", R"({"name": "visual", "properties": {"c": {}}})");
  write_per_user("sub/page.json", R"({"name": "page", "properties": {"c": {}}})");
  write_file(tmp_ / "data" / "schemas" / "page.json", R"({"name": "page", "properties": {"c": {}}})");
  for (const char* name : {"visual", "sub/page", "../page", "Page", ""}) {
    EXPECT_EQ(*EntitySchemaLoader::get_entity_schema(name), (Json{{"name", name}, {"properties", Json::object()}}))
        << name;
    EXPECT_TRUE(EntitySchemaLoader::list_containers(name).empty());
    EXPECT_FALSE(EntitySchemaLoader::has_container(name, "c"));
  }
}

TEST_F(FlattenedSchemas, EntityPerUserFileWinsAndMissesAreRemembered) {
  write_per_user("page.json", R"({"name": "page", "properties": {"wallpaper": {"type": "object", "items": {"properties": {}}}}})");
  EXPECT_EQ(EntitySchemaLoader::list_containers("page"), (std::vector<std::string>{"wallpaper"}));

  EntitySchemaLoader::clear_cache();
  write_per_user("page.json", "[");
  EXPECT_THROW(EntitySchemaLoader::get_entity_schema("page"), core::JSONDecodeError);
  EXPECT_THROW(EntitySchemaLoader::has_container("page", "wallpaper"), core::JSONDecodeError);
  fs::remove(per_user() / "page.json");

  EXPECT_EQ(EntitySchemaLoader::get_available_entity_types(), (std::vector<std::string>{"page", "report"}));
  EXPECT_FALSE(EntitySchemaLoader::has_container("theme", "colors"));
  write_per_user("theme.json", R"({"name": "theme", "properties": {"colors": {}}})");
  EXPECT_EQ(EntitySchemaLoader::get_available_entity_types(), (std::vector<std::string>{"page", "report", "theme"}));
  EXPECT_FALSE(EntitySchemaLoader::has_container("theme", "colors"));
  EntitySchemaLoader::clear_cache();
  EXPECT_TRUE(EntitySchemaLoader::has_container("theme", "colors"));

  fs::remove_all(packaged());
  fs::remove_all(per_user());
  EXPECT_TRUE(EntitySchemaLoader::get_available_entity_types().empty());
}

TEST_F(FlattenedSchemas, TheTwoLoadersClearOnlyTheirOwnCaches) {
  auto page = EntitySchemaLoader::get_entity_schema("page");
  auto card = SchemaLoader::get_visual_schema("cardVisual");
  SchemaLoader::clear_cache();
  EXPECT_EQ(EntitySchemaLoader::get_entity_schema("page").get(), page.get());
  EntitySchemaLoader::clear_cache();
  EXPECT_NE(EntitySchemaLoader::get_entity_schema("page").get(), page.get());
  card = SchemaLoader::get_visual_schema("cardVisual");
  EntitySchemaLoader::clear_cache();
  EXPECT_EQ(SchemaLoader::get_visual_schema("cardVisual").get(), card.get());
}

// ---- property validation ---------------------------------------------------------------------

namespace {

PropertyCheck ok() { return {true, std::nullopt}; }
PropertyCheck bad(std::string message) { return {false, std::move(message)}; }


}  // namespace

TEST(PropertyValidator, AcceptsAndRefusesWithExactMessages) {
  const Json font = Json::parse(R"({"type": "number", "range": {"minimum": 6, "maximum": 45}})");
  const Json max45 = Json::parse(R"({"type": "number", "range": {"maximum": 45}})");
  const Json left = Json::parse(R"({"type": "string", "enum_values": [{"value": "left"}]})");
  const Json integer = Json::parse(R"({"type": "integer"})");
  const Json boolean = Json::parse(R"({"type": "boolean"})");
  const Json string = Json::parse(R"({"type": "string"})");
  const Json numbers = Json::parse(R"({"type": "number", "range": {"minimum": 6}, "enum_values": [{"value": 2}, {"value": 7}]})");
  const core::MeasureExpression measure{"Sales", "Total"};
  const core::Color hex_color = core::Color::from_hex("#FF0000");
  const core::Color measure_color = core::Color::from_measure("Sales", "Colour");
  const core::Color theme_color = core::Color::from_theme(1, 0.2);
  const core::DynamicText literal_text = core::DynamicText::from_string("Hello");
  const core::DynamicText measure_text = core::DynamicText::from_measure("Sales", "Title");
  const core::LiteralExpression literal{Json("'x'")};
  struct Case {
    core::PropertyValue value;
    Json schema;
    PropertyCheck expected;
  };
  const std::vector<Case> cases = {
      {14, font, ok()},
      {6, font, ok()},
      {45, font, ok()},
      {45.0, font, ok()},
      {100, max45, bad("Value 100 exceeds maximum 45")},
      {45.5, max45, bad("Value 45.5 exceeds maximum 45")},
      {100.0, max45, bad("Value 100.0 exceeds maximum 45")},
      {5, font, bad("Value 5 below minimum 6")},
      {1e-05, font, bad("Value 1e-05 below minimum 6")},
      {true, font, bad("Value True below minimum 6")},
      {"invalid", left, bad("Value 'invalid' not in ['left']")},
      {"Left", left, bad("Value 'Left' not in ['left']")},
      {"left", left, ok()},
      {Json(), Json::object(), ok()},
      {Json{{"a", 1}}, Json(), ok()},
      {hex_color, Json::object(), ok()},
      {measure, Json::parse(R"({"type": "number", "range": {"maximum": 1}, "enum_values": []})"), ok()},
      {measure_color, string, ok()},
      {measure_text, Json::parse(R"({"type": "boolean", "enum_values": [{"value": true}]})"), ok()},
      {hex_color, string, bad("Expected string, got Color")},
      {theme_color, boolean, bad("Expected boolean, got Color")},
      {literal_text, integer, bad("Expected integer, got DynamicText")},
      {literal, Json::parse(R"({"type": "number"})"), bad("Expected number, got LiteralExpression")},
      {core::ThemeColorExpression{0}, string, bad("Expected string, got ThemeColorExpression")},
      {literal_text, Json::parse(R"({"range": {"minimum": 6}})"), ok()},
      {Json::parse(R"({"expr": {"Measure": {}}})"), string, bad("Expected string, got dict")},
      {true, Json::parse(R"({"type": "number"})"), ok()},
      {true, integer, bad("Expected integer, got bool")},
      {14.0, integer, bad("Expected integer, got float")},
      {Json(), string, bad("Expected string, got NoneType")},
      {Json::array({1}), boolean, bad("Expected boolean, got list")},
      {1, boolean, bad("Expected boolean, got int")},
      {"1", Json::parse(R"({"type": "number"})"), bad("Expected number, got str")},
      {"x", Json::parse(R"({"type": "object"})"), ok()},
      {"x", Json::parse(R"({"type": "string | number"})"), ok()},
      {"x", Json::parse(R"({"type": ["string", "null"]})"), ok()},
      {"x", Json::parse(R"({"range": {"minimum": 6}})"), ok()},
      {-5, Json::parse(R"({"type": "number", "range": {"exclusiveMinimum": 0}})"), ok()},
      {-5, Json::parse(R"({"type": "number", "range": {}})"), ok()},
      {-5, Json::parse(R"({"range": {"minimum": null, "maximum": 0}})"), ok()},
      // The type step reports first, then range, then enum.
      {"big", Json::parse(R"({"type": "integer", "range": {"maximum": 1}, "enum_values": [{"value": 0}]})"),
       bad("Expected integer, got str")},
      {2, numbers, bad("Value 2 below minimum 6")},
      {7.0, numbers, ok()},
      {8, numbers, bad("Value '8' not in [2, 7]")},
      {true, Json::parse(R"({"enum_values": [{"value": 1}]})"), ok()},
      {"1", Json::parse(R"({"enum_values": [{"value": 1}]})"), bad("Value '1' not in [1]")},
      {"x", Json::parse(R"({"enum_values": []})"), bad("Value 'x' not in []")},
      {Json::array({"a", "it's"}), Json::parse(R"({"enum_values": [{"value": "a"}, {"value": null}]})"),
       bad("Value '['a', \"it's\"]' not in ['a', None]")},
      {Json{{"k", 1.5}}, Json::parse(R"({"enum_values": [{"value": true}]})"), bad("Value '{'k': 1.5}' not in [True]")},
      {hex_color, Json::parse(R"({"enum_values": [{"value": "a"}]})"), bad("Value 'Color' not in ['a']")},
      {TypedValueInfo{"Custom", false, "Custom(3)"}, Json::parse(R"({"enum_values": [{"value": 3}]})"),
       bad("Value 'Custom(3)' not in [3]")},
  };
  for (const Case& c : cases) {
    std::string shown = c.value.json() ? c.value.json()->dump() : c.value.typed()->type_name;
    EXPECT_EQ(PropertyValidator::validate(c.value, c.schema), c.expected) << shown << " against " << c.schema.dump();
  }
}

TEST(PropertyValidator, StepsAlone) {
  EXPECT_EQ(PropertyValidator::_validate_type("x", "string"), ok());
  EXPECT_EQ(PropertyValidator::_validate_type(3, "Number"), ok());
  EXPECT_EQ(PropertyValidator::_validate_range(3, Json::parse(R"({"minimum": 4})")), bad("Value 3 below minimum 4"));
  EXPECT_EQ(PropertyValidator::_validate_range("s", Json::array()), ok());
  EXPECT_EQ(PropertyValidator::_validate_enum(2, Json::parse(R"([{"value": 2.0}])")), ok());
}

TEST(PropertyValidator, MalformedRecordsRaise) {
  EXPECT_THROW(PropertyValidator::validate("x", Json::parse(R"({"enum_values": ["x"]})")), core::TypeError);
  EXPECT_THROW(PropertyValidator::validate("x", Json::parse(R"({"enum_values": [{"title": "x"}]})")), core::KeyError);
  EXPECT_THROW(PropertyValidator::validate(1, Json::parse(R"({"range": [1]})")), core::TypeError);
  EXPECT_EQ(PropertyValidator::validate("s", Json::parse(R"({"range": [1]})")), ok());
  try {
    PropertyValidator::validate(1, Json::parse(R"({"range": {"minimum": "6"}})"));
    FAIL() << "no error";
  } catch (const core::TypeError& e) {
    EXPECT_STREQ(e.what(), "'<' not supported between instances of 'int' and 'str'");
  }
  EXPECT_THROW(PropertyValidator::get_default(Json::parse(R"({"type": "string", "enum_values": [3]})")), core::TypeError);
  EXPECT_THROW(PropertyValidator::format_property_info(Json::parse(R"({"enum_values": [{}]})")), core::KeyError);
}

TEST(PropertyValidator, Defaults) {
  struct Case {
    const char* schema;
    Json expected;
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"type": "boolean"})", false},
      {R"({"type": "number"})", 0},
      {R"({"type": "number", "range": {"minimum": 6}})", 6},
      {R"({"type": "number", "range": {"minimum": 0.5}})", 0.5},
      {R"({"type": "integer", "range": {"maximum": 6}})", 0},
      {R"({"type": "string"})", ""},
      {R"({"type": "string", "enum_values": []})", ""},
      {R"({"type": "string", "enum_values": [{"value": "left"}, {"value": "right"}]})", "left"},
      {R"({"enum_values": [{"value": "a"}]})", "a"},
      {R"({"type": "object"})", nullptr},
      {R"({"type": "any"})", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropertyValidator::get_default(Json::parse(c.schema)).dump(), c.expected.dump()) << c.schema;
  }
}

TEST(PropertyValidator, CondensedDescriptions) {
  struct Case {
    const char* schema;
    const char* info;
  };
  const Case cases[] = {
      {"{}", R"({"type":"unknown"})"},
      {R"({"type": "number", "description": "", "title": "Font size", "range": {"minimum": 6, "maximum": 45}})",
       R"({"type":"number","min":6,"max":45,"description":"Font size"})"},
      {R"({"type": "string", "description": "Where.", "title": "T", "enum_values": [{"value": "a", "title": "A"}]})",
       R"({"type":"string","values":["a"],"description":"Where."})"},
      {R"({"type": "string", "enum_values": []})", R"({"type":"string","values":[]})"},
      {R"({"type": "number", "range": {"minimum": null, "exclusiveMaximum": 3}})", R"({"type":"number","min":null})"},
      {R"({"description": "", "title": ""})", R"({"type":"unknown"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropertyValidator::format_property_info(Json::parse(c.schema)).dump(), c.info) << c.schema;
  }
}
