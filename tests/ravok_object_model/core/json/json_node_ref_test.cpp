#include "ravok_object_model/core/json/json_node_ref.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;
using core::JsonNodeRef;
using core::JsonPointer;
using ravok_object_model::Json;

TEST(JsonNodeRef, ResolvesAfterTheDocumentGrows) {
  Json doc = Json::parse(R"({"a": [{"b": {"c": 1}}]})");
  JsonNodeRef ref(doc, JsonPointer("/a/0/b"));
  for (int i = 0; i < 200; ++i) {
    doc["a"].push_back(i);
    doc[std::to_string(i)] = i;
  }
  ASSERT_TRUE(ref.get());
  EXPECT_EQ(*ref.get(), (Json{{"c", 1}}));
  EXPECT_EQ(ref.get(), &doc["a"][0]["b"]);
}

TEST(JsonNodeRef, AbsentAndUnresolvable) {
  JsonNodeRef absent;
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(absent.get(), nullptr);
  Json doc = Json::parse(R"({"a": [1, 2], "s": "x"})");
  for (const char* path : {"/b", "/a/2", "/a/-", "/a/01", "/a/x", "/s/0", "/a/0/k"}) {
    EXPECT_EQ(JsonNodeRef(doc, JsonPointer(path)).get(), nullptr) << path;
  }
  EXPECT_EQ(JsonNodeRef(doc, JsonPointer("/a/1")).get(), &doc["a"][1]);
}

TEST(JsonNodeRef, ChildKeysNeedNoEscaping) {
  Json doc = {{"a/b", {{"~c", 5}}}};
  JsonNodeRef ref = JsonNodeRef(doc).child("a/b").child("~c");
  ASSERT_TRUE(ref.get());
  EXPECT_EQ(*ref.get(), 5);
  EXPECT_EQ(JsonNodeRef(doc).child("missing").get(), nullptr);
}

TEST(JsonNodeRef, OwnedDocumentIsSharedByCopies) {
  JsonNodeRef a = JsonNodeRef::own(Json{{"x", 1}});
  JsonNodeRef b = a.child("x");
  *b.get() = 2;
  EXPECT_EQ(a.get()->at("x"), 2);
  EXPECT_TRUE(core::node_values_equal(a, JsonNodeRef::own(Json{{"x", 2.0}})));
  EXPECT_FALSE(core::node_values_equal(a, JsonNodeRef()));
  EXPECT_TRUE(a.child("x").same_node(b));
}
