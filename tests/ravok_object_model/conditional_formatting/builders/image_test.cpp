#include "ravok_object_model/conditional_formatting/builders/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "builder_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace im = ravok_object_model::conditional_formatting::builders::image;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::model::FieldInfo;

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

FieldInfo info(const std::optional<std::string>& data_type, const std::optional<std::string>& category) {
  FieldInfo record;
  record.table = "_SVG";
  record.name = "Bullet Chart";
  record.field_type = "Measure";
  record.data_type = data_type;
  record.data_category = category;
  return record;
}

/// A table binding "_SVG.Bullet Chart" under Values, with a queryRef in another case.
std::shared_ptr<Visual> grid() {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(R"j({"Values": {"projections": [
    {"field": {"Measure": {"Expression": {"SourceRef": {"Entity": "_SVG"}}, "Property": "Bullet Chart"}},
     "queryRef": "_svg.bullet chart"},
    {"field": {"Aggregation": {"Expression": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}},
     "Property": "Amt"}}, "Function": 0}}, "queryRef": "Sum(Sales.Amt)"}]}})j")}};
  return visual;
}

class ImageBuilderTest : public ravok_test::ShippedCfData {};

TEST_F(ImageBuilderTest, CardTakesAnImageEntryAndItsSwitches) {
  auto visual = Visual::create("v1", "cardVisual");
  im::ImageBuilder(visual).field(std::string("_SVG.Bullet Chart")).size(Json(85.9)).position("Right").apply();
  const Json& entries = visual->_data()["visual"]["objects"]["image"];
  Json card_entry;
  Json defaults;
  for (const Json& e : entries) {
    if (e["properties"].contains("imageUrl")) card_entry = e;
    if (e.contains("selector") && e["selector"] == Json{{"id", "default"}} && e["properties"].contains("show")) {
      defaults = e;
    }
  }
  EXPECT_EQ(card_entry.dump(), Json::parse(R"({"properties": {"imageType": {"expr": {"Literal": {"Value": "'imageUrl'"}}},
      "imageUrl": {"expr": {"Measure": {"Expression": {"SourceRef": {"Entity": "_SVG"}}, "Property": "Bullet Chart"}}}},
      "selector": {"id": "default"}})").dump());
  ASSERT_TRUE(defaults.is_object()) << entries.dump();
  EXPECT_EQ(defaults["properties"]["show"]["expr"]["Literal"]["Value"], "true");
  EXPECT_EQ(defaults["properties"]["size"]["expr"]["Literal"]["Value"], "85D");
  EXPECT_EQ(defaults["properties"]["position"]["expr"]["Literal"]["Value"], "'Right'");
}

TEST_F(ImageBuilderTest, ColumnKindIsKept) {
  auto visual = Visual::create("v1", "cardVisual");
  im::ImageBuilder(visual).field(Field("T", "C", std::nullopt, Json(0))).apply();
  for (const Json& e : visual->_data()["visual"]["objects"]["image"]) {
    if (e["properties"].contains("imageUrl")) {
      EXPECT_TRUE(e["properties"]["imageUrl"]["expr"].contains("Column"));
    }
  }
}

TEST_F(ImageBuilderTest, RefusalsWriteNothing) {
  const std::string bind_hint =
      ". A grid renders an image from its own column, so bind it first with `ravok fields add <visual> -b Values -f ";
  struct Case {
    std::string type;
    std::function<void(im::ImageBuilder&)> configure;
    std::string message;
  };
  const std::vector<Case> cases{
      {"barChart", [](auto&) {}, "'barChart' has no image placement. Images are placed on cardVisual, pivotTable, tableEx."},
      {"card", [](auto&) {}, "'card' has no image placement. Images are placed on cardVisual, pivotTable, tableEx."},
      {"cardVisual", [](auto&) {}, "Field is required. Use .field() first."},
      {"tableEx", [](auto&) {}, "Set .height() or .width() to size a grid image."},
      {"tableEx", [](auto& b) { b.field(std::string("Sales.Amt")); },
       "'Sales.Amt' is not a column of this tableEx" + bind_hint + "\"Sales.Amt\" --type Measure`."},
      {"tableEx", [](auto& b) { b.field(info("int64", "ImageUrl")).width(Json(3)); },
       "'_SVG.Bullet Chart' returns int64. An image measure returns text, so declare it with `--data-type String`."},
      {"cardVisual", [](auto& b) { b.field(info(std::nullopt, "ImageUrl")); },
       "'_SVG.Bullet Chart' returns no declared type. An image measure returns text, so declare it with "
       "`--data-type String`."},
      {"cardVisual", [](auto& b) { b.field(info("Text", "WebUrl")); },
       "'_SVG.Bullet Chart' is categorized WebUrl, not ImageUrl, so its URL renders as text."},
      {"cardVisual", [](auto& b) { b.field(info("string", "imageurl")); },
       "'_SVG.Bullet Chart' is categorized imageurl, not ImageUrl, so its URL renders as text."},
  };
  for (const auto& c : cases) {
    auto visual = c.type == "tableEx" ? grid() : Visual::create("v1", c.type);
    const std::string before = dump(*visual);
    im::ImageBuilder builder(visual);
    c.configure(builder);
    ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); }, c.message);
    EXPECT_EQ(dump(*visual), before) << c.message;
  }
  im::ImageBuilder builder(grid());
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.size(Json("8.5")); },
                                                 "invalid literal for int() with base 10: '8.5'");
}

/// The hand-written table schema with the grid container that holds the image cell size.
class GridImageTest : public ravok_test::CfBuilderData {
protected:
  void SetUp() override {
    CfBuilderData::SetUp();
    Json schema = Json::parse(ravok_test::kCfTableSchema);
    schema["properties"]["grid"] = Json::parse(R"({"type": "array", "items": {"type": "object", "properties": {
      "imageHeight": {"type": "number"}, "imageWidth": {"type": "number"}, "gridVertical": {"type": "boolean"}}}})");
    ravok_test::write_file(data_path("schemas/flattened") / "tableEx.json", schema.dump());
    reset();
  }
};

TEST_F(GridImageTest, GridTakesOnlyTheImageCellSize) {
  struct Case {
    std::optional<Json> height;
    std::optional<Json> width;
    std::map<std::string, std::string> written;  // grid property -> literal
  };
  const std::vector<Case> cases{
      {Json(40), std::nullopt, {{"imageHeight", "40D"}}},
      {std::nullopt, Json(60.9), {{"imageWidth", "60D"}}},
      {Json(40), Json(60), {{"imageHeight", "40D"}, {"imageWidth", "60D"}}},
  };
  for (const auto& c : cases) {
    auto visual = grid();
    Json expected = visual->_data();
    im::ImageBuilder builder(visual);
    // Card settings are accepted and left unused on a grid.
    builder.field(info("String", "ImageUrl")).size(Json(85)).position("Right");
    if (c.height) builder.height(*c.height);
    if (c.width) builder.width(*c.width);
    EXPECT_EQ(builder.apply(), visual);
    Json written = visual->_data();
    ASSERT_TRUE(written["visual"]["objects"].contains("grid")) << written.dump();
    const Json& entries = written["visual"]["objects"]["grid"];
    ASSERT_EQ(entries.size(), 1U);
    std::map<std::string, std::string> literals;
    for (const auto& [name, value] : entries[0]["properties"].items()) {
      literals[name] = value["expr"]["Literal"]["Value"].get<std::string>();
    }
    EXPECT_EQ(literals, c.written);
    written["visual"]["objects"].erase("grid");
    if (written["visual"]["objects"].empty()) written["visual"].erase("objects");
    EXPECT_EQ(written.dump(), expected.dump()) << "nothing but the grid size is written";
    // Applying again changes nothing.
    const std::string once = dump(*visual);
    builder.apply();
    EXPECT_EQ(dump(*visual), once);
  }
  // A grid needs no field: without one, nothing is checked, not even the binding.
  auto unbound = Visual::create("v2", "tableEx");
  im::ImageBuilder(unbound).height(Json(24)).apply();
  EXPECT_EQ(unbound->_data()["visual"]["objects"]["grid"][0]["properties"]["imageHeight"]["expr"]["Literal"]["Value"],
            "24D");
}

TEST_F(ImageBuilderTest, MissingCategoryWarnsAndPlaces) {
  auto visual = Visual::create("v1", "cardVisual");
  std::vector<std::string> messages;
  {
    core::ScopedWarningCapture caught;
    im::ImageBuilder(visual).field(info("String", std::nullopt)).apply();
    messages = caught.messages();
  }
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Could not verify that '_SVG.Bullet Chart' is categorized ImageUrl; without that category the "
                      "URL renders as text. Set it with `ravok dax measures update <report> \"Bullet Chart\" "
                      "--data-category ImageUrl`."),
            messages.end());
  EXPECT_TRUE(visual->_data()["visual"]["objects"].contains("image"));
}

}  // namespace
