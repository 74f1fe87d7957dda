#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/_visual/actions.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

std::string lit(const std::string& value) { return R"({"expr":{"Literal":{"Value":)" + Json(value).dump() + "}}}"; }

std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& visual_json) {
  auto visual = Visual::create("v1", type);
  visual->_data() = Json::parse(visual_json);
  return visual;
}

TEST(VisualPayloads, ImageSources) {
  auto image = Visual::create("v1", "image");
  image->set_image_source("url", std::nullopt, "https://x.test/a.png");
  const auto& objects = image->_data()["visual"]["objects"];
  EXPECT_EQ(objects["general"].dump(), R"([{"properties":{"imageUrl":)" + lit("'https://x.test/a.png'") + "}}]");
  image->set_image_source("file", "Logo123.png", std::nullopt, std::nullopt, "Bob's logo", "Fit");
  EXPECT_EQ(objects["image"].dump(),
            R"([{"properties":{"image":{"image":{"name":)" + lit("'Bob''s logo'") +
                R"(,"url":{"expr":{"ResourcePackageItem":{"PackageName":"RegisteredResources","PackageType":1,)"
                R"("ItemName":"Logo123.png"}}},"scaling":)" +
                lit("'Fit'") + "}}}}]");
  EXPECT_TRUE(objects.contains("general"));  // a file source keeps the address entry
  image->set_image_source("measure", std::nullopt, std::nullopt, "Sales.Logo.Url");
  EXPECT_EQ(objects["general"].dump(),
            R"([{"properties":{"imageUrl":{"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},)"
            R"("Property":"Logo.Url"}}}}}])");
  EXPECT_EQ(objects["image"].dump(), R"([{"properties":{"image":{"image":{"scaling":)" + lit("'Normal'") + "}}}}]");
  EXPECT_TRUE(image->is_dirty());
}

TEST(VisualPayloads, RefusalsComeInOrderAndTouchNothing) {
  using Step = std::function<void(Visual&)>;
  const std::vector<std::tuple<std::string, std::string, Step>> cases = {
      {"card", "set_image_source requires visual type 'image', got 'card'",
       [](Visual& v) { v.set_image_source("nope"); }},
      {"image", "Invalid source_type: nope. Use 'file', 'url', or 'measure'", [](Visual& v) { v.set_image_source("nope"); }},
      {"image", "item_name required for source_type='file'", [](Visual& v) { v.set_image_source("file", ""); }},
      {"image", "url required for source_type='url'", [](Visual& v) { v.set_image_source("url"); }},
      {"image", "measure_ref required for source_type='measure'", [](Visual& v) { v.set_image_source("measure"); }},
      {"image", "measure_ref must be 'Table.Measure' format, got 'Logo'",
       [](Visual& v) { v.set_image_source("measure", std::nullopt, std::nullopt, "Logo"); }},
      {"pythonVisual", "Visual is type 'pythonVisual', not a R visual", [](Visual& v) { v.set_script("R", "x"); }},
      {"scriptVisual", "Visual is type 'scriptVisual', not a r visual", [](Visual& v) { v.set_script("r", "x"); }},
      {"DenebViz", "Visual is type 'DenebViz', not a Deneb visual", [](Visual& v) { v.set_deneb_spec("vega", "{}"); }},
  };
  for (const auto& [type, message, step] : cases) {
    auto visual = visual_of(type, R"({"name":"v1","visual":{"visualType":")" + type + R"("}})");
    const std::string before = visual->_data().dump();
    expect_throw_msg<core::ValueError>([&] { step(*visual); }, message);
    EXPECT_EQ(visual->_data().dump(), before) << message;
    EXPECT_FALSE(visual->is_dirty()) << message;
  }
  auto general = visual_of("card", R"({"name":"v1"})");
  expect_throw_msg<core::TypeError>(
      [&] { general->set_general_properties({{"a", Json(true)}, {"b", Json::array()}}); },
      "general property 'b' must be a boolean, number or text, got array");
  EXPECT_EQ(general->_data().dump(), R"({"name":"v1"})");
  EXPECT_FALSE(general->is_dirty());
}

TEST(VisualPayloads, FirstEntryWritesUndoExactly) {
  using Step = std::function<void(Visual&)>;
  struct Case {
    std::string label, type, start;
    Step step;
    std::string path;  // store/array written
    std::string expected;
  };
  const std::string start_objects =
      R"({"name":"v1","visual":{"visualType":"T","objects":{"vega":[{"properties":{"jsonConfig":)" + lit("'{}'") +
      R"(}},{"properties":{"x":1}}],"script":[]}}})";
  const std::vector<Case> cases = {
      {"python script", "pythonVisual", start_objects,
       [](Visual& v) { v.set_script("Python", "print('x')\r\nprint(\"y\")"); }, "objects.script",
       R"([{"properties":{"source":)" + lit("'print(''x'')\nprint(\"y\")'") + R"(,"provider":)" + lit("'Python'") +
           "}}]"},
      {"R script", "scriptVisual", R"({"name":"v1"})", [](Visual& v) { v.set_script("R", "plot(1)"); },
       "objects.script", R"([{"properties":{"source":)" + lit("'plot(1)'") + R"(,"provider":)" + lit("'R'") + "}}]"},
      {"deneb keeps config", "denebViz", start_objects,
       [](Visual& v) { v.set_deneb_spec("vegaLite", R"({"title":"Bob's \"chart\""})"); }, "objects.vega",
       R"([{"properties":{"jsonConfig":)" + lit("'{}'") + R"(,"jsonSpec":)" +
           lit(R"('{"title":"Bob''s \"chart\""}')") + R"(,"provider":)" + lit("'vegaLite'") +
           R"(}},{"properties":{"x":1}}])"},
      {"deneb config", "denebViz", R"({"name":"v1"})",
       [](Visual& v) { v.set_deneb_spec("vega", "{\r\n}", "{\"a\":1}"); }, "objects.vega",
       R"([{"properties":{"jsonSpec":)" + lit("'{\n}'") + R"(,"provider":)" + lit("'vega'") + R"(,"jsonConfig":)" +
           lit(R"('{"a":1}')") + "}}]"},
      {"general", "card",
       R"({"name":"v1","visual":{"visualType":"card","visualContainerObjects":{"general":[{"selector":{"id":"s"},"properties":{"keep":1}}]}}})",
       [](Visual& v) {
         v.set_general_properties({{"b", Json(true)}, {"i", Json(3)}, {"f", Json(1.5)}, {"t", Json("Bob's")}});
       },
       "visualContainerObjects.general",
       R"([{"selector":{"id":"s"},"properties":{"keep":1,"b":)" + lit("true") + R"(,"i":)" + lit("3D") + R"(,"f":)" +
           lit("1.5D") + R"(,"t":)" + lit("'Bob''s'") + "}}]"},
      {"general empty", "card", R"({"name":"v1"})", [](Visual& v) { v.set_general_properties({}); },
       "visualContainerObjects.general", R"([{"properties":{}}])"},
  };
  for (const auto& c : cases) {
    auto visual = visual_of(c.type, c.start);
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    const auto overrides_before = visual->_visual_overrides();
    tree.report->track([&] {
      c.step(*visual);
      const auto dot = c.path.find('.');
      EXPECT_EQ(visual->_data()["visual"][c.path.substr(0, dot)][c.path.substr(dot + 1)].dump(),
                Json::parse(c.expected).dump())
          << c.label;
      EXPECT_TRUE(visual->is_dirty()) << c.label;
      ASSERT_EQ(tree.report->manager->undo_count(), 1u) << c.label;
      ASSERT_TRUE(tree.report->manager->undo_one()) << c.label;
      EXPECT_EQ(visual->_visual_overrides(), overrides_before) << c.label;
      if (c.start != R"({"name":"v1"})") {
        EXPECT_EQ(core::dumps_json(visual->_data()), before) << c.label;
      }
    });
  }
}

TEST(VisualPayloads, TextsRoundTripThroughTheLiteralReader) {
  auto python = Visual::create("v1", "pythonVisual");
  python->set_script("Python", "print('x')");
  const auto& stored = python->_data()["visual"]["objects"]["script"][0]["properties"]["source"]["expr"]["Literal"];
  EXPECT_EQ(core::pbir_decode(stored["Value"].get<std::string>()), "print('x')");
  auto deneb = Visual::create("v1", "denebViz");
  const std::string spec = R"({"mark": "bar", "title": "It's"})";
  deneb->set_deneb_spec("vega", spec);
  const auto& written = deneb->_data()["visual"]["objects"]["vega"][0]["properties"]["jsonSpec"]["expr"]["Literal"];
  EXPECT_EQ(core::pbir_decode(written["Value"].get<std::string>()), spec);
  auto general = Visual::create("v1", "card");
  general->set_general_properties({{"altText", Json("x")}});
  EXPECT_TRUE(general->_visual_overrides().contains("general.altText"));
}

}  // namespace
