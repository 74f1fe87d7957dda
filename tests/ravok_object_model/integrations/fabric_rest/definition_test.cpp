#include "ravok_object_model/integrations/fabric_rest/definition.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::write_file;
namespace fs = std::filesystem;

Json part(const std::string& path, const std::string& bytes) {
  return Json{{"path", path}, {"payload", base64_encode(bytes)}, {"payloadType", "InlineBase64"}};
}

Json definition(std::initializer_list<Json> parts) {
  Json d = Json::object();
  d["format"] = "PBIR";
  d["parts"] = Json::array();
  for (const Json& p : parts) d["parts"].push_back(p);
  return d;
}

template <typename Body>
std::string rest_error_text(Body body) {
  try {
    body();
  } catch (const FabricRestError& error) {
    EXPECT_EQ(error.hint(), std::nullopt);
    return error.what();
  }
  ADD_FAILURE() << "expected FabricRestError";
  return {};
}

TEST(Base64, EncodesAndDecodesStrictly) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  struct Case {
    const char* text;
    const char* fault;
  };
  for (const Case& c : {Case{"Zm9v\n", "Only base64 data is allowed (bad character at position 4)"},
                        Case{"Zm 9v", "Only base64 data is allowed (bad character at position 2)"},
                        Case{"Zm8", "Incorrect padding"}, Case{"Zg=", "Incorrect padding"},
                        Case{"Zm8=Zm8=", "Excess data after padding"},
                        Case{"Zm9v\xC3\xA9", "Only base64 data is allowed (bad character at position 4)"}}) {
    try {
      base64_decode(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ravok_object_model::core::ValueError& error) {
      EXPECT_STREQ(error.what(), c.fault) << c.text;
    }
  }
}

TEST(PartsToDisk, WritesEveryPartAndReturnsResolvedPaths) {
  ravok_test::TempDir tmp;
  fs::path target = tmp / "out" / "Sales.Report";
  std::vector<fs::path> written = parts_to_disk(
      definition({part("definition/report.json", "{}"), part("a/../b.json", "b"), part("empty.txt", ""),
                  part("b.json", "second")}),
      target);
  fs::path root = fs::canonical(target);
  EXPECT_EQ(written, (std::vector<fs::path>{root / "definition/report.json", root / "b.json", root / "empty.txt",
                                            root / "b.json"}));
  EXPECT_EQ(read_file(target / "definition/report.json"), "{}");
  EXPECT_EQ(read_file(target / "b.json"), "second");
  EXPECT_EQ(read_file(target / "empty.txt"), "");
}

TEST(PartsToDisk, NoPartsStillCreatesTheFolder) {
  ravok_test::TempDir tmp;
  EXPECT_TRUE(parts_to_disk(Json::object(), tmp / "a").empty());
  EXPECT_TRUE(parts_to_disk(Json{{"parts", nullptr}}, tmp / "b").empty());
  EXPECT_TRUE(parts_to_disk(Json{{"parts", Json::array()}}, tmp / "c").empty());
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(fs::is_directory(tmp / name));
}

TEST(PartsToDisk, RefusesIncompleteEscapingAndBadParts) {
  ravok_test::TempDir tmp;
  fs::path target = tmp / "item";
  fs::create_directories(tmp / "item-sibling");
  fs::create_directories(tmp / "outside");
  fs::create_directories(target);
  fs::create_symlink(tmp / "outside", target / "link");
  struct Case {
    Json part;
    std::string message;
  };
  std::vector<Case> cases = {
      {Json{{"path", "x.json"}}, "The service returned an incomplete definition part: {'path': 'x.json'}"},
      {Json{{"path", "x.json"}, {"payload", nullptr}},
       "The service returned an incomplete definition part: {'path': 'x.json', 'payload': None}"},
      {Json{{"path", ""}, {"payload", ""}},
       "The service returned an incomplete definition part: {'path': '', 'payload': ''}"},
      {part("../x.json", "x"), "Definition part '../x.json' escapes the output directory."},
      {part("a/../../x.json", "x"), "Definition part 'a/../../x.json' escapes the output directory."},
      {part("../item-sibling/x.json", "x"), "Definition part '../item-sibling/x.json' escapes the output directory."},
      {part((tmp / "outside/x.json").string(), "x"),
       "Definition part '" + (tmp / "outside/x.json").string() + "' escapes the output directory."},
      {part("link/x.json", "x"), "Definition part 'link/x.json' escapes the output directory."},
      {Json{{"path", "../bad.json"}, {"payload", "!!"}}, "Definition part '../bad.json' escapes the output directory."},
      {Json{{"path", "bad.json"}, {"payload", "Zm9v\n"}},
       "Definition part 'bad.json' is not valid base64: Only base64 data is allowed (bad character at position 4)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rest_error_text([&] { parts_to_disk(definition({c.part}), target); }), c.message);
  }
  EXPECT_FALSE(fs::exists(tmp / "x.json"));
  EXPECT_FALSE(fs::exists(tmp / "outside/x.json"));
  EXPECT_FALSE(fs::exists(target / "bad.json"));
  // An absolute path inside the folder is fine.
  parts_to_disk(definition({part((target / "abs.json").string(), "a")}), target);
  EXPECT_EQ(read_file(target / "abs.json"), "a");
}

TEST(PartsToDisk, PartsBeforeAFailureStay) {
  ravok_test::TempDir tmp;
  EXPECT_THROW(parts_to_disk(definition({part("first.json", "1"), part(".", "x"), part("third.json", "3")}), tmp / "t"),
               ravok_object_model::core::OSError);
  EXPECT_EQ(read_file(tmp / "t/first.json"), "1");
  EXPECT_FALSE(fs::exists(tmp / "t/third.json"));
}

TEST(DiskToParts, ListsPublishableFilesInPathOrder) {
  ravok_test::TempDir tmp;
  fs::path source = tmp / "src";
  write_file(source / "a.txt", "A");
  write_file(source / "a/x.json", "X");
  write_file(source / "definition.pbir", "P");
  write_file(source / "empty.bin", "");
  write_file(source / ".gitignore", "ignored");
  write_file(source / "Thumbs.db", "ignored");
  write_file(source / "thumbs.db", "kept");
  write_file(source / ".git/config", "ignored");
  write_file(source / "sub/.pbi/cache.abf", "ignored");
  write_file(source / "sub/__pycache__/x.pyc", "ignored");
  Json parts = disk_to_parts(source);
  std::vector<std::string> paths;
  for (const Json& p : parts.at("parts")) paths.push_back(p.at("path").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"a/x.json", "a.txt", "definition.pbir", "empty.bin", "thumbs.db"}));
  EXPECT_EQ(parts.at("parts").at(0), (Json{{"path", "a/x.json"}, {"payload", "WA=="}, {"payloadType", "InlineBase64"}}));
  EXPECT_EQ(parts.at("parts").at(3).at("payload"), "");
  EXPECT_EQ(parts.size(), 1u);
}

TEST(DiskToParts, RoundTripsEveryFileByteForByte) {
  ravok_test::TempDir tmp;
  std::string binary;
  for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i * 7 % 256);
  write_file(tmp / "src/definition/report.json", "{\"a\": 1}");
  write_file(tmp / "src/StaticResources/img.png", binary);
  parts_to_disk(disk_to_parts(tmp / "src"), tmp / "dst");
  EXPECT_EQ(read_file(tmp / "dst/definition/report.json"), "{\"a\": 1}");
  EXPECT_EQ(read_file(tmp / "dst/StaticResources/img.png"), binary);
}

TEST(DiskToParts, RefusesMissingAndEmptyFolders) {
  ravok_test::TempDir tmp;
  write_file(tmp / "only-ignored/.gitignore", "x");
  write_file(tmp / "only-ignored/.git/HEAD", "x");
  write_file(tmp / "file", "x");
  EXPECT_EQ(rest_error_text([&] { disk_to_parts(tmp / "missing"); }),
            "Definition folder '" + (tmp / "missing").string() + "' does not exist.");
  EXPECT_EQ(rest_error_text([&] { disk_to_parts(tmp / "file"); }),
            "Definition folder '" + (tmp / "file").string() + "' does not exist.");
  EXPECT_EQ(rest_error_text([&] { disk_to_parts(tmp / "only-ignored"); }),
            "Definition folder '" + (tmp / "only-ignored").string() + "' contains no files to publish.");
}

}  // namespace
