#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/annotation.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/records.hpp"
#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model {
namespace {

namespace fs = std::filesystem;
using ravok_test::expect_throw_msg;

Json literal(const std::string& value) { return Json{{"expr", {{"Literal", {{"Value", value}}}}}}; }

TEST(AnnotationForms, RoundTripThroughBothForms) {
  struct Case {
    Annotation annotation;
    std::string visual;
  };
  const std::vector<Case> cases = {
      {Annotation("n", "v"), R"({"properties":{"text":{"expr":{"Literal":{"Value":"'v'"}}}}})"},
      {Annotation("n", ""), R"({"properties":{}})"},
      {Annotation("n", "It's"), R"({"properties":{"text":{"expr":{"Literal":{"Value":"'It''s'"}}}}})"},
      {Annotation("n", "v", {.author = "me", .category = "TODO", .timestamp = "2024-01-02T03:04:05"}),
       R"({"properties":{"text":{"expr":{"Literal":{"Value":"'v'"}}},"author":{"expr":{"Literal":{"Value":"'me'"}}},)"
       R"("timestamp":{"expr":{"Literal":{"Value":"'2024-01-02T03:04:05'"}}},)"
       R"("category":{"expr":{"Literal":{"Value":"'TODO'"}}}}})"},
      {Annotation("n", "v", {.author = "", .category = std::nullopt}),
       R"({"properties":{"text":{"expr":{"Literal":{"Value":"'v'"}}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visual);
    const Json visual = c.annotation.to_visual_dict();
    EXPECT_EQ(visual.dump(), c.visual);
    const Annotation back = Annotation::from_visual_dict(visual, "n");
    EXPECT_EQ(back.value(), c.annotation.value());
    EXPECT_EQ(back.category(), c.annotation.category());
    EXPECT_EQ(back.timestamp(), c.annotation.timestamp());
    EXPECT_EQ(back.to_simple_dict(), c.annotation.to_simple_dict());
    EXPECT_EQ(c.annotation.to_simple_dict().dump(), R"({"name":"n","value":")" + c.annotation.value() + R"("})");
  }
}

TEST(AnnotationForms, LiteralReading) {
  const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
      {literal("'x'"), "x"},        {literal("''"), ""},      {literal("'"), ""},
      {literal("plain"), "plain"},  {literal(""), std::nullopt}, {Json{{"expr", {{"Literal", {{"Value", 5}}}}}}, "5"},
      {Json::object(), std::nullopt}, {literal("'It''s'"), "It's"},
  };
  for (const auto& [entry, expected] : cases) {
    SCOPED_TRACE(entry.dump());
    EXPECT_EQ(extract_literal(entry), expected);
  }
  const Annotation quoted_author = Annotation::from_visual_dict(
      Json{{"properties", {{"text", literal("''")}, {"author", literal("''")}}}}, "a");
  EXPECT_EQ(quoted_author.value(), "");
  EXPECT_EQ(quoted_author.author(), "");
  const Annotation bare = Annotation::from_visual_dict(Json::object(), "given");
  EXPECT_EQ(bare.name(), "given");
  EXPECT_EQ(bare.value(), "");
  EXPECT_EQ(bare.author(), std::nullopt);
}

TEST(AnnotationForms, SimpleFormFallsBackToNameAndValue) {
  const Annotation full = Annotation::from_simple_dict(Json{{"name", "n"}, {"value", "v"}, {"author", "a"}});
  EXPECT_EQ(full.author(), "a");
  const Annotation no_value = Annotation::from_simple_dict(Json{{"name", "n"}});
  EXPECT_EQ(no_value.value(), "");
  const Annotation numeric_author = Annotation::from_simple_dict(Json{{"name", "n"}, {"value", "v"}, {"author", 3}});
  EXPECT_EQ(numeric_author.author(), std::nullopt);
  EXPECT_EQ(numeric_author.value(), "v");
  EXPECT_THROW(Annotation::from_simple_dict(Json{{"name", "n"}, {"value", 5}}), core::RecordValidationError);
  EXPECT_THROW(Annotation(Json(1), Json("v")), core::RecordValidationError);
}

TEST(AnnotationForms, TextForms) {
  const std::string thirty(30, 'x');
  EXPECT_EQ(Annotation("n", thirty).repr(), "Annotation('n', '" + thirty + "')");
  EXPECT_EQ(Annotation("n", thirty + "y").repr(), "Annotation('n', '" + thirty + "...')");
  EXPECT_EQ(Annotation("n", "v").str(), "n: v");
}

TEST(AnnotationForms, CreateStampsTheLocalTimeOnlyWhenAsked) {
  EXPECT_EQ(Annotation::create("n", "v").timestamp(), std::nullopt);
  const auto stamped = Annotation::create("n", "v", "me", "Bug", true);
  ASSERT_TRUE(stamped.timestamp());
  EXPECT_TRUE(std::regex_match(*stamped.timestamp(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)")));
  EXPECT_EQ(stamped.author(), "me");
  EXPECT_EQ(stamped.category(), "Bug");
}

// ---- the collection ---------------------------------------------------------------------

TEST(AnnotationCollectionTest, ReportOrPageAnnotationsByName) {
  Json page = Json{{"name", "p"}};
  AnnotationCollection annotations(page, "page.json");
  EXPECT_TRUE(annotations.all().empty());
  EXPECT_EQ(annotations.size(), 0u);
  EXPECT_FALSE(annotations.remove("x"));
  annotations.clear();
  EXPECT_EQ(page, (Json{{"name", "p"}}));

  page["annotations"] = Json{{"not", "a list"}};
  EXPECT_TRUE(annotations.all().empty());
  annotations.add(Annotation("owner", "first"));
  EXPECT_EQ(page["annotations"], Json::array({{{"name", "owner"}, {"value", "first"}}}));

  annotations.add(Annotation("other", "x"));
  annotations.add(Annotation("owner", "second"));
  EXPECT_EQ(page["annotations"],
            Json::array({{{"name", "other"}, {"value", "x"}}, {{"name", "owner"}, {"value", "second"}}}));
  EXPECT_EQ(annotations.get("owner")->value(), "second");

  page["annotations"].push_back(Json{{"name", "owner"}, {"value", "third"}, {"extra", 1}});
  EXPECT_EQ(annotations.get("owner")->value(), "second");
  EXPECT_TRUE(annotations.remove("owner"));
  EXPECT_EQ(page["annotations"], Json::array({{{"name", "other"}, {"value", "x"}}}));
  EXPECT_TRUE(annotations.remove("other"));
  EXPECT_EQ(page, (Json{{"name", "p"}}));
}

TEST(AnnotationCollectionTest, VisualAnnotationsByPosition) {
  Json visual = Json{{"name", "v"}};
  AnnotationCollection annotations(visual, "visual.json", true);
  EXPECT_TRUE(annotations.all().empty());
  annotations.add(Annotation("ignored", "one"));
  annotations.add(Annotation("ignored", "two"));
  annotations.add(Annotation("ignored", "two"));
  EXPECT_EQ(visual["visual"]["objects"]["annotations"].size(), 3u);
  const auto all = annotations.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].name(), "annotation_2");
  EXPECT_EQ(annotations.get("annotation_1")->value(), "two");
  EXPECT_FALSE(annotations.remove("annotation_1"));
  EXPECT_EQ(annotations.size(), 3u);
  annotations.clear();
  EXPECT_EQ(visual, (Json{{"name", "v"}, {"visual", {{"objects", Json::object()}}}}));
}

class AnnotationSaveTest : public ::testing::Test {
protected:
  ravok_test::TempDir tmp_;
};

TEST_F(AnnotationSaveTest, ValidationModes) {
  // A page without its required members fails validation.
  Json page = Json{{"$schema",
                    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/1.0.0/schema.json"}};
  const fs::path path = tmp_ / "page.json";
  AnnotationCollection annotations(page, path);
  annotations.add(Annotation("owner", "me"));

  EXPECT_THROW(annotations.save(), SchemaValidationError);
  EXPECT_FALSE(fs::exists(path));
  expect_throw_msg<core::ValueError>([&] { annotations.save({.validation_mode = std::string("Strict")}); },
                                     "Invalid validation_mode: 'Strict'. Must be one of: strict, lenient, disabled");
  {
    core::ScopedWarningCapture capture;
    annotations.save({.validation_mode = std::string("lenient")});
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("page.json validation errors (saved anyway): [")) << capture.messages()[0];
  }
  EXPECT_EQ(core::read_json_file(path), page);
  fs::remove(path);
  {
    core::ScopedWarningCapture capture;
    annotations.save({.validate = false});
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"}));
  }
  EXPECT_EQ(core::read_json_file(path), page);

  Json other = Json{{"anything", 1}};
  AnnotationCollection unvalidated(other, tmp_ / "notes.json");
  unvalidated.add(Annotation("a", "b"));
  unvalidated.save();
  EXPECT_EQ(core::read_json_file(tmp_ / "notes.json"), other);
}

}  // namespace
}  // namespace ravok_object_model
