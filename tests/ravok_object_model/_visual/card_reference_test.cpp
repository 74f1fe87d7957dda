#include "ravok_object_model/_visual/card_reference.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <re2/re2.h>

#include "ravok_object_model/_visual/history_round_trip.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/schema_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace card = ravok_object_model::_visual::card_reference;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::model::FieldInfo;

FieldInfo measure(const std::string& table, const std::string& name) { return FieldInfo{name, table, "Measure"}; }

std::string measure_expr(const std::string& table, const std::string& name) {
  return R"({"Measure":{"Expression":{"SourceRef":{"Entity":")" + table + R"("}},"Property":")" + name + R"("}})";
}

Json objects(const Visual& visual) { return visual._data()["visual"].value("objects", Json::object()); }

std::shared_ptr<Visual> new_card() { return Visual::create("c1", "cardVisual"); }

TEST(CardReference, AFirstLabelWritesValueAndTitleWithAFreshId) {
  auto visual = new_card();
  const std::string id = card::upsert_card_reference(*visual, measure("Sales", "Revenue"), measure("Sales", "PY"));
  EXPECT_TRUE(RE2::FullMatch(id, "field-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")) << id;
  const Json stored = objects(*visual);
  EXPECT_EQ(stored["referenceLabel"].dump(),
            R"([{"properties":{"value":{"expr":)" + measure_expr("Sales", "PY") +
                R"(}},"selector":{"metadata":"Sales.Revenue","id":")" + id +
                R"(","data":[{"dataViewWildcard":{"matchingOption":0}}],"order":0}}])");
  EXPECT_EQ(stored["referenceLabelTitle"].dump(),
            R"([{"properties":{"show":{"expr":{"Literal":{"Value":"true"}}},)"
            R"("titleContentType":{"expr":{"Literal":{"Value":"'custom'"}}},)"
            R"("titleText":{"expr":{"Literal":{"Value":"'Prior year'"}}}},"selector":{"metadata":"Sales.Revenue","id":")" +
                id + R"("}}])");
  EXPECT_FALSE(stored.contains("referenceLabelDetail"));
  EXPECT_TRUE(visual->dirty_fields().count("objects"));
}

TEST(CardReference, RewritingReusesTheIdMovesTheValueAndKeepsTheDetailColour) {
  auto visual = new_card();
  // Another card field's label comes first and keeps its properties.
  visual->_data()["visual"]["objects"]["referenceLabel"] = Json::parse(
      R"([{"properties":{"value":{"x":1}},"selector":{"metadata":"Sales.Other","id":"field-other"}}])");
  const std::string id = card::upsert_card_reference(*visual, measure("Sales", "Revenue"), measure("Sales", "PY"),
                                                     {.detail = measure("Sales", "Delta"),
                                                      .detail_color = measure("Sales", "DeltaColor"),
                                                      .title = "Year's"});
  EXPECT_EQ(objects(*visual)["referenceLabelDetail"][0]["properties"].dump(),
            R"({"detailValue":{"expr":)" + measure_expr("Sales", "Delta") +
                R"(},"detailFontColor":{"solid":{"color":{"expr":)" + measure_expr("Sales", "DeltaColor") + "}}}}");
  EXPECT_EQ(objects(*visual)["referenceLabelTitle"][0]["properties"]["titleText"].dump(),
            R"({"expr":{"Literal":{"Value":"'Year''s'"}}})");

  EXPECT_EQ(card::upsert_card_reference(*visual, measure("Sales", "Revenue"), measure("Sales", "PY2")), id);
  const Json stored = objects(*visual);
  ASSERT_EQ(stored["referenceLabel"].size(), 2U);
  EXPECT_EQ(stored["referenceLabel"][0]["selector"]["id"], Json("field-other"));
  EXPECT_EQ(stored["referenceLabel"][1]["properties"]["value"]["expr"].dump(), measure_expr("Sales", "PY2"));
  ASSERT_EQ(stored["referenceLabelTitle"].size(), 1U);
  EXPECT_EQ(stored["referenceLabelTitle"][0]["properties"]["titleText"].dump(),
            R"({"expr":{"Literal":{"Value":"'Prior year'"}}})");
  ASSERT_EQ(stored["referenceLabelDetail"].size(), 1U);
  EXPECT_EQ(stored["referenceLabelDetail"][0]["properties"].dump(),
            R"({"detailFontColor":{"solid":{"color":{"expr":)" + measure_expr("Sales", "DeltaColor") + "}}}}");
}

TEST(CardReference, ForeignIdsAndTheDefaultEntryLoseTheirValue) {
  auto visual = new_card();
  visual->_data()["visual"]["objects"]["referenceLabel"] = Json::parse(R"([
    {"properties":{"value":{"x":1}},"selector":{"metadata":"Sales.Revenue","id":"custom"}},
    {"properties":{"value":{"x":2},"show":true},"selector":{"id":"default"}},
    {"properties":{},"selector":{"metadata":"Sales.Other","id":"field-o"}},
    {"properties":{"value":{"x":3}},"selector":{"metadata":"Sales.Other","id":"field-o2"}}
  ])");
  const std::string id = card::upsert_card_reference(*visual, measure("Sales", "Revenue"), measure("Sales", "PY"));
  EXPECT_NE(id, "custom");
  const Json labels = objects(*visual)["referenceLabel"];
  ASSERT_EQ(labels.size(), 3U) << labels.dump();
  EXPECT_EQ(labels[0].dump(), R"({"properties":{"show":true},"selector":{"id":"default"}})");
  EXPECT_EQ(labels[1]["selector"]["id"], Json("field-o2"));
  EXPECT_EQ(labels[2]["selector"]["id"], Json(id));
}

TEST(CardReference, OnlyCardVisualsAndNothingChangesOnRefusal) {
  auto visual = Visual::create("c1", "card");
  const std::string before = visual->_data().dump();
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { card::upsert_card_reference(*visual, measure("T", "A"), measure("T", "B")); },
      "card-reference is only supported for cardVisual visuals");
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_FALSE(visual->is_dirty());

  auto typed = new_card();
  FieldInfo hierarchy{"H", "T", "Hierarchy"};
  EXPECT_THROW(card::upsert_card_reference(*typed, measure("T", "A"), hierarchy), core::ValueError);
  EXPECT_FALSE(objects(*typed).contains("referenceLabel"));
}

TEST(CardReference, OneWriteIsOneUndoStep) {
  auto visual = new_card();
  visual->_data()["visual"]["objects"]["referenceLabel"] =
      Json::parse(R"([{"properties":{"value":{"x":2}},"selector":{"id":"default"}}])");
  ravok_test::visuals::Tree tree(visual);
  ravok_test::visuals::expect_undo_redo_round_trip(
      *visual, tree,
      [](Visual& v) {
        card::upsert_card_reference(v, measure("T", "A"), measure("T", "B"), {.detail = measure("T", "D")});
      },
      "card reference");
}

class CardReferenceFiles : public ravok_test::SchemaFixture {
protected:
  fs::path report() const { return tmp_ / "work" / "Sales.Report"; }
  fs::path folder() const { return report() / "definition" / "pages" / "p1" / "visuals" / "c1"; }
  void write_visual(const std::string& type) {
    ravok_test::write_file(report() / "definition" / "report.json", "{}");
    Json doc{{"$schema", ravok_test::report_schema_url("visualContainer", ravok_test::bundled("visualContainer"))},
             {"name", "c1"},
             {"position", Json::parse(R"({"x":0,"y":0,"z":0,"height":100,"width":200})")},
             {"visual", {{"visualType", type}}}};
    ravok_test::write_file(folder() / "visual.json", core::dumps_json(doc));
  }
};

TEST_F(CardReferenceFiles, WritesAndSavesWithoutAModel) {
  write_visual("cardVisual");
  const std::string id = card::set_card_reference(folder(), "Sales.Revenue", "Sales.PY", {.detail = ""});
  const Json saved = Json::parse(ravok_test::read_file(folder() / "visual.json"));
  EXPECT_EQ(saved["visual"]["objects"]["referenceLabel"][0]["selector"]["id"], Json(id));
  EXPECT_EQ(saved["visual"]["objects"]["referenceLabel"][0]["properties"]["value"]["expr"].dump(),
            measure_expr("Sales", "PY"));
  EXPECT_FALSE(saved["visual"]["objects"].contains("referenceLabelDetail"));
  // The same measure again, through the visual.json path, keeps the id.
  EXPECT_EQ(card::set_card_reference(folder() / "visual.json", "Sales.Revenue", "Sales.PY"), id);
}

TEST_F(CardReferenceFiles, FailuresSaveNothing) {
  write_visual("card");
  const std::string before = ravok_test::read_file(folder() / "visual.json");
  ravok_test::expect_throw_msg<core::ValueError>([&] { card::set_card_reference(folder(), "Sales.A", "Sales.B"); },
                                                 "card-reference is only supported for cardVisual visuals");
  ravok_test::expect_throw_msg<ravok_object_model::FieldValidationError>(
      [&] { card::set_card_reference(folder(), "NoDot", "Sales.B"); }, "Could not resolve actual or target measure");
  EXPECT_EQ(ravok_test::read_file(folder() / "visual.json"), before);
}

}  // namespace
