#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core_catalog_fixture.hpp"
#include "ravok_object_model/core/base/digest.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace core = ravok_object_model::core;
namespace cvc = ravok_object_model::core::core_visual_catalog;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using Names = std::vector<std::string>;
using Pairs = std::vector<cvc::PropertyPair>;

namespace {

class CoreVisualCatalog : public ravok_test::CoreCatalogTest {};

std::optional<std::string> gate(const char* type, const char* object, const char* prop, const Json& value) {
  return cvc::validate_object_property_write(type, object, prop, &value);
}

}  // namespace

// ---- loading and listings -----------------------------------------------------------

TEST_F(CoreVisualCatalog, ListingsAreSortedAndNeverShowMetadata) {
  EXPECT_EQ(cvc::list_visual_types(), (Names{"cardVisual", "lineChart", "pivotTable", "textbox"}));
  EXPECT_TRUE(cvc::has_visual_type("lineChart"));
  EXPECT_FALSE(cvc::has_visual_type("LineChart"));
  EXPECT_FALSE(cvc::has_visual_type("_metadata"));
  EXPECT_EQ(cvc::get_visual_capability("_metadata"), nullptr);
  EXPECT_FALSE(cvc::has_vco("_metadata"));
  EXPECT_EQ(cvc::list_vco_names(), (Names{"background", "legend", "padding", "title"}));
  EXPECT_EQ(cvc::list_instance_selector_objects(), (Names{"filterCard", "pageNavigator"}));
  EXPECT_EQ(cvc::_vco_definitions().size(), 4u);

  EXPECT_EQ(cvc::list_visual_objects("lineChart"), (Names{"dataPoint", "empty", "legend", "lineStyles"}));
  EXPECT_EQ(cvc::list_visual_objects("textbox"), Names{});  // "objects" is no map
  EXPECT_EQ(cvc::list_visual_objects("nope"), Names{});
  EXPECT_EQ(cvc::list_object_properties("lineChart", "dataPoint"), (Names{"fill", "gradient", "showAll"}));
  EXPECT_EQ(cvc::list_object_properties("lineChart", "nope"), Names{});
  EXPECT_EQ(cvc::list_vco_properties("title"), (Names{"alignment", "fontColor", "show", "text"}));
  EXPECT_EQ(cvc::list_vco_properties("nope"), Names{});
  EXPECT_EQ(*cvc::get_object_definitions("textbox"), Json::object());
  EXPECT_EQ(cvc::catalog_provenance()->at("package"), "hand-made");
  EXPECT_EQ(cvc::catalog_version(), "0.1.1");
}

TEST_F(CoreVisualCatalog, MissingOrNonObjectFilesReadAsAnEmptyCatalog) {
  fs::remove(catalog_path("capabilities.json"));
  write_catalog("vco-capabilities.json", "[1, 2]");
  EXPECT_EQ(cvc::list_visual_types(), Names{});
  EXPECT_FALSE(cvc::has_visual_type("lineChart"));
  EXPECT_EQ(cvc::describe_visual_type("lineChart"), std::nullopt);
  EXPECT_EQ(cvc::list_vco_names(), Names{});
  EXPECT_EQ(cvc::list_vco_color_properties(), Pairs{});
  EXPECT_EQ(cvc::capability_hint("lineChart", "title", "show"), std::nullopt);
}

TEST_F(CoreVisualCatalog, UnreadableFileRaisesUntilMended) {
  write_catalog("capabilities.json", "{\"lineChart\": NaN}");
  try {
    cvc::list_visual_types();
    FAIL() << "expected a decode error";
  } catch (const core::JSONDecodeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(catalog_path("capabilities.json").string() + ": ", 0), 0u) << e.what();
  }
  write_catalog("capabilities.json", R"({"heatMap": {}})");
  EXPECT_EQ(cvc::list_visual_types(), Names{"heatMap"});
}

TEST_F(CoreVisualCatalog, FilesAreKeptUntilClearCacheWhichAlsoRebuildsTheValidityUnion) {
  EXPECT_TRUE(core::is_valid_visual_type("cardVisual"));
  EXPECT_FALSE(core::is_valid_visual_type("heatMap"));
  EXPECT_EQ(cvc::list_color_properties("heatMap"), Pairs{});
  write_catalog("capabilities.json", R"({"heatMap": {"objects": {"o": {"properties": {"c": {"type": {"fill": {}}}}}}}})");
  EXPECT_TRUE(cvc::has_visual_type("lineChart"));
  EXPECT_FALSE(core::is_valid_visual_type("heatMap"));
  cvc::clear_cache();
  EXPECT_EQ(cvc::list_visual_types(), Names{"heatMap"});
  EXPECT_TRUE(core::is_valid_visual_type("heatMap"));
  EXPECT_EQ(cvc::list_color_properties("heatMap"), (Pairs{{"o", "c"}}));
}

TEST_F(CoreVisualCatalog, HandsOutLiveDataThatOutlivesTheCache) {
  cvc::JsonRef legend = cvc::_vco_property_def("legend", "show");
  ASSERT_NE(legend, nullptr);
  cvc::clear_cache();
  EXPECT_EQ(*legend, (Json{{"type", {{"bool", true}}}}));
}

// ---- types, enumerations, colours ------------------------------------------------------

TEST_F(CoreVisualCatalog, TypeKeys) {
  struct Case {
    const char* def;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {R"({"type": {"variantDeleteEmpty": true, "variant": []}})", "variant"},
      {R"({"type": {"bool": true}})", "bool"},
      {R"({"type": {"fill": {"solid": {}}}})", "fill"},
      {R"({"type": {"a": true, "b": false}})", "a"},
      {R"({"type": {"marker": false, "numeric": 1}})", "numeric"},
      {R"({"type": {}})", std::nullopt},
      {R"({"type": ["bool"]})", std::nullopt},
      {R"({"displayName": "x"})", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json def = Json::parse(c.def);
    EXPECT_EQ(cvc::_property_type_key(&def), c.key) << c.def;
  }
  EXPECT_EQ(cvc::_property_type_key(nullptr), std::nullopt);
  EXPECT_EQ(cvc::get_object_property_type("lineChart", "legend", "style"), "flagsEnumeration");
  EXPECT_EQ(cvc::get_vco_property_type("title", "text"), "text");
  EXPECT_EQ(cvc::get_vco_property_type("title", "nope"), std::nullopt);
}

TEST_F(CoreVisualCatalog, EnumerationMembersKeepOrderAndDuplicatesAndSkipOtherKinds) {
  const Json def = Json::parse(R"({"type": {"enumeration": {"allMembers": [
      {"value": "a"}, {"value": true}, {"value": 2}, {"value": 1.5}, {"displayName": "b"}, "bare", {"value": "a"}]}}})");
  EXPECT_EQ(cvc::_enum_values(&def), (std::vector<Json>{"a", 2, "a"}));
  const Json flags = Json::parse(R"({"type": {"flagsEnumeration": {"allMembers": [{"value": 1}]}}})");
  EXPECT_EQ(cvc::_enum_values(&flags), std::vector<Json>{});
  const Json members_not_list = Json::parse(R"({"type": {"enumeration": {"allMembers": {"value": 1}}}})");
  EXPECT_EQ(cvc::_enum_values(&members_not_list), std::vector<Json>{});
}

TEST_F(CoreVisualCatalog, CardLayoutAlignmentGetsTheOneAddition) {
  EXPECT_EQ(cvc::get_object_enum_values("cardVisual", "layout", "alignment"), (std::vector<Json>{"left", "middle", "top"}));
  EXPECT_EQ(cvc::describe_object("cardVisual", "layout")["alignment"]["enum"], (Json{"left", "middle"}));
  // A catalog that already lists "top" gets nothing more; one without members stays empty.
  write_catalog("capabilities.json", R"({"cardVisual": {"objects": {"layout": {"properties": {
      "alignment": {"type": {"enumeration": {"allMembers": [{"value": "top"}, {"value": "left"}]}}},
      "other": {"type": {"enumeration": {"allMembers": []}}}}}}}})");
  write_catalog("vco-capabilities.json", R"({"layout": {"properties": {
      "alignment": {"type": {"enumeration": {"allMembers": [{"value": "left"}]}}}}}})");
  cvc::clear_cache();
  EXPECT_EQ(cvc::get_object_enum_values("cardVisual", "layout", "alignment"), (std::vector<Json>{"top", "left"}));
  EXPECT_EQ(cvc::get_object_enum_values("cardVisual", "layout", "other"), std::vector<Json>{});
  EXPECT_EQ(cvc::get_vco_enum_values("layout", "alignment"), std::vector<Json>{"left"});
}

TEST_F(CoreVisualCatalog, ColourPropertiesAreSortedPairs) {
  EXPECT_EQ(cvc::list_color_properties("lineChart"),
            (Pairs{{"dataPoint", "fill"}, {"dataPoint", "gradient"}, {"legend", "labelColor"}}));
  EXPECT_EQ(cvc::list_color_properties("nope"), Pairs{});
  EXPECT_EQ(cvc::list_vco_color_properties(), (Pairs{{"background", "color"}, {"title", "fontColor"}}));
  EXPECT_TRUE(cvc::is_color_property("lineChart", "dataPoint", "gradient"));
  EXPECT_FALSE(cvc::is_color_property("lineChart", "legend", "show"));
  EXPECT_TRUE(cvc::is_vco_color_property("background", "color"));
  EXPECT_FALSE(cvc::is_vco_color_property("background", "transparency"));
}

TEST_F(CoreVisualCatalog, SelectorStates) {
  EXPECT_EQ(cvc::get_instance_selectors("pageNavigator").dump(), R"({"fill":["default","hover"],"text":["1","True"]})");
  EXPECT_EQ(cvc::get_instance_selectors("_metadata"), Json::object());
  EXPECT_EQ(cvc::get_instance_selectors("nope"), Json::object());
}

// ---- describe payloads ------------------------------------------------------------------

TEST_F(CoreVisualCatalog, DescribePayloads) {
  EXPECT_EQ(cvc::describe_object("lineChart", "lineStyles")["lineStyle"].dump(),
            R"({"type":"enumeration","enum":[1,2,"dotted"]})");
  EXPECT_EQ(cvc::describe_object("lineChart", "empty"), Json::object());
  EXPECT_EQ(cvc::describe_vco("background").dump(), R"({"color":{"type":"fill"},"transparency":{"type":"numeric"}})");
  EXPECT_EQ(cvc::describe_vco("nope"), Json::object());

  const Json card = *cvc::describe_visual_type("cardVisual");
  EXPECT_EQ(card["type"], "cardVisual");
  EXPECT_EQ(card["dataRoles"], Json{"Data"});  // an empty "data_roles" gives way; an empty displayName shows the name
  EXPECT_EQ(card["objects"].dump(),
            R"({"image":{"show":{"type":"bool"}},"layout":{"alignment":{"type":"enumeration","enum":["left","middle"]},)"
            R"("columnCount":{"type":"integer"},"maxTiles":{"type":"integer"},"orientation":{"type":"integer"}},)"
            R"("value":{"fontSize":{"type":"formatting"}}})");
  EXPECT_EQ(card["visualContainerObjects"], (Json{"background", "legend", "padding", "title"}));
  EXPECT_EQ(cvc::describe_visual_type("lineChart")->at("dataRoles"), (Json{"X-axis", "Y"}));
  EXPECT_EQ(cvc::describe_visual_type("nope"), std::nullopt);
}

// ---- suggestions -------------------------------------------------------------------------

TEST_F(CoreVisualCatalog, Suggestions) {
  EXPECT_EQ(cvc::suggest_visual_types("lineChar"), Names{"lineChart"});
  EXPECT_EQ(cvc::suggest_visual_types("CARD"), Names{"cardVisual"});  // substring stage ignores case
  EXPECT_EQ(cvc::suggest_visual_types(""), (Names{"cardVisual", "lineChart", "pivotTable", "textbox"}));
  EXPECT_EQ(cvc::suggest_visual_types("", 2), (Names{"cardVisual", "lineChart"}));
  EXPECT_EQ(cvc::suggest_visual_types("zzz"), Names{});
  EXPECT_EQ(cvc::suggest_object_properties("lineChart", "legend", "postion"), Names{"position"});
  EXPECT_EQ(cvc::suggest_object_properties("lineChart", "legend", "SHOW"), Names{});
  EXPECT_EQ(cvc::suggest_object_properties("lineChart", "title", "txt"), Names{"text"});
  EXPECT_EQ(cvc::suggest_object_properties("myVisual", "title", "fontColour"), Names{"fontColor"});
  EXPECT_EQ(cvc::suggest_object_properties("lineChart", "nope", "show"), Names{});
  ravok_test::expect_throw_msg<core::ValueError>([] { cvc::_suggest("a", {"a"}, 0); }, "n must be > 0: 0");
}

// ---- the write gate -----------------------------------------------------------------------

TEST_F(CoreVisualCatalog, WriteGateMessages) {
  struct Case {
    const char* type;
    const char* object;
    const char* prop;
    Json value;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"lineChart", "legnd", "show", true,
       "'legnd' is not a valid object for visual 'lineChart' in the core catalog (v0.1.1). Did you mean: legend?"},
      {"lineChart", "titel", "show", true,
       "'titel' is not a valid object for visual 'lineChart' in the core catalog (v0.1.1). Did you mean: title?"},
      {"lineChart", "zzz", "a.b", 1, "'zzz' is not a valid object for visual 'lineChart' in the core catalog (v0.1.1)."},
      {"lineChart", "legend", "postion", "Top",
       "'legend' has no property 'postion' for visual 'lineChart' in the core catalog (v0.1.1). Did you mean: "
       "position?"},
      {"lineChart", "legend", "SHOW", true,
       "'legend' has no property 'SHOW' for visual 'lineChart' in the core catalog (v0.1.1)."},
      {"lineChart", "title", "txt", "x",
       "'title' has no property 'txt' for visual 'lineChart' in the core catalog (v0.1.1). Did you mean: text?"},
      {"lineChart", "legend", "position", "top",
       "'legend.position' = 'top' is not an allowed value in the core catalog (v0.1.1); allowed: Top, Bottom, Left, "
       "Right, TopCenter. Did you mean: Top?"},
      {"lineChart", "legend", "position", "it's",
       "'legend.position' = \"it's\" is not an allowed value in the core catalog (v0.1.1); allowed: Top, Bottom, "
       "Left, Right, TopCenter."},
      {"lineChart", "lineStyles", "lineStyle", 3,
       "'lineStyles.lineStyle' = 3 is not an allowed value in the core catalog (v0.1.1); allowed: 1, 2, dotted."},
      {"lineChart", "lineStyles", "lineStyle", 2.5,
       "'lineStyles.lineStyle' = 2.5 is not an allowed value in the core catalog (v0.1.1); allowed: 1, 2, dotted."},
      {"lineChart", "lineStyles", "shape", "s12",
       "'lineStyles.shape' = 's12' is not an allowed value in the core catalog (v0.1.1); allowed: s1, s2, s3, s4, s5, "
       "s6, s7, s8, s9, s10, (+1 more). Did you mean: s2, s1, s11?"},
      {"lineChart", "lineStyles", "cap", "xyz",
       "'lineStyles.cap' = 'xyz' is not an allowed value in the core catalog (v0.1.1); allowed: c1, c2, c3, c4, c5, "
       "c6, c7, c8, c9, c10."},
      {"myVisual", "title", "alignment", "middle",
       "'title.alignment' = 'middle' is not an allowed value in the core catalog (v0.1.1); allowed: left, center, "
       "right."},
      {"myVisual", "title", "nope", 1,
       "'title' has no property 'nope' for visual 'myVisual' in the core catalog (v0.1.1)."},
      // Passing writes.
      {"myVisual", "ownObject", "anything", 1, std::nullopt},
      {"lineChart", "legend", "a.b", 1, std::nullopt},
      {"lineChart", "legend", "position", "Top", std::nullopt},
      {"lineChart", "legend", "position", true, std::nullopt},
      {"lineChart", "legend", "position", Json::object(), std::nullopt},
      {"lineChart", "legend", "position", Json::array(), std::nullopt},
      {"lineChart", "legend", "show", "anything", std::nullopt},
      {"lineChart", "lineStyles", "lineStyle", 2.0, std::nullopt},
      {"lineChart", "lineStyles", "lineStyle", "2", std::nullopt},
      {"cardVisual", "layout", "alignment", "top", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gate(c.type, c.object, c.prop, c.value), c.message) << c.type << " " << c.object << "." << c.prop;
  }
  // A removal always passes.
  EXPECT_EQ(cvc::validate_object_property_write("lineChart", "nope", "nope", nullptr), std::nullopt);
}

TEST_F(CoreVisualCatalog, CapabilityHints) {
  EXPECT_EQ(cvc::capability_hint("myVisual", "title", "show"), std::nullopt);
  EXPECT_EQ(cvc::capability_hint("lineChart", "nope", "x")->dump(),
            R"({"kind":"object","valid_objects":["background","dataPoint","empty","legend","lineStyles","padding","title"]})");
  EXPECT_EQ(cvc::capability_hint("lineChart", "legend", "a.b")->dump(),
            R"({"kind":"property","object":"legend","valid_properties":["fontFamily","fontSize","labelColor","position","show","style","titleText"]})");
  EXPECT_EQ(cvc::capability_hint("lineChart", "lineStyles", "lineStyle")->dump(),
            R"({"kind":"value","object":"lineStyles","property":"lineStyle","allowed_values":["1","2","dotted"]})");
  EXPECT_EQ(cvc::capability_hint("lineChart", "title", "alignment")->dump(),
            R"({"kind":"value","object":"title","property":"alignment","allowed_values":["left","center","right"]})");
  EXPECT_EQ(cvc::capability_hint("lineChart", "legend", "show")->dump(), R"({"kind":"ok","object":"legend"})");
  // The format object wins over the container object of the same name.
  EXPECT_EQ(cvc::capability_hint("lineChart", "legend", "boxed")->at("kind"), "property");
  EXPECT_EQ(cvc::capability_hint("pivotTable", "legend", "boxed")->dump(), R"({"kind":"ok","object":"legend"})");
}

// ---- the packaged catalog -------------------------------------------------------------------

TEST(CoreVisualCatalogPackage, RealFilesLoadAndMatchTheirProvenance) {
  const fs::path dir = ravok_test::data_dir() / "schemas" / "core_visual_catalog";
  if (!fs::exists(dir / "capabilities.json")) {
    GTEST_SKIP() << "the core visual catalog package is not installed (scripts/setup-deps.sh)";
  }
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", ravok_test::data_dir().string());
  cvc::clear_cache();
  const Json provenance = *cvc::catalog_provenance();
  EXPECT_EQ(provenance["package"], std::string(cvc::CATALOG_PACKAGE));
  EXPECT_EQ(provenance["version"], std::string(cvc::CATALOG_VERSION));
  for (const auto& [name, entry] : provenance["files"].items()) {
    EXPECT_EQ(core::sha256_hex(ravok_test::read_file(dir / name)), entry["sha256"].get<std::string>()) << name;
  }
  EXPECT_EQ(cvc::list_vco_names().size(), 15u);
  EXPECT_TRUE(cvc::has_visual_type("cardVisual"));
  EXPECT_FALSE(cvc::list_visual_objects("lineChart").empty());
  EXPECT_FALSE(cvc::list_color_properties("lineChart").empty());
  EXPECT_EQ(cvc::get_instance_selectors("pageNavigator")["fill"], (Json{"default", "hover", "selected", "disabled"}));
  EXPECT_EQ(cvc::get_object_enum_values("cardVisual", "layout", "orientation"), (std::vector<Json>{2, 1, 0}));
  cvc::clear_cache();
}
