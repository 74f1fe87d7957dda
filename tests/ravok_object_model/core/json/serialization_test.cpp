#include "ravok_object_model/core/json/serialization.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;

TEST(Serialization, HouseLayout) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {Json::parse(R"({"a": []})"), "{\n  \"a\": []\n}"},
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json::parse(R"({"b": 1, "a": [1, {"x": null}]})"),
       "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    {\n      \"x\": null\n    }\n  ]\n}"},
      {Json(1), "1"},
      {Json(1.0), "1.0"},
      {Json(1e16), "1e+16"},
      {Json(0.00001), "1e-05"},
      {Json(-0.0), "-0.0"},
      {Json("caf\xC3\xA9\t\x1f/"), "\"caf\xC3\xA9\\t\\u001f/\""},
      {Json(true), "true"},
      {Json(nullptr), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::dumps_json(c.value), c.text);
    std::ostringstream out;
    core::dump_json(c.value, out);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(Serialization, OtherForms) {
  Json v = Json::parse(R"({"z": "\u00e9\ud83d\ude00", "a": [1, 2]})");
  EXPECT_EQ(core::dumps_json(v, {.indent = std::nullopt, .ensure_ascii = true, .sort_keys = true}),
            R"({"a": [1, 2], "z": "\u00e9\ud83d\ude00"})");
  EXPECT_EQ(core::dumps_json(v, {.indent = std::nullopt, .item_separator = ",", .key_separator = ":"}),
            "{\"z\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"a\":[1,2]}");
}

TEST(Serialization, NonFiniteAndInvalidText) {
  EXPECT_THROW(core::dumps_json(Json(std::nan(""))), core::ValueError);
  EXPECT_EQ(core::dumps_json(Json::array({INFINITY}), {.indent = std::nullopt, .non_finite = core::NonFinitePolicy::Null}),
            "[null]");
  EXPECT_THROW(core::dumps_json(Json(std::string("\xff"))), core::ValueError);
  EXPECT_THROW(core::dumps_json(Json::binary({1, 2})), core::TypeError);
}

TEST(Serialization, NeverEndsWithALineFeed) {
  for (const char* text : {"{}", "[]", "\"x\"", "1.5", "null", "{\"a\": {\"b\": []}}"}) {
    std::string out = core::dumps_json(core::parse_json(text));
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back(), '\n');
  }
}

namespace {

// Every JSON file below `root`: (total, byte-identical after read + write).
std::pair<int, int> round_trip_counts(const fs::path& root, std::vector<std::string>* differing) {
  int total = 0, identical = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    ++total;
    std::string raw = ravok_test::read_file(entry.path());
    Json value = core::read_json_file(entry.path());
    std::string again = core::dumps_json(value);
    // The reader must take back what the writer wrote, whatever the source.
    EXPECT_EQ(core::dumps_json(core::parse_json(again)), again) << entry.path();
    if (again == raw) ++identical;
    else if (differing) differing->push_back(fs::relative(entry.path(), root).string());
  }
  return {total, identical};
}

}  // namespace

TEST(Serialization, RealFilesRoundTrip) {
  RAVOK_REQUIRE_SHARED("schemas");
  const fs::path root = *ravok_test::shared_dir() / "schemas";
  std::vector<std::string> differing;
  auto [total, identical] = round_trip_counts(root, &differing);
  EXPECT_GT(total, 100);
  std::cout << "schemas: " << identical << " of " << total << " files byte-identical after a round trip\n";
  // These are written in the house layout by their authors; the rest use a
  // four-space indent or a final newline.
  const char* pinned[] = {
      "fabric/item/report/definitionProperties/1.0.0/schema.json",
      "fabric/item/report/definitionProperties/2.0.0/schema.json",
      "fabric/item/report/localSettings/1.0.0/schema.json",
      "fabric/item/semanticModel/copilot/examplePrompts/1.0.0/schema.json",
      "fabric/item/semanticModel/copilot/schema/1.0.0/schema.json",
      "fabric/item/semanticModel/copilot/settings/1.0.0/schema.json",
      "fabric/item/semanticModel/definitionProperties/1.0.0/schema.json",
      "fabric/item/semanticModel/editorSettings/1.0.0/schema.json",
      "fabric/item/semanticModel/localSettings/1.1.0/schema.json",
      "fabric/item/semanticModel/modelReference/2.0.0/schema.json",
      "fabric/item/semanticModel/unappliedChanges/1.0.0/schema.json",
      "fabric/item/version/1.0.0/schema.json",
      "fabric/pbip/pbipProperties/1.0.0/schema.json",
  };
  for (const char* rel : pinned) {
    if (!fs::exists(root / rel)) continue;
    EXPECT_EQ(std::count(differing.begin(), differing.end(), rel), 0) << rel;
  }
}

TEST(Serialization, CorpusRoundTrip) {
  RAVOK_REQUIRE_SHARED("corpus");
  auto [total, identical] = round_trip_counts(*ravok_test::shared_dir() / "corpus", nullptr);
  std::cout << "corpus: " << identical << " of " << total << " files byte-identical after a round trip\n";
  EXPECT_GT(total, 0);
}
