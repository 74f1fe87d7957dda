// What each keyword reports: message, keyword, keyword value and both
// locations, in the order of the walk.

#include <gtest/gtest.h>

#include "ravok_object_model/schemas/json_schema/validator.hpp"

namespace js = ravok_object_model::schemas::json_schema;
using ravok_object_model::Json;

namespace {

struct Expected {
  std::string message;
  std::optional<std::string> keyword;
  Json instance_path;  // JSON array
  Json schema_path;    // JSON array
};

struct Case {
  const char* name;
  const char* schema;
  const char* instance;
  std::vector<Expected> errors;
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  js::Validator validator(Json::parse(c.schema));
  Json instance = Json::parse(c.instance);
  auto errors = validator.errors(instance);
  EXPECT_EQ(validator.is_valid(instance), c.errors.empty());
  ASSERT_EQ(errors.size(), c.errors.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].message, c.errors[i].message);
    EXPECT_EQ(errors[i].keyword, c.errors[i].keyword);
    EXPECT_EQ(js::path_to_json(errors[i].instance_path), c.errors[i].instance_path);
    EXPECT_EQ(js::path_to_json(errors[i].schema_path), c.errors[i].schema_path);
  }
}

Json arr(std::initializer_list<Json> items) { return Json(items); }
Json root() { return Json::array(); }

TEST(Keywords, MessagesAndLocations) {
  const Case cases[] = {
      {"required", R"({"required": ["name", "it's"]})", R"({})",
       {{"'name' is a required property", "required", root(), arr({"required"})},
        {"\"it's\" is a required property", "required", root(), arr({"required"})}}},
      {"type under properties", R"({"properties": {"a": {"type": "string"}}})", R"({"a": 1})",
       {{"1 is not of type 'string'", "type", arr({"a"}), arr({"properties", "a", "type"})}}},
      {"type list", R"({"type": ["string", "null"]})", "1.5",
       {{"1.5 is not of type 'string', 'null'", "type", root(), arr({"type"})}}},
      {"integer accepts 1.0", R"({"type": "integer"})", "1.0", {}},
      {"integer refuses 1.5", R"({"type": "integer"})", "1.5",
       {{"1.5 is not of type 'integer'", "type", root(), arr({"type"})}}},
      {"a boolean is no number", R"({"type": "number"})", "true",
       {{"True is not of type 'number'", "type", root(), arr({"type"})}}},
      {"additional property", R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"a": 1, "x": 2})",
       {{"Additional properties are not allowed ('x' was unexpected)", "additionalProperties", root(),
         arr({"additionalProperties"})}}},
      {"additional properties sorted", R"({"additionalProperties": false})", R"({"b": 1, "a": 2})",
       {{"Additional properties are not allowed ('a', 'b' were unexpected)", "additionalProperties", root(),
         arr({"additionalProperties"})}}},
      {"additional properties beside patterns",
       R"({"patternProperties": {"^x": {}, "^a": {}}, "additionalProperties": false})", R"({"zz": 1, "ab": 2})",
       {{"'zz' does not match any of the regexes: '^a', '^x'", "additionalProperties", root(),
         arr({"additionalProperties"})}}},
      {"additional properties schema", R"({"additionalProperties": {"type": "integer"}})", R"({"q": "s"})",
       {{"'s' is not of type 'integer'", "type", arr({"q"}), arr({"additionalProperties", "type"})}}},
      {"pattern properties", R"({"patternProperties": {"^n_": {"type": "number"}}})", R"({"n_a": "x"})",
       {{"'x' is not of type 'number'", "type", arr({"n_a"}), arr({"patternProperties", "^n_", "type"})}}},
      {"enum", R"({"enum": [1, "a", null, {"k": [1.5]}]})", "true",
       {{"True is not one of [1, 'a', None, {'k': [1.5]}]", "enum", root(), arr({"enum"})}}},
      {"enum: 1 equals 1.0", R"({"enum": [1]})", "1.0", {}},
      {"enum: true is not 1", R"({"enum": [1]})", "true",
       {{"True is not one of [1]", "enum", root(), arr({"enum"})}}},
      {"enum: 0 is not false", R"({"enum": [false]})", "0", {{"0 is not one of [False]", "enum", root(), arr({"enum"})}}},
      {"enum: objects ignore member order", R"({"enum": [{"a": 1, "b": 2}]})", R"({"b": 2.0, "a": 1})", {}},
      {"const", R"({"const": {"a": [1.0]}})", R"({"a": [2]})",
       {{"{'a': [1.0]} was expected", "const", root(), arr({"const"})}}},
      {"const: 1 equals 1.0", R"({"const": 1})", "1.0", {}},
      {"const: true is not 1", R"({"const": 1})", "true", {{"1 was expected", "const", root(), arr({"const"})}}},
      {"minimum", R"({"minimum": 5})", "3", {{"3 is less than the minimum of 5", "minimum", root(), arr({"minimum"})}}},
      {"maximum", R"({"maximum": 10})", "11",
       {{"11 is greater than the maximum of 10", "maximum", root(), arr({"maximum"})}}},
      {"exclusiveMaximum", R"({"exclusiveMaximum": 2.5})", "2.5",
       {{"2.5 is greater than or equal to the maximum of 2.5", "exclusiveMaximum", root(), arr({"exclusiveMaximum"})}}},
      {"exclusiveMinimum", R"({"exclusiveMinimum": 0})", "0",
       {{"0 is less than or equal to the minimum of 0", "exclusiveMinimum", root(), arr({"exclusiveMinimum"})}}},
      {"bounds compare integers exactly", R"({"maximum": 9007199254740992})", "9007199254740993",
       {{"9007199254740993 is greater than the maximum of 9007199254740992", "maximum", root(), arr({"maximum"})}}},
      {"multipleOf integer", R"({"multipleOf": 2})", "7", {{"7 is not a multiple of 2", "multipleOf", root(), arr({"multipleOf"})}}},
      {"multipleOf float", R"({"multipleOf": 0.5})", "4.5", {}},
      {"multipleOf float fails", R"({"multipleOf": 0.01})", "0.075",
       {{"0.075 is not a multiple of 0.01", "multipleOf", root(), arr({"multipleOf"})}}},
      {"maxLength counts code points", R"({"maxLength": 2})", R"("日本語")",
       {{"'日本語' is too long", "maxLength", root(), arr({"maxLength"})}}},
      {"minLength counts code points", R"({"minLength": 2})", R"("é")",
       {{"'é' is too short", "minLength", root(), arr({"minLength"})}}},
      {"minLength of an emoji pair", R"({"maxLength": 1})", R"("😀")", {}},
      {"minLength 1", R"({"minLength": 1})", R"("")", {{"'' should be non-empty", "minLength", root(), arr({"minLength"})}}},
      {"maxLength 0", R"({"maxLength": 0})", R"("a")",
       {{"'a' is expected to be empty", "maxLength", root(), arr({"maxLength"})}}},
      {"pattern", R"({"pattern": "^(?!\\*$).+$"})", R"("*")",
       {{"'*' does not match '^(?!\\\\*$).+$'", "pattern", root(), arr({"pattern"})}}},
      {"pattern lookahead passes", R"({"pattern": "^(?!\\*$).+$"})", R"("**")", {}},
      {"pattern searches", R"({"pattern": "b"})", R"("abc")", {}},
      {"items schema", R"({"items": {"type": "string"}})", R"(["a", 2])",
       {{"2 is not of type 'string'", "type", arr({1}), arr({"items", "type"})}}},
      {"items list", R"({"items": [{"type": "string"}]})", R"([3, 4])",
       {{"3 is not of type 'string'", "type", arr({0}), arr({"items", 0, "type"})}}},
      {"additionalItems false", R"({"items": [{}], "additionalItems": false})", R"([1, "x", "y"])",
       {{"Additional items are not allowed ('x', 'y' were unexpected)", "additionalItems", root(),
         arr({"additionalItems"})}}},
      {"additionalItems schema", R"({"items": [{}], "additionalItems": {"type": "integer"}})", R"([1, 2, "z"])",
       {{"'z' is not of type 'integer'", "type", arr({2}), arr({"additionalItems", "type"})}}},
      {"additionalItems ignored without an items list", R"({"additionalItems": false})", R"([1, 2])", {}},
      {"minItems 1", R"({"minItems": 1})", "[]", {{"[] should be non-empty", "minItems", root(), arr({"minItems"})}}},
      {"minItems", R"({"minItems": 2})", "[1]", {{"[1] is too short", "minItems", root(), arr({"minItems"})}}},
      {"maxItems", R"({"maxItems": 1})", "[1, 2]", {{"[1, 2] is too long", "maxItems", root(), arr({"maxItems"})}}},
      {"maxItems 0", R"({"maxItems": 0})", "[1]", {{"[1] is expected to be empty", "maxItems", root(), arr({"maxItems"})}}},
      {"uniqueItems 1 and 1.0", R"({"uniqueItems": true})", "[1, 1.0]",
       {{"[1, 1.0] has non-unique elements", "uniqueItems", root(), arr({"uniqueItems"})}}},
      {"uniqueItems 1 and true", R"({"uniqueItems": true})", "[1, true]", {}},
      {"uniqueItems objects", R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])",
       {{"[{'a': 1, 'b': 2}, {'b': 2, 'a': 1}] has non-unique elements", "uniqueItems", root(), arr({"uniqueItems"})}}},
      {"contains", R"({"contains": {"const": 1}})", "[2, 3]",
       {{"None of [2, 3] are valid under the given schema", "contains", root(), arr({"contains"})}}},
      {"minProperties 1", R"({"minProperties": 1})", "{}",
       {{"{} should be non-empty", "minProperties", root(), arr({"minProperties"})}}},
      {"minProperties", R"({"minProperties": 2})", R"({"a": 1})",
       {{"{'a': 1} does not have enough properties", "minProperties", root(), arr({"minProperties"})}}},
      {"maxProperties", R"({"maxProperties": 1})", R"({"a": 1, "b": 2})",
       {{"{'a': 1, 'b': 2} has too many properties", "maxProperties", root(), arr({"maxProperties"})}}},
      {"maxProperties 0", R"({"maxProperties": 0})", R"({"a": 1})",
       {{"{'a': 1} is expected to be empty", "maxProperties", root(), arr({"maxProperties"})}}},
      {"dependencies list", R"({"dependencies": {"a": ["b", "c"]}})", R"({"a": 1, "c": 1})",
       {{"'b' is a dependency of 'a'", "dependencies", root(), arr({"dependencies"})}}},
      {"dependencies schema", R"({"dependencies": {"a": {"required": ["b"]}}})", R"({"a": 1})",
       {{"'b' is a required property", "required", root(), arr({"dependencies", "a", "required"})}}},
      {"propertyNames", R"({"propertyNames": {"maxLength": 3}})", R"({"abcd": 1})",
       {{"'abcd' is too long", "maxLength", root(), arr({"propertyNames", "maxLength"})}}},
      {"then", R"({"if": {"properties": {"k": {"const": "a"}}}, "then": {"required": ["x"]}, "else": {"required": ["y"]}})",
       R"({"k": "a"})", {{"'x' is a required property", "required", root(), arr({"then", "required"})}}},
      {"else", R"({"if": {"properties": {"k": {"const": "a"}}}, "then": {"required": ["x"]}, "else": {"required": ["y"]}})",
       R"({"k": "b"})", {{"'y' is a required property", "required", root(), arr({"else", "required"})}}},
      {"then without if is ignored", R"({"then": false})", "1", {}},
      {"allOf reports the inner keyword", R"({"allOf": [{"type": "object"}, {"required": ["z"]}]})", "{}",
       {{"'z' is a required property", "required", root(), arr({"allOf", 1, "required"})}}},
      {"not", R"({"not": {"type": "string"}})", R"("a")",
       {{"'a' should not be valid under {'type': 'string'}", "not", root(), arr({"not"})}}},
      {"false schema", R"({"properties": {"a": false}})", R"({"a": 1})",
       {{"False schema does not allow 1", std::nullopt, arr({"a"}), arr({"properties", "a"})}}},
      {"false items", R"({"items": false})", "[1]",
       {{"False schema does not allow 1", std::nullopt, arr({0}), arr({"items"})}}},
      {"ref is walked through without a step",
       R"({"definitions": {"s": {"type": "string"}}, "properties": {"a": {"$ref": "#/definitions/s"}}})",
       R"({"a": 1})", {{"1 is not of type 'string'", "type", arr({"a"}), arr({"properties", "a", "type"})}}},
      {"siblings of a ref are ignored", R"({"definitions": {"s": {"type": "string"}}, "$ref": "#/definitions/s", "maxLength": 1})",
       R"("abc")", {}},
      {"format is an annotation", R"({"format": "email"})", R"("not an address")", {}},
      {"keywords in schema order, properties in schema order",
       R"({"properties": {"b": {"type": "string"}, "a": {"type": "string"}}, "required": ["c"]})", R"({"a": 1, "b": 2})",
       {{"2 is not of type 'string'", "type", arr({"b"}), arr({"properties", "b", "type"})},
        {"1 is not of type 'string'", "type", arr({"a"}), arr({"properties", "a", "type"})},
        {"'c' is a required property", "required", root(), arr({"required"})}}},
      {"keywords of another type pass", R"({"minLength": 3, "maximum": 1, "required": ["a"], "items": false})", "[]", {}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Keywords, AnyOfCarriesTheErrorsOfEveryAlternative) {
  js::Validator validator(Json::parse(R"({"anyOf": [{"type": "string"}, {"type": "integer", "minimum": 3}]})"));
  auto errors = validator.errors(Json(1));
  ASSERT_EQ(errors.size(), 1u);
  const auto& error = errors[0];
  EXPECT_EQ(error.message, "1 is not valid under any of the given schemas");
  EXPECT_EQ(error.keyword, "anyOf");
  EXPECT_EQ(error.keyword_value, Json::parse(R"([{"type": "string"}, {"type": "integer", "minimum": 3}])"));
  EXPECT_EQ(js::path_to_json(error.schema_path), Json::parse(R"(["anyOf"])"));
  ASSERT_EQ(error.context.size(), 2u);
  EXPECT_EQ(error.context[0].message, "1 is not of type 'string'");
  EXPECT_EQ(js::path_to_json(error.context[0].schema_path), Json::parse(R"(["anyOf", 0, "type"])"));
  EXPECT_EQ(error.context[1].message, "1 is less than the minimum of 3");
  EXPECT_EQ(js::path_to_json(error.context[1].schema_path), Json::parse(R"(["anyOf", 1, "minimum"])"));
  EXPECT_TRUE(validator.errors(Json("s")).empty());
  EXPECT_TRUE(validator.errors(Json(4)).empty());
}

TEST(Keywords, OneOfReportsNoneOrSeveralMatches) {
  js::Validator none(Json::parse(R"({"properties": {"v": {"oneOf": [{"type": "string"}, {"type": "null"}]}}})"));
  auto errors = none.errors(Json::parse(R"({"v": 1})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "1 is not valid under any of the given schemas");
  EXPECT_EQ(js::path_to_json(errors[0].instance_path), Json::parse(R"(["v"])"));
  ASSERT_EQ(errors[0].context.size(), 2u);
  EXPECT_EQ(js::path_to_json(errors[0].context[1].schema_path),
            Json::parse(R"(["properties", "v", "oneOf", 1, "type"])"));
  EXPECT_EQ(js::path_to_json(errors[0].context[1].instance_path), Json::parse(R"(["v"])"));

  js::Validator several(Json::parse(R"({"oneOf": [{"type": "integer"}, {"minimum": 0}, {"type": "string"}]})"));
  errors = several.errors(Json(1));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "1 is valid under each of {'minimum': 0}, {'type': 'integer'}");
  EXPECT_TRUE(errors[0].context.empty());
  EXPECT_TRUE(several.is_valid(Json(-1)));
  EXPECT_FALSE(several.is_valid(Json("s")));
  EXPECT_FALSE(several.is_valid(Json(1)));
}

// Alternatives that each require their own member are tried only when the
// object has that member; the outcome must be the one of trying them all.
TEST(Keywords, AlternativesToldApartByARequiredMember) {
  const char* schema = R"({"definitions": {"s": {"type": "string"}}, "oneOf": [
      {"required": ["a"]}, {"required": ["b", "c"]}, {"type": "string"}, {"required": ["c"]},
      {"$ref": "#/definitions/s"}, {"required": ["d"], "properties": {"d": {"type": "integer"}}},
      {"required": ["e"]}]})";
  struct Row {
    const char* instance;
    std::vector<std::string> messages;
    std::size_t context = 0;
  };
  const Row rows[] = {
      {R"({"a": 1})", {}},
      {R"({"d": 1})", {}},
      {R"({"d": "x"})", {"{'d': 'x'} is not valid under any of the given schemas"}, 8},
      {R"({"c": 1, "b": 2})",
       {"{'c': 1, 'b': 2} is valid under each of {'required': ['c']}, {'required': ['b', 'c']}"}},
      {R"({"b": 2})", {"{'b': 2} is not valid under any of the given schemas"}, 7},
      {R"({"x": 1})", {"{'x': 1} is not valid under any of the given schemas"}, 8},
      // Only objects are held to "required": everything else passes those.
      {"1",
       {"1 is valid under each of {'required': ['b', 'c']}, {'required': ['c']}, {'required': ['d'], "
        "'properties': {'d': {'type': 'integer'}}}, {'required': ['e']}, {'required': ['a']}"}},
  };
  js::Validator one_of(Json::parse(schema));
  std::string any_text = schema;
  any_text.replace(any_text.find("oneOf"), 5, "anyOf");
  js::Validator any_of(Json::parse(any_text));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.instance);
    Json instance = Json::parse(row.instance);
    auto errors = one_of.errors(instance);
    std::vector<std::string> messages;
    for (const auto& error : errors) messages.push_back(error.message);
    EXPECT_EQ(messages, row.messages);
    EXPECT_EQ(one_of.is_valid(instance), errors.empty());
    if (!errors.empty()) {
      EXPECT_EQ(errors[0].context.size(), row.context);
    }
    bool none = row.context > 0;
    EXPECT_EQ(any_of.is_valid(instance), !none);
    EXPECT_EQ(any_of.errors(instance).size(), none ? 1u : 0u);
  }

  // More alternatives than the index holds: the later ones are always tried.
  Json many = Json::object();
  many["oneOf"] = Json::array();
  for (int i = 0; i < 70; ++i) {
    Json member = Json::parse("[\"k" + std::to_string(i) + "\"]");
    many["oneOf"].push_back({{"required", member}});
  }
  js::Validator wide(many);
  EXPECT_TRUE(wide.is_valid(Json::parse(R"({"k69": 1})")));
  EXPECT_TRUE(wide.is_valid(Json::parse(R"({"k5": 1})")));
  auto errors = wide.errors(Json::parse(R"({"k69": 1, "k5": 1})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "{'k69': 1, 'k5': 1} is valid under each of {'required': ['k69']}, {'required': ['k5']}");
  EXPECT_FALSE(wide.is_valid(Json::parse(R"({"k70": 1})")));
}

TEST(Keywords, NestedLocationsIncludeArrayIndices) {
  js::Validator validator(Json::parse(R"({"properties": {"visual": {"properties": {"objects": {
      "additionalProperties": {"items": {"required": ["properties"]}}}}}}})"));
  auto errors = validator.errors(Json::parse(R"({"visual": {"objects": {"general": [{}, {"properties": {}}, {}]}}})"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(js::dotted_path(errors[0].instance_path), "visual.objects.general.0");
  EXPECT_EQ(js::dotted_path(errors[1].instance_path), "visual.objects.general.2");
  EXPECT_EQ(js::path_to_json(errors[0].instance_path), Json::parse(R"(["visual", "objects", "general", 0])"));
  EXPECT_EQ(js::dotted_path({}), "(root)");
}

TEST(Keywords, ErrorsStreamInOrderAndAllAreReported) {
  js::Validator validator(Json::parse(R"({"items": {"type": "integer"}})"));
  Json instance = Json::array();
  for (int i = 0; i < 500; ++i) instance.push_back(i % 2 ? Json("x") : Json(i));
  std::vector<std::size_t> indices;
  validator.iter_errors(instance, [&](js::ValidationError error) {
    indices.push_back(std::get<std::size_t>(error.instance_path.at(0)));
  });
  ASSERT_EQ(indices.size(), 250u);
  for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], 2 * i + 1);
}

TEST(Keywords, KeywordValueIsTheSchemasValue) {
  js::Validator validator(Json::parse(R"({"properties": {"a": {"enum": ["x", "y"]}}})"));
  auto errors = validator.errors(Json::parse(R"({"a": "z"})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].keyword_value, Json::parse(R"(["x", "y"])"));
}

TEST(Keywords, UnusableSchemasAreRefused) {
  struct BadSchema {
    const char* schema;
    const char* message;
  } cases[] = {
      {R"({"properties": {"a": 5}})", "5 is not a schema: a schema is an object or a boolean"},
      {R"({"type": "text"})", "Unknown type 'text'"},
      {R"({"minLength": -1})", "'minLength' must be a non-negative integer, not -1"},
      {R"({"multipleOf": 0})", "'multipleOf' must be a number above 0, not 0"},
      {R"({"required": "a"})", "'required' must be a list, not 'a'"},
      {R"({"pattern": "("})", "'(' is not a valid regular expression (U_REGEX_MISMATCHED_PAREN)"},
      {R"({"anyOf": {}})", "'anyOf' must be a list of schemas, not {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    try {
      js::Validator validator(Json::parse(c.schema));
      ADD_FAILURE() << "no error";
    } catch (const js::SchemaError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_STREQ(e.type_name(), "SchemaError");
    }
  }
}

TEST(Keywords, BooleanRootSchemas) {
  EXPECT_TRUE(js::Validator(Json(true)).is_valid(Json::parse(R"({"a": [1]})")));
  auto errors = js::Validator(Json(false)).errors(Json("x"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "False schema does not allow 'x'");
  EXPECT_FALSE(errors[0].keyword.has_value());
  EXPECT_TRUE(errors[0].keyword_value.is_null());
  EXPECT_TRUE(errors[0].schema_path.empty());
}

TEST(Keywords, DraftIsSevenWhateverTheSchemaNames) {
  for (const char* schema : {R"({})", R"({"$schema": "http://json-schema.org/draft-07/schema#"})",
                             R"({"$schema": "http://json-schema.org/draft-04/schema#"})",
                             R"({"$schema": "https://example.com/unknown"})"}) {
    EXPECT_EQ(js::draft_for(Json::parse(schema)), js::Draft::draft7);
    EXPECT_EQ(js::Validator(Json::parse(schema)).draft(), js::Draft::draft7);
  }
}

}  // namespace
