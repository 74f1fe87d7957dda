#include "ravok_object_model/schemas/json_schema/uri.hpp"

#include <gtest/gtest.h>

namespace js = ravok_object_model::schemas::json_schema;

namespace {

TEST(Uri, ResolvesTheExamplesOfRfc3986) {
  const char* base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(js::resolve_uri(base, reference), expected) << reference;
  }
}

TEST(Uri, SchemaAddresses) {
  EXPECT_EQ(js::resolve_uri("https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualContainer/2.9.0/schema.json",
                            "../../visualConfiguration/2.3.0/schema-embedded.json"),
            "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualConfiguration/2.3.0/schema-embedded.json");
  EXPECT_EQ(js::resolve_uri("", "foo.json"), "foo.json");
  EXPECT_EQ(js::resolve_uri("", "#/definitions/a"), "#/definitions/a");
  EXPECT_EQ(js::resolve_uri("urn:uuid:deadbeef", "#/a"), "urn:uuid:deadbeef#/a");
  EXPECT_EQ(js::resolve_uri("http://x/y.json#old", "#new"), "http://x/y.json#new");
  EXPECT_EQ(js::resolve_uri("http://localhost:1234/", "baseUriChange/"), "http://localhost:1234/baseUriChange/");
}

TEST(Uri, ComponentsAndFragments) {
  auto parts = js::parse_uri("https://host:8/p/a?q=1#frag");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.authority, "host:8");
  EXPECT_EQ(parts.path, "/p/a");
  EXPECT_EQ(parts.query, "q=1");
  EXPECT_EQ(parts.fragment, "frag");
  EXPECT_EQ(js::compose_uri(parts), "https://host:8/p/a?q=1#frag");
  EXPECT_FALSE(js::parse_uri("a/b").scheme.has_value());
  EXPECT_FALSE(js::parse_uri("x").query.has_value());
  EXPECT_EQ(js::parse_uri("x?").query, "");

  EXPECT_EQ(js::split_fragment("http://x/y#/a/b"), std::make_pair(std::string("http://x/y"), std::string("/a/b")));
  EXPECT_EQ(js::split_fragment("http://x/y#"), std::make_pair(std::string("http://x/y"), std::string()));
  EXPECT_EQ(js::split_fragment("http://x/y"), std::make_pair(std::string("http://x/y"), std::string()));

  EXPECT_EQ(js::percent_decode("a%25b%2Fc%20d"), "a%b/c d");
  EXPECT_EQ(js::percent_decode("bad%zz%4"), "bad%zz%4");
}

}  // namespace
