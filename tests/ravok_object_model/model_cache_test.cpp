#include "ravok_object_model/model_cache.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::ModelDefinitionCache;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::write_file;
namespace fs = std::filesystem;

class ModelCacheTest : public ::testing::Test {
protected:
  ModelDefinitionCache cache(double ttl = 100) {
    return ModelDefinitionCache(dir_.path() / "models", ttl, [this] { return now_; });
  }
  fs::path entry(const ModelDefinitionCache& c, const std::string& w = "Sales", const std::string& m = "Orders") {
    return c._entry_path(w, m);
  }
  ravok_test::TempDir dir_;
  double now_ = 1000.5;
};

TEST_F(ModelCacheTest, KeyIsTheCompactNamePairAndNamesAFixedFile) {
  EXPECT_EQ(ModelDefinitionCache::_canonical_key("Sales", "Orders"), R"(["Sales","Orders"])");
  EXPECT_EQ(ModelDefinitionCache::_canonical_key("Caf\xC3\xA9 \"q\"\\", "a\nb"), "[\"Caf\xC3\xA9 \\\"q\\\"\\\\\",\"a\\nb\"]");
  auto c = cache();
  EXPECT_EQ(entry(c).filename().string().size(), 64u + 5u);
  EXPECT_NE(entry(c, "sales"), entry(c));
  EXPECT_EQ(entry(c).parent_path(), dir_.path() / "models" / "v1");
}

TEST_F(ModelCacheTest, WrittenEntryIsServedWhileFreshAsACopy) {
  auto c = cache();
  const Json definition{{"parts", Json::array({1, 2})}};
  c.write("Caf\xC3\xA9", "Orders", definition);
  Json envelope = ravok_object_model::core::read_json_file(entry(c, "Caf\xC3\xA9"));
  EXPECT_EQ(envelope.dump(), Json({{"schema_version", 1}, {"workspace", "Caf\xC3\xA9"}, {"model", "Orders"},
                                   {"created_at", 1000.5}, {"definition", definition}}).dump());
  std::optional<Json> read = c.read("Caf\xC3\xA9", "Orders");
  ASSERT_TRUE(read);
  (*read)["parts"] = 0;
  EXPECT_EQ(c.read("Caf\xC3\xA9", "Orders"), definition);

  now_ += 99;
  EXPECT_TRUE(c.read("Caf\xC3\xA9", "Orders"));
  now_ += 2;
  EXPECT_EQ(c.read("Caf\xC3\xA9", "Orders"), std::nullopt);
  EXPECT_FALSE(fs::exists(entry(c, "Caf\xC3\xA9")));
}

TEST_F(ModelCacheTest, ZeroTtlAndAClockSetBack) {
  auto c = cache(0);
  c.write("Sales", "Orders", Json::object());
  EXPECT_EQ(c.read("Sales", "Orders"), Json::object());
  now_ -= 1;
  EXPECT_EQ(c.read("Sales", "Orders"), std::nullopt);
  EXPECT_FALSE(fs::exists(entry(c)));
}

TEST_F(ModelCacheTest, BadEntriesAreDeletedMisses) {
  auto c = cache();
  const std::vector<std::string> bad = {
      R"({"schema_version": 2, "workspace": "Sales", "model": "Orders", "created_at": 1000, "definition": {}})",
      R"({"schema_version": 1, "workspace": "sales", "model": "Orders", "created_at": 1000, "definition": {}})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": true, "definition": {}})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": "1000", "definition": {}})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": 1000, "definition": []})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": 1000, "definition": null})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": 1000})",
      R"({"schema_version": 1, "workspace": "Sales", "model": "Orders", "created_at": NaN, "definition": {}})",
      "not json",
      "\"\xFF\xFE\"",
  };
  c.write("Sales", "Orders", Json::object());
  for (const std::string& text : bad) {
    write_file(entry(c), text);
    EXPECT_EQ(c.read("Sales", "Orders"), std::nullopt) << text;
    EXPECT_FALSE(fs::exists(entry(c))) << text;
  }
  EXPECT_EQ(c.read("Sales", "Orders"), std::nullopt);
}

TEST_F(ModelCacheTest, LegacyFilesGoAndClearCountsEntries) {
  const fs::path root = dir_.path() / "models";
  write_file(root / "old.json", "{}");
  write_file(root / "notes.txt", "keep");
  write_file(root / "v2" / "x.json", "{}");
  auto c = cache();
  c.write("Sales", "Orders", Json::object());
  c.write("Sales", "Lines", Json::object());
  EXPECT_FALSE(fs::exists(root / "old.json"));
  EXPECT_TRUE(fs::exists(root / "notes.txt"));
  EXPECT_TRUE(fs::exists(root / "v2" / "x.json"));
  write_file(root / "later.json", "{}");
  EXPECT_EQ(c.clear(), 3);
  EXPECT_EQ(c.clear(), 0);
  c.write("Sales", "Orders", Json::object());
  EXPECT_TRUE(c.invalidate("Sales", "Orders"));
  EXPECT_FALSE(c.invalidate("Sales", "Orders"));
}

TEST_F(ModelCacheTest, RefusalsAndUnreachableFolders) {
  expect_throw_msg<ravok_object_model::core::ValueError>([&] { cache(-1); }, "ttl_seconds must be non-negative");
  auto c = cache();
  expect_throw_msg<ravok_object_model::core::TypeError>([&] { c.write("S", "M", Json::array()); },
                                                        "definition must be a dictionary");
  EXPECT_FALSE(fs::exists(dir_.path() / "models"));

  write_file(dir_.path() / "file", "x");
  ModelDefinitionCache blocked(dir_.path() / "file" / "models", 10);
  expect_throw_msg<ravok_object_model::ModelDefinitionCacheError>(
      [&] { blocked.read("S", "M"); },
      "Could not initialize model-definition cache at '" + (dir_.path() / "file" / "models").string() + "'");
}

}  // namespace
