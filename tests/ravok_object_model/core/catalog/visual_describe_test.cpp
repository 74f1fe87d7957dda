#include "ravok_object_model/core/catalog/visual_describe.hpp"

#include <gtest/gtest.h>

#include "core_catalog_fixture.hpp"

namespace core = ravok_object_model::core;
namespace vd = ravok_object_model::core::visual_describe;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using Names = std::vector<std::string>;

namespace {

// The hand-written catalog plus flattened files for lineChart and the page
// entity; cardVisual, pivotTable and textbox have none.
class VisualDescribe : public ravok_test::CoreCatalogTest {
protected:
  void SetUp() override {
    CoreCatalogTest::SetUp();
    write_flattened("lineChart", R"({"name": "lineChart", "displayName": "Lines", "properties": {
      "legend": {"type": "array", "items": {"type": "object", "properties": {
        "show": {"type": "boolean", "description": "Show the legend"},
        "fontSize": {"type": "number", "range": {"minimum": 8, "maximum": 60}, "title": "Text size"},
        "labelColor": {"type": "string"},
        "style": {"type": "integer"},
        "position": {"type": "string", "enum_values": [{"value": "Top"}]},
        "onlyInSchema": {"type": "boolean"}
      }}},
      "lineStyles": {"type": "array", "items": {"type": "object", "properties": {
        "strokeWidth": {"type": "integer"},
        "lineStyle": {"description": "How lines look"}
      }}},
      "dataPoint": {"type": "array", "items": {"type": "object", "properties": {
        "showAll": {"type": "boolean", "enum_values": [{"value": 1}, {"value": "x"}]}
      }}}
    }})");
    write_flattened("schemaOnlyVisual", R"({"name": "schemaOnlyVisual", "properties": {}})");
    write_flattened("page", R"({"name": "page", "properties": {
      "outspace": {"type": "array", "items": {"type": "object", "properties": {
        "transparency": {"type": "number", "range": {"minimum": 0, "maximum": 100}},
        "scaling": {"type": "integer", "enum_values": [{"value": 2}, {"value": 1}]},
        "color": {"type": "object"}
      }}},
      "background": {"type": "array", "items": {"type": "object", "properties": {"image": {}}}}
    }})");
  }

  void write_flattened(const std::string& name, const std::string& content) const {
    ravok_test::write_file(tmp_ / "data" / "schemas" / "flattened" / (name + ".json"), content);
  }
};

}  // namespace

TEST_F(VisualDescribe, ResolvingNames) {
  EXPECT_EQ(vd::resolve_type("matrix"), (vd::ResolvedType{"pivotTable", true}));
  EXPECT_EQ(vd::resolve_type("pivotTable"), (vd::ResolvedType{"pivotTable", false}));
  EXPECT_EQ(vd::resolve_type("Line Chart"), (vd::ResolvedType{"lineChart", true}));
  EXPECT_EQ(vd::resolve_type("page"), (vd::ResolvedType{"page", false}));
  EXPECT_EQ(vd::resolve_type("nope"), (vd::ResolvedType{"nope", false}));
  // A registry type the catalog lacks passes through unchanged.
  EXPECT_EQ(vd::resolve_type("Bar Chart"), (vd::ResolvedType{"Bar Chart", false}));
}

TEST_F(VisualDescribe, Roster) {
  EXPECT_EQ(vd::list_types().dump(),
            R"({"visual_types":["cardVisual","lineChart","pivotTable","schemaOnlyVisual","textbox"],)"
            R"("entity_types":["page"],"catalog_only":["cardVisual","pivotTable","textbox"],"catalog_version":"0.1.1"})");
  EXPECT_EQ(vd::suggest_types("lineChar"), Names{"lineChart"});
}

TEST_F(VisualDescribe, ValidContainers) {
  EXPECT_EQ(vd::valid_containers("lineChart"),
            (Names{"background", "dataPoint", "empty", "legend", "lineStyles", "padding", "title"}));
  EXPECT_EQ(vd::valid_containers("page"), (Names{"background", "outspace"}));
  EXPECT_EQ(vd::valid_containers("schemaOnlyVisual"), Names{});
  EXPECT_EQ(vd::valid_containers("nope"), Names{});
}

TEST_F(VisualDescribe, VisualContainerRowsMergeCatalogAndSchema) {
  const Json legend = *vd::describe_container("Line Chart", "legend");
  EXPECT_EQ(legend.dump(),
            R"({"type":"lineChart","object":"legend","kind":"visual","catalog_version":"0.1.1","properties":{)"
            R"("fontFamily":{"type":"string","source":"catalog"},)"
            R"("fontSize":{"type":"number","min":8,"max":60,"description":"Text size","source":"schema+catalog"},)"
            R"("labelColor":{"type":"color","source":"schema+catalog"},)"
            R"("position":{"type":"enum","values":["Top","Bottom","Left","Right","TopCenter"],"source":"schema+catalog"},)"
            R"("show":{"type":"boolean","description":"Show the legend","source":"schema+catalog"},)"
            R"("style":{"type":"enum","source":"schema+catalog"},)"
            R"("titleText":{"type":"string","source":"catalog"}},"requested":"Line Chart"})");
  const Json styles = *vd::describe_container("lineChart", "lineStyles");
  EXPECT_EQ(styles["properties"]["strokeWidth"].dump(), R"({"type":"integer","source":"schema+catalog"})");
  EXPECT_EQ(styles["properties"]["lineStyle"].dump(),
            R"({"type":"enum","values":["1","2","dotted"],"description":"How lines look","source":"schema+catalog"})");
  EXPECT_EQ(styles.count("requested"), 0u);
  // Catalog members absent: the schema's allowed values, as text.
  EXPECT_EQ((*vd::describe_container("lineChart", "dataPoint"))["properties"]["showAll"].dump(),
            R"({"type":"boolean","values":["1","x"],"source":"schema+catalog"})");
  // The card's alignment shows the added member.
  EXPECT_EQ((*vd::describe_container("cardVisual", "layout"))["properties"]["alignment"].dump(),
            R"({"type":"enum","values":["left","middle","top"],"source":"catalog"})");
  // A container object, and a format object that shadows one of the same name.
  EXPECT_EQ((*vd::describe_container("lineChart", "title"))["properties"]["fontColor"].dump(),
            R"({"type":"color","source":"catalog"})");
  EXPECT_EQ((*vd::describe_container("lineChart", "legend"))["properties"].count("boxed"), 0u);
  EXPECT_EQ((*vd::describe_container("pivotTable", "legend"))["properties"]["boxed"].dump(),
            R"({"type":"boolean","source":"catalog"})");
  EXPECT_EQ(vd::describe_container("lineChart", "nope"), std::nullopt);
  EXPECT_EQ(vd::describe_container("schemaOnlyVisual", "legend"), std::nullopt);
}

TEST_F(VisualDescribe, EntityContainersKeepFileOrderAndValueKinds) {
  EXPECT_EQ(vd::describe_container("page", "outspace")->dump(),
            R"({"type":"page","object":"outspace","kind":"entity","properties":{)"
            R"("transparency":{"type":"number","min":0,"max":100,"source":"schema"},)"
            R"("scaling":{"type":"integer","values":[2,1],"source":"schema"},)"
            R"("color":{"type":"object","source":"schema"}}})");
  EXPECT_EQ(vd::describe_container("page", "nope"), std::nullopt);
  EXPECT_EQ(vd::describe_type("page")->dump(),
            R"({"type":"page","kind":"entity","containers":{"background":{"propertyCount":1},"outspace":{"propertyCount":3}}})");
  EXPECT_EQ(vd::describe_type_full("page"), vd::describe_type("page"));
}

TEST_F(VisualDescribe, TypeSummaries) {
  const Json matrix = *vd::describe_type("matrix");
  EXPECT_EQ(matrix.dump(),
            R"({"type":"pivotTable","kind":"visual","displayName":"Matrix","dataRoles":["Rows","Columns","Values"],)"
            R"("objects":{"grid":{"propertyCount":1,"enumCount":0}},)"
            R"("containerObjects":["background","legend","padding","title"],"catalogOnly":true,)"
            R"("catalog_version":"0.1.1","requested":"matrix"})");
  const Json line = *vd::describe_type("lineChart");
  EXPECT_EQ(line["displayName"], "Line Chart");
  EXPECT_EQ(line["catalogOnly"], false);
  EXPECT_EQ(line["objects"]["legend"].dump(), R"({"propertyCount":7,"enumCount":1})");
  EXPECT_EQ(line["objects"]["lineStyles"].dump(), R"({"propertyCount":4,"enumCount":3})");
  EXPECT_EQ(vd::describe_type("nope"), std::nullopt);
  EXPECT_EQ(vd::describe_type_full("nope"), std::nullopt);

  const Json full = *vd::describe_type_full("matrix");
  EXPECT_EQ(full["objects"].dump(), R"({"grid":{"gridVertical":{"type":"boolean","source":"catalog"}}})");
  EXPECT_EQ(full["requested"], "matrix");
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(keys, (Names{"type", "kind", "displayName", "dataRoles", "objects", "containerObjects", "catalogOnly",
                         "catalog_version", "requested"}));
}

TEST_F(VisualDescribe, DisplayNameFallsBackToTheSchemaThenTheId) {
  write_catalog("capabilities.json", R"({"newThing": {"objects": {}}, "otherThing": {}})");
  write_flattened("newThing", R"({"name": "newThing", "displayName": "New thing", "properties": {}})");
  ravok_test::CoreCatalogTest::reset();
  EXPECT_EQ(vd::describe_type("newThing")->at("displayName"), "New thing");
  EXPECT_EQ(vd::describe_type("newThing")->at("dataRoles"), Json::array());
  EXPECT_EQ(vd::describe_type("otherThing")->at("displayName"), "otherThing");
  EXPECT_EQ(vd::describe_type("otherThing")->at("catalogOnly"), true);
}
