// References: base addresses from "$id", JSON pointers, anchors, documents
// from the registry and its retrieval callback, and the typed failures.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/schemas/json_schema/validator.hpp"

namespace js = ravok_object_model::schemas::json_schema;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

class FetchFailure : public core::Exception {
public:
  using Exception::Exception;
  const char* type_name() const noexcept override { return "FetchFailure"; }
};

// A registry over a fixed set of documents that counts what it is asked.
struct FakeRemote {
  std::map<std::string, Json> documents;
  std::shared_ptr<std::map<std::string, int>> asked = std::make_shared<std::map<std::string, int>>();

  std::shared_ptr<js::Registry> registry() const {
    auto docs = documents;
    auto counts = asked;
    return std::make_shared<js::Registry>([docs, counts](const std::string& uri) -> Json {
      ++(*counts)[uri];
      auto it = docs.find(uri);
      if (it == docs.end()) throw FetchFailure("not found: " + uri);
      return it->second;
    });
  }
};

bool valid(const js::Validator& validator, const char* instance) {
  Json data = Json::parse(instance);
  bool quick = validator.is_valid(data);
  EXPECT_EQ(quick, validator.errors(data).empty()) << instance;
  return quick;
}

TEST(References, PointersUnescapeTildesSlashesAndPercents) {
  js::Validator validator(Json::parse(R"({
    "definitions": {"a/b": {"type": "string"}, "c~d": {"type": "integer"}, "e%f": {"type": "null"}, "list": [{"type": "boolean"}], "g~1h": {"const": 0}},
    "properties": {
      "x": {"$ref": "#/definitions/a~1b"},
      "y": {"$ref": "#/definitions/c~0d"},
      "z": {"$ref": "#/definitions/e%25f"},
      "w": {"$ref": "#/definitions/list/0"},
      "v": {"$ref": "#/definitions/g~01h"}
    }})"));
  EXPECT_TRUE(valid(validator, R"({"x": "s", "y": 1, "z": null, "w": true, "v": 0})"));
  EXPECT_FALSE(valid(validator, R"({"v": 1})"));
  EXPECT_FALSE(valid(validator, R"({"x": 1})"));
  EXPECT_FALSE(valid(validator, R"({"y": "s"})"));
  EXPECT_FALSE(valid(validator, R"({"z": 0})"));
  EXPECT_FALSE(valid(validator, R"({"w": 0})"));
}

TEST(References, LocationIndependentAnchors) {
  js::Validator validator(Json::parse(R"({
    "$id": "http://example.com/root.json",
    "definitions": {
      "A": {"$id": "#foo", "type": "integer"},
      "B": {"$id": "other.json", "definitions": {"X": {"$id": "#bar", "type": "string"}}}
    },
    "properties": {
      "a": {"$ref": "#foo"},
      "b": {"$ref": "http://example.com/root.json#foo"},
      "c": {"$ref": "other.json#bar"},
      "d": {"$ref": "http://example.com/other.json"}
    }})"));
  EXPECT_TRUE(valid(validator, R"({"a": 1, "b": 2, "c": "s", "d": {}})"));
  EXPECT_FALSE(valid(validator, R"({"a": "x"})"));
  EXPECT_FALSE(valid(validator, R"({"b": "x"})"));
  EXPECT_FALSE(valid(validator, R"({"c": 1})"));
  auto errors = validator.errors(Json::parse(R"({"a": "x"})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(js::path_to_json(errors[0].schema_path), Json::parse(R"(["properties", "a", "type"])"));
}

TEST(References, IdChangesTheBaseOfNestedReferences) {
  FakeRemote remote;
  remote.documents["http://localhost:1234/folder/item.json"] = Json::parse(R"({"type": "integer"})");
  js::Validator validator(Json::parse(R"({
    "$id": "http://localhost:1234/root.json",
    "items": {"$id": "folder/", "items": {"$ref": "item.json"}}})"),
                          {.registry = remote.registry()});
  EXPECT_TRUE(valid(validator, "[[1, 2]]"));
  EXPECT_FALSE(valid(validator, R"([["x"]])"));
}

TEST(References, IdNextToARefDoesNotChangeTheBase) {
  js::Validator validator(Json::parse(R"({
    "$id": "http://localhost:1234/sibling_id/base/",
    "definitions": {
      "foo": {"$id": "http://localhost:1234/sibling_id/foo.json", "type": "string"},
      "base_foo": {"$id": "foo.json", "type": "number"}
    },
    "allOf": [{"$id": "http://localhost:1234/sibling_id/", "$ref": "foo.json"}]})"));
  EXPECT_TRUE(valid(validator, "1"));
  EXPECT_FALSE(valid(validator, R"("a")"));
}

TEST(References, IdInsideAnEnumIsNoIdentifier) {
  js::Validator validator(Json::parse(R"({
    "definitions": {
      "id_in_enum": {"enum": [{"$id": "https://localhost:1234/my_identifier.json", "type": "null"}]},
      "real_id_in_schema": {"$id": "https://localhost:1234/my_identifier.json", "type": "string"},
      "zzz_id_in_const": {"const": {"$id": "https://localhost:1234/my_identifier.json", "type": "null"}}
    },
    "anyOf": [{"$ref": "#/definitions/id_in_enum"}, {"$ref": "https://localhost:1234/my_identifier.json"}]})"));
  EXPECT_TRUE(valid(validator, R"({"$id": "https://localhost:1234/my_identifier.json", "type": "null"})"));
  EXPECT_TRUE(valid(validator, R"("a string")"));
  EXPECT_FALSE(valid(validator, R"({"type": "null"})"));
}

TEST(References, UrnBase) {
  js::Validator validator(Json::parse(R"({
    "$id": "urn:uuid:deadbeef-1234-ffff-ffff-4321feebdaed",
    "properties": {"foo": {"$ref": "#/definitions/bar"}, "baz": {"$ref": "urn:uuid:deadbeef-1234-ffff-ffff-4321feebdaed#/definitions/bar"}},
    "definitions": {"bar": {"type": "string"}}})"));
  EXPECT_TRUE(valid(validator, R"({"foo": "s", "baz": "t"})"));
  EXPECT_FALSE(valid(validator, R"({"foo": 12})"));
  EXPECT_FALSE(valid(validator, R"({"baz": 12})"));
}

TEST(References, RecursiveSchemas) {
  js::Validator validator(Json::parse(R"({
    "type": "object",
    "properties": {"name": {"type": "string"}, "children": {"type": "array", "items": {"$ref": "#"}}},
    "additionalProperties": false})"));
  EXPECT_TRUE(valid(validator, R"({"name": "a", "children": [{"name": "b", "children": [{"name": "c"}]}]})"));
  auto errors = validator.errors(Json::parse(R"({"children": [{"children": [{"nme": "c"}]}]})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(js::dotted_path(errors[0].instance_path), "children.0.children.0");
  EXPECT_EQ(js::path_to_json(errors[0].schema_path),
            Json::parse(R"(["properties", "children", "items", "properties", "children", "items", "additionalProperties"])"));
}

TEST(References, ACycleThatNeverReachesTheInstanceIsASchemaError) {
  js::Validator validator(Json::parse(R"({
    "definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}},
    "$ref": "#/definitions/a"})"));
  EXPECT_THROW(validator.is_valid(Json(1)), js::SchemaError);
}

TEST(References, DeepInstancesValidateAndTooDeepOnesFailCleanly) {
  js::Validator validator(Json::parse(R"({"items": {"$ref": "#"}, "type": "array"})"));
  auto nested = [](int depth) {
    Json value = Json::array();
    for (int i = 0; i < depth; ++i) value = Json::array({std::move(value)});
    return value;
  };
  EXPECT_TRUE(validator.is_valid(nested(900)));
  EXPECT_TRUE(validator.errors(nested(900)).empty());
  // As deep as the reader lets a document be: still checked.
  EXPECT_TRUE(validator.errors(nested(4999)).empty());
  Json broken = nested(4990);
  Json* bottom = &broken;
  while (!bottom->empty()) bottom = &(*bottom)[0];
  *bottom = 5;
  EXPECT_EQ(validator.errors(broken).size(), 1u);

  // A schema that takes many steps per level runs out of room: a clear
  // validation failure, not a fault of the schema.
  js::Validator wordy(Json::parse(R"({"items": {"allOf": [{"allOf": [{"allOf": [{"$ref": "#"}]}]}]}})"));
  try {
    wordy.errors(nested(4000));
    FAIL() << "no error";
  } catch (const js::InstanceTooDeepError& e) {
    EXPECT_STREQ(e.what(), "The document is nested too deep to validate (more than 12000 schema levels)");
  }
}

TEST(References, RemoteDocumentsAreRetrievedOnceAndShared) {
  FakeRemote remote;
  remote.documents["http://example.com/types.json"] = Json::parse(
      R"({"$id": "http://example.com/types.json", "definitions": {"name": {"type": "string", "maxLength": 3}}})");
  auto registry = remote.registry();
  Json schema = Json::parse(R"({"properties": {"n": {"$ref": "http://example.com/types.json#/definitions/name"}}})");
  js::Validator first(schema, {.registry = registry});
  js::Validator second(schema, {.registry = registry});
  // Nothing is retrieved before a validation needs it.
  EXPECT_TRUE(remote.asked->empty());
  EXPECT_TRUE(valid(first, R"({"n": "abc"})"));
  EXPECT_FALSE(valid(first, R"({"n": "abcd"})"));
  EXPECT_FALSE(valid(second, R"({"n": 5})"));
  EXPECT_EQ(remote.asked->at("http://example.com/types.json"), 1);
  EXPECT_TRUE(registry->contains("http://example.com/types.json#whatever"));
}

// Registries that retrieve the same document keep one copy of it; a document
// that differs in any letter (member order, number spelling) is kept apart.
TEST(References, RegistriesShareEqualDocuments) {
  const std::string uri = "http://example.com/shared-by-registries.json";
  auto registry_of = [&](const char* text) {
    Json document = Json::parse(text);
    return std::make_shared<js::Registry>([document](const std::string&) { return document; });
  };
  const char* text = R"({"definitions": {"a": {"type": "string", "maxLength": 2.0, "minimum": -0.0}}})";
  auto first = registry_of(text);
  auto second = registry_of(text);
  EXPECT_EQ(first->get_or_retrieve(uri).get(), second->get_or_retrieve(uri).get());

  const char* variants[] = {
      R"({"definitions": {"a": {"maxLength": 2.0, "type": "string", "minimum": -0.0}}})",
      R"({"definitions": {"a": {"type": "string", "maxLength": 2, "minimum": -0.0}}})",
      R"({"definitions": {"a": {"type": "string", "maxLength": 2.0, "minimum": 0.0}}})",
  };
  for (const char* variant : variants) {
    auto other = registry_of(variant);
    auto held = other->get_or_retrieve(uri);
    EXPECT_NE(held.get(), first->get_or_retrieve(uri).get()) << variant;
    EXPECT_EQ(held->dump(), Json::parse(variant).dump()) << variant;
  }
  // The first registry still holds its own document.
  EXPECT_EQ(first->get_or_retrieve(uri)->dump(), Json::parse(text).dump());
}

TEST(References, RetrievedDocumentWhoseIdDiffersFromItsAddress) {
  // Like Microsoft's "schema-embedded.json" files, whose "$id" ends in
  // "schema.embedded.json".
  FakeRemote remote;
  remote.documents["http://example.com/v1/schema-embedded.json"] = Json::parse(R"({
    "$id": "http://example.com/v1/schema.embedded.json",
    "properties": {"q": {"$ref": "#/definitions/Q"}, "r": {"$ref": "other.json"}},
    "definitions": {"Q": {"type": "integer"}}})");
  remote.documents["http://example.com/v1/other.json"] = Json::parse(R"({"type": "boolean"})");
  js::Validator validator(Json::parse(R"({"$id": "http://example.com/v1/root.json",
    "properties": {"e": {"$ref": "schema-embedded.json"}, "f": {"$ref": "schema.embedded.json#/definitions/Q"}}})"),
                          {.registry = remote.registry()});
  EXPECT_TRUE(valid(validator, R"({"e": {"q": 1, "r": true}})"));
  EXPECT_FALSE(valid(validator, R"({"e": {"q": "x"}})"));
  EXPECT_FALSE(valid(validator, R"({"e": {"r": 1}})"));
  EXPECT_FALSE(valid(validator, R"({"f": "x"})"));
  // The "$id" address was found in the held document, not asked for.
  EXPECT_EQ(remote.asked->count("http://example.com/v1/schema.embedded.json"), 0u);
}

TEST(References, UnretrievableDocumentIsATypedErrorCarryingTheCallbacksFailure) {
  FakeRemote remote;
  js::Validator validator(Json::parse(R"({"$id": "http://example.com/root.json",
    "properties": {"a": {"type": "string"}, "b": {"$ref": "missing.json#/definitions/x"}}})"),
                          {.registry = remote.registry()});
  std::vector<std::string> delivered;
  try {
    validator.iter_errors(Json::parse(R"({"a": 1, "b": 2})"),
                          [&](js::ValidationError error) { delivered.push_back(error.message); });
    FAIL() << "no error";
  } catch (const js::UnretrievableReference& e) {
    EXPECT_EQ(e.ref(), "missing.json#/definitions/x");
    EXPECT_EQ(e.uri(), "http://example.com/missing.json");
    EXPECT_STREQ(e.what(),
                 "Unretrievable reference 'missing.json#/definitions/x': retrieving "
                 "'http://example.com/missing.json' failed: not found: http://example.com/missing.json");
    ASSERT_TRUE(e.cause());
    try {
      std::rethrow_exception(e.cause());
    } catch (const FetchFailure& cause) {
      EXPECT_STREQ(cause.what(), "not found: http://example.com/missing.json");
    }
  }
  // References are followed during the walk: errors before the failure were
  // already delivered.
  EXPECT_EQ(delivered, std::vector<std::string>{"1 is not of type 'string'"});
  // A later validation asks again: failures are not remembered here.
  EXPECT_THROW(validator.is_valid(Json::parse(R"({"b": 2})")), js::RefResolutionError);
  EXPECT_EQ(remote.asked->at("http://example.com/missing.json"), 2);
  // Instances that do not reach the reference validate.
  EXPECT_TRUE(validator.is_valid(Json::parse(R"({"a": "s"})")));
}

TEST(References, UnresolvableReferences) {
  struct Case {
    const char* schema;
    const char* message;
  } cases[] = {
      {R"({"$ref": "#/definitions/missing"})", "Unresolvable JSON pointer: '/definitions/missing'"},
      {R"({"definitions": {"a": [1]}, "$ref": "#/definitions/a/3"})", "Unresolvable JSON pointer: '/definitions/a/3'"},
      {R"({"$ref": "#nowhere"})", "Unresolvable reference '#nowhere': no anchor 'nowhere' in ''"},
      {R"({"$ref": "http://example.com/x.json"})",
       "Unresolvable reference 'http://example.com/x.json': no schema is registered under 'http://example.com/x.json'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    js::Validator validator(Json::parse(c.schema));
    try {
      validator.errors(Json(1));
      ADD_FAILURE() << "no error";
    } catch (const js::UnresolvableReference& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_FALSE(e.cause());
    }
  }
}

TEST(References, ResolveAllFollowsEveryReferenceNow) {
  FakeRemote remote;
  remote.documents["http://example.com/a.json"] = Json::parse(R"({"$ref": "b.json"})");
  remote.documents["http://example.com/b.json"] = Json::parse(R"({"type": "string"})");
  js::Validator validator(Json::parse(R"({"$id": "http://example.com/root.json", "anyOf": [{"$ref": "a.json"}]})"),
                          {.registry = remote.registry()});
  validator.resolve_all();
  EXPECT_EQ(remote.asked->size(), 2u);
  EXPECT_TRUE(valid(validator, R"("s")"));
  EXPECT_EQ(remote.asked->at("http://example.com/b.json"), 1);

  js::Validator broken(Json::parse(R"({"$id": "http://example.com/root.json", "not": {"$ref": "c.json"}})"),
                       {.registry = remote.registry()});
  EXPECT_THROW(broken.resolve_all(), js::UnretrievableReference);
}

TEST(References, RegistryHoldsAddedDocumentsAndTheMetaschema) {
  js::Registry registry;
  registry.add("http://example.com/s.json#", Json::parse(R"({"$id": "http://example.com/s.json",
    "definitions": {"inner": {"$id": "inner.json", "type": "null"}}})"));
  EXPECT_TRUE(registry.contains("http://example.com/s.json"));
  EXPECT_TRUE(registry.contains("http://example.com/inner.json"));
  EXPECT_FALSE(registry.contains("http://example.com/t.json"));
  EXPECT_EQ(*registry.get_or_retrieve("http://example.com/inner.json"), Json::parse(R"({"$id": "inner.json", "type": "null"})"));
  EXPECT_EQ(*registry.get_or_retrieve(std::string(js::kDraft7MetaschemaUri) + "#"), js::draft7_metaschema());
  try {
    registry.add("http://example.com/s.json", Json::object());
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "A schema is already registered under 'http://example.com/s.json'");
  }
  EXPECT_THROW(registry.get_or_retrieve("http://example.com/t.json"), js::UnresolvableReference);
}

TEST(References, SeededDocumentAnswersReferencesToItsAddress) {
  // A document declaring a version that exists nowhere is validated against
  // another version's schema, seeded under the declared address.
  FakeRemote remote;
  auto schema = std::make_shared<const Json>(Json::parse(R"({
    "$id": "http://example.com/v2/schema.json",
    "properties": {"child": {"$ref": "http://example.com/v3/schema.json#/definitions/leaf"}},
    "definitions": {"leaf": {"type": "integer"}}})"));
  auto registry = remote.registry();
  registry->add("http://example.com/v3/schema.json", schema);
  js::Validator validator(schema, {.registry = registry, .base_uri = "http://example.com/v3/schema.json"});
  EXPECT_TRUE(valid(validator, R"({"child": 1})"));
  EXPECT_FALSE(valid(validator, R"({"child": "x"})"));
  EXPECT_TRUE(remote.asked->empty());
  EXPECT_THROW(registry->add("http://example.com/x.json", std::shared_ptr<const Json>()), core::ValueError);
}

TEST(References, TheMetaschemaValidatesSchemas) {
  js::Validator metaschema(js::draft7_metaschema());
  EXPECT_TRUE(metaschema.is_valid(js::draft7_metaschema()));
  EXPECT_TRUE(metaschema.is_valid(Json::parse(R"({"type": ["string", "null"], "items": [{}], "minLength": 2})")));
  auto errors = metaschema.errors(Json::parse(R"({"type": 5, "minLength": -1})"));
  // In the order of the meta-schema's keywords: minLength comes before type.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, "-1 is less than the minimum of 0");
  EXPECT_EQ(js::dotted_path(errors[0].instance_path), "minLength");
  EXPECT_EQ(js::dotted_path(errors[1].instance_path), "type");
  EXPECT_EQ(errors[1].keyword, "anyOf");
  EXPECT_EQ(errors[1].message, "5 is not valid under any of the given schemas");
  // A schema that refers to the meta-schema finds it without retrieval.
  js::Validator by_reference(Json::parse(R"({"$ref": "http://json-schema.org/draft-07/schema#"})"));
  EXPECT_FALSE(by_reference.is_valid(Json::parse(R"({"minLength": "x"})")));
}

TEST(References, OneValidatorServesSeveralThreads) {
  FakeRemote remote;
  remote.documents["http://example.com/item.json"] = Json::parse(R"({"type": "integer", "minimum": 0})");
  js::Validator validator(Json::parse(R"({"$id": "http://example.com/root.json",
    "items": {"$ref": "item.json"}, "properties": {"p": {"pattern": "^[a-z]+$"}}})"),
                          {.registry = remote.registry()});
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (!validator.is_valid(Json::parse("[1, 2, 3]"))) ++failures;
        if (validator.errors(Json::parse("[1, -2, 3]")).size() != 1) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(remote.asked->at("http://example.com/item.json"), 1);
}

}  // namespace
