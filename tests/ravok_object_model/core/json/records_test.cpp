#include "ravok_object_model/core/json/records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace ravok_object_model::core {
void PrintTo(const FieldError& error, std::ostream* out) { *out << error.key << ": " << error.message; }
}  // namespace ravok_object_model::core

namespace {

std::optional<std::string> resolve_color_mode(const Json& input) {
  if (input.is_string() && (input == "Light" || input == "Dark")) return input.get<std::string>();
  if (input == "light") return std::string("Light");
  return std::nullopt;
}

const core::EnumerationSpec kColorMode{{"Light", "Dark"}, &resolve_color_mode};

Json number_words(const Json& value) {
  if (value == "ten") return 10;
  if (value == "eleven") throw core::ValueError("Eleven is not a number here");
  return value;
}

Json refuse_thirteen(const Json& value) {
  if (value == 13) throw core::ValueError("Thirteen is unlucky");
  return value;
}

// A record type exercising every field kind of the engine.
class Sample final : public core::RecordOf<Sample> {
public:
  static const core::RecordSchema& field_table() {
    static const core::RecordSchema schema = [] {
      core::FieldSpec label{.name = "label", .type = core::FieldType::String,
                            .presence = core::FieldPresence::Required,
                            .bounds = {.min_length = 2}};
      core::FieldSpec count{.name = "count", .type = core::FieldType::Integer,
                            .presence = core::FieldPresence::Default, .default_value = 1,
                            .before = &number_words, .after = &refuse_thirteen,
                            .bounds = {.at_least = 0, .at_most = 100}};
      core::FieldSpec ratio{.name = "ratio", .type = core::FieldType::Number};
      core::FieldSpec enabled{.name = "is_enabled", .json_key = "isEnabled",
                              .type = core::FieldType::Boolean};
      core::FieldSpec mode{.name = "color_mode", .json_key = "colorMode",
                           .type = core::FieldType::Enumeration,
                           .presence = core::FieldPresence::Default, .default_value = "Light",
                           .enumeration = &kColorMode};
      core::FieldSpec payload{.name = "payload", .type = core::FieldType::Object};
      core::FieldSpec tags{.name = "tags", .type = core::FieldType::StringList};
      core::FieldSpec size{.name = "size", .type = core::FieldType::Integer,
                           .presence = core::FieldPresence::Default, .default_value = 0,
                           .bounds = {.greater_than = 0}};
      return core::RecordSchema("Sample", {label, count, ratio, enabled, mode, payload, tags, size});
    }();
    return schema;
  }

private:
  friend class core::RecordOf<Sample>;
  explicit Sample(core::Record base) : RecordOf(std::move(base)) {}
};

// Same fields, but assignments are checked.
class CheckedSample final : public core::RecordOf<CheckedSample> {
public:
  static const core::RecordSchema& field_table() {
    static const core::RecordSchema schema("CheckedSample", Sample::field_table().fields(), true);
    return schema;
  }

private:
  friend class core::RecordOf<CheckedSample>;
  explicit CheckedSample(core::Record base) : RecordOf(std::move(base)) {}
};

std::vector<core::FieldError> errors_of(const Json& input) {
  try {
    Sample::validate(input);
  } catch (const core::RecordValidationError& error) {
    return error.errors();
  }
  return {};
}

}  // namespace

TEST(RecordValidation, ValidInputsConvert) {
  struct Case {
    const char* input;
    const char* serialized;
  } cases[] = {
      {R"({"label": "ab"})",
       R"({"label":"ab","count":1,"ratio":null,"isEnabled":null,"colorMode":"Light","payload":null,"tags":null,"size":0})"},
      {R"({"label": "ab", "count": 7.0, "ratio": 2, "isEnabled": false, "colorMode": "light",
          "payload": {}, "tags": ["a"], "size": 1})",
       R"({"label":"ab","count":7,"ratio":2,"isEnabled":false,"colorMode":"Light","payload":{},"tags":["a"],"size":1})"},
      // Field names are accepted beside JSON keys; a float stays a float in a number field.
      {R"({"label": "ab", "is_enabled": true, "color_mode": "Dark", "ratio": 2.5})",
       R"({"label":"ab","count":1,"ratio":2.5,"isEnabled":true,"colorMode":"Dark","payload":null,"tags":null,"size":0})"},
      // Null leaves an optional field absent; an empty list is a list.
      {R"({"label": "ab", "ratio": null, "tags": []})",
       R"({"label":"ab","count":1,"ratio":null,"isEnabled":null,"colorMode":"Light","payload":null,"tags":[],"size":0})"},
      // Multi-byte characters count once towards the length.
      {R"({"label": "é€"})",
       R"({"label":"é€","count":1,"ratio":null,"isEnabled":null,"colorMode":"Light","payload":null,"tags":null,"size":0})"},
  };
  for (const auto& c : cases) {
    Sample record = Sample::validate(Json::parse(c.input));
    EXPECT_EQ(record.serialize().dump(), c.serialized) << c.input;
  }
}

TEST(RecordValidation, InvalidInputsReportEveryField) {
  using E = std::vector<core::FieldError>;
  struct Case {
    const char* input;
    E errors;
  } cases[] = {
      {R"({})", E{{"label", "Field required"}}},
      {R"({"label": null})", E{{"label", "Input should be a valid string"}}},
      {R"({"label": 12})", E{{"label", "Input should be a valid string"}}},
      {R"({"label": "a"})", E{{"label", "String should have at least 2 characters"}}},
      {R"({"label": "ab", "count": "3"})", E{{"count", "Input should be a valid integer"}}},
      {R"({"label": "ab", "count": true})", E{{"count", "Input should be a valid integer"}}},
      {R"({"label": "ab", "count": null})", E{{"count", "Input should be a valid integer"}}},
      {R"({"label": "ab", "count": 2.5})",
       E{{"count", "Input should be a valid integer, got a number with a fractional part"}}},
      {R"({"label": "ab", "count": 101})",
       E{{"count", "Input should be less than or equal to 100"}}},
      {R"({"label": "ab", "count": -1})",
       E{{"count", "Input should be greater than or equal to 0"}}},
      {R"({"label": "ab", "count": 1e300})",
       E{{"count", "Input is out of range for a 64-bit integer"}}},
      {R"({"label": "ab", "count": 18446744073709551615})",
       E{{"count", "Input is out of range for a 64-bit integer"}}},
      // A failing before check stops the field: no type message follows.
      {R"({"label": "ab", "count": "eleven"})", E{{"count", "Eleven is not a number here"}}},
      {R"({"label": "ab", "count": 13.0})", E{{"count", "Thirteen is unlucky"}}},
      {R"({"label": "ab", "size": 0})", E{{"size", "Input should be greater than 0"}}},
      {R"({"label": "ab", "ratio": "1"})", E{{"ratio", "Input should be a valid number"}}},
      {R"({"label": "ab", "ratio": false})", E{{"ratio", "Input should be a valid number"}}},
      {R"({"label": "ab", "isEnabled": 1})", E{{"isEnabled", "Input should be a valid boolean"}}},
      {R"({"label": "ab", "colorMode": "LIGHT"})",
       E{{"colorMode", "Input should be 'Light' or 'Dark'"}}},
      {R"({"label": "ab", "colorMode": null})",
       E{{"colorMode", "Input should be 'Light' or 'Dark'"}}},
      {R"({"label": "ab", "payload": []})",
       E{{"payload", "Input should be a valid JSON object"}}},
      {R"({"label": "ab", "tags": "a"})", E{{"tags", "Input should be a valid list"}}},
      {R"({"label": "ab", "tags": ["a", 1]})",
       E{{"tags", "Item 1: Input should be a valid string"}}},
      // One required field missing, one of the wrong type, one out of bounds.
      {R"({"count": 160, "isEnabled": "yes", "size": -2})",
       E{{"label", "Field required"},
         {"count", "Input should be less than or equal to 100"},
         {"isEnabled", "Input should be a valid boolean"},
         {"size", "Input should be greater than 0"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(errors_of(Json::parse(c.input)), c.errors) << c.input;
}

TEST(RecordValidation, BeforeCheckSeesTheRawValue) {
  EXPECT_EQ(Sample::validate(Json{{"label", "ab"}, {"count", "ten"}}).get("count"), 10);
}

TEST(RecordValidation, ErrorTextListsEveryFailure) {
  try {
    Sample::validate(Json::parse(R"({"isEnabled": 3, "size": 0})"));
    FAIL() << "expected a validation error";
  } catch (const core::RecordValidationError& error) {
    EXPECT_STREQ(error.what(),
                 "3 validation errors for Sample\n"
                 "label\n  Field required\n"
                 "isEnabled\n  Input should be a valid boolean\n"
                 "size\n  Input should be greater than 0");
    EXPECT_EQ(error.record_name(), "Sample");
    EXPECT_STREQ(error.type_name(), "RecordValidationError");
  }
  try {
    Sample::validate(Json::parse(R"({})"));
    FAIL() << "expected a validation error";
  } catch (const core::ValueError& error) {  // a kind of value error
    EXPECT_STREQ(error.what(), "1 validation error for Sample\nlabel\n  Field required");
  }
}

TEST(RecordValidation, NonObjectInputFailsAsAWhole) {
  for (const char* input : {"[]", "null", "\"x\"", "3"}) {
    try {
      Sample::validate(Json::parse(input));
      FAIL() << input;
    } catch (const core::RecordValidationError& error) {
      EXPECT_STREQ(error.what(),
                   "1 validation error for Sample\n  Input should be a valid JSON object");
    }
  }
}

TEST(RecordValidation, DefaultsSkipTheChecks) {
  // The default 0 of "size" is below its own bound, yet taken as it is.
  EXPECT_EQ(Sample::validate(Json{{"label", "ab"}}).get("size"), 0);
}

TEST(RecordValidation, JsonKeyWinsOverFieldName) {
  Sample record = Sample::validate(Json{{"label", "ab"}, {"is_enabled", true}, {"isEnabled", false}});
  EXPECT_EQ(record.get("is_enabled"), false);
  EXPECT_TRUE(record.kept_keys().empty());
}

TEST(RecordKeptKeys, SurviveInInputOrderAfterTheFields) {
  Json input = Json::parse(R"({"zeta": 1, "label": "ab", "alpha": {"n": [1, 2]}, "none": null})");
  Sample record = Sample::validate(input);
  EXPECT_EQ(record.kept_keys().dump(), R"({"zeta":1,"alpha":{"n":[1,2]},"none":null})");
  EXPECT_EQ(record.serialize({.exclude_none = true}).dump(),
            R"({"label":"ab","count":1,"colorMode":"Light","size":0,"zeta":1,"alpha":{"n":[1,2]}})");
  EXPECT_EQ(record.get("zeta"), 1);
}

TEST(RecordSerialize, ByFieldNameAndRestricted) {
  Sample record = Sample::validate(Json{{"label", "ab"}, {"isEnabled", true}, {"extra", 1}});
  EXPECT_EQ(record.serialize({.by_alias = false, .exclude_none = true}).dump(),
            R"({"label":"ab","count":1,"is_enabled":true,"color_mode":"Light","size":0,"extra":1})");
  EXPECT_EQ(record.serialize({.include = std::vector<std::string>{"is_enabled", "size"}}).dump(),
            R"({"isEnabled":true,"size":0})");
  EXPECT_EQ(record.serialize({.include = std::vector<std::string>{"extra"}}).dump(),
            R"({"extra":1})");
}

TEST(RecordSerialize, RoundTripIsStable) {
  Json input = Json::parse(
      R"({"tags": ["x"], "label": "abc", "unknown": [1], "colorMode": "Dark", "ratio": 0.5, "size": 3})");
  Json once = Sample::validate(input).serialize({.exclude_none = true});
  Json twice = Sample::validate(once).serialize({.exclude_none = true});
  EXPECT_EQ(once.dump(), twice.dump());
  EXPECT_EQ(once.dump(),
            R"({"label":"abc","count":1,"ratio":0.5,"colorMode":"Dark","tags":["x"],"size":3,"unknown":[1]})");
}

TEST(RecordUnchecked, KeepsValuesAsPassed) {
  Sample record = Sample::unchecked(
      Json::parse(R"({"count": "many", "is_enabled": 3, "size": null, "other": true})"));
  EXPECT_EQ(record.get("count"), "many");
  EXPECT_EQ(record.get("is_enabled"), 3);
  EXPECT_TRUE(record.get("label").is_null());       // required yet missing: absent
  EXPECT_TRUE(record.get("size").is_null());        // null given: absent, no default
  EXPECT_EQ(record.get("color_mode"), "Light");     // missing: default
  EXPECT_EQ(record.serialize({.exclude_none = true}).dump(),
            R"({"count":"many","isEnabled":3,"colorMode":"Light","other":true})");
  // Nothing but an object makes a record with defaults only.
  EXPECT_EQ(Sample::unchecked(Json::array()).serialize({.exclude_none = true}).dump(),
            R"({"count":1,"colorMode":"Light","size":0})");
}

TEST(RecordCopy, ReplacesWithoutChecks) {
  Sample original = Sample::validate(Json{{"label", "ab"}});
  Sample copy = original.copy_with(Json{{"count", -4}, {"colorMode", "Dark"}, {"fresh", 1}});
  EXPECT_EQ(copy.get("count"), -4);
  EXPECT_EQ(copy.get("color_mode"), "Dark");
  EXPECT_EQ(copy.get("fresh"), 1);
  EXPECT_EQ(original.get("count"), 1);
  EXPECT_FALSE(copy == original);
  EXPECT_TRUE(original.copy_with(Json::object()) == original);
}

TEST(RecordAssignment, UncheckedByDefault) {
  Sample record = Sample::validate(Json{{"label", "ab"}});
  record.set("count", "not a number");
  EXPECT_EQ(record.get("count"), "not a number");
  record.set("new_key", 5);
  EXPECT_EQ(record.kept_keys().dump(), R"({"new_key":5})");
  try {
    (void)record.get("missing");
    FAIL();
  } catch (const core::AttributeError& error) {
    EXPECT_STREQ(error.what(), "'Sample' object has no attribute 'missing'");
  }
}

TEST(RecordAssignment, CheckedTypesValidateAndKeepOldValue) {
  CheckedSample record = CheckedSample::validate(Json{{"label", "ab"}, {"count", 3}});
  EXPECT_EQ(record.get("count"), 3);
  record.set("count", "ten");
  EXPECT_EQ(record.get("count"), 10);
  try {
    record.set("count", 200);
    FAIL();
  } catch (const core::RecordValidationError& error) {
    EXPECT_STREQ(error.what(),
                 "1 validation error for CheckedSample\ncount\n  Input should be less than or "
                 "equal to 100");
  }
  EXPECT_EQ(record.get("count"), 10);
  record.set("ratio", nullptr);
  EXPECT_TRUE(record.get("ratio").is_null());
}

TEST(RecordSchema, FieldTableInDeclarationOrder) {
  const auto& fields = Sample::field_table().fields();
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& f : fields) table.emplace_back(f.name, f.key());
  EXPECT_EQ(table, (std::vector<std::pair<std::string, std::string>>{
                       {"label", "label"}, {"count", "count"}, {"ratio", "ratio"},
                       {"is_enabled", "isEnabled"}, {"color_mode", "colorMode"},
                       {"payload", "payload"}, {"tags", "tags"}, {"size", "size"}}));
  EXPECT_EQ(Sample::field_table().find_field("isEnabled"),
            Sample::field_table().find_field("is_enabled"));
  EXPECT_EQ(Sample::field_table().find_field("nothing"), nullptr);
}
