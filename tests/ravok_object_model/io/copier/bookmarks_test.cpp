// Bookmark files copied between reports and listed in the target's
// bookmarks.json.

#include <gtest/gtest.h>

#include <regex>

#include "copier_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace copier_fixture;
using ravok_object_model::Json;
using ravok_object_model::io::copier::CopyResult;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;

const char* const kMetadataSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/bookmarksMetadata/1.0.0/schema.json";

fs::path bookmarks_of(const fs::path& report) { return report / "definition" / "bookmarks"; }

std::vector<std::string> new_ids(const std::vector<CopyResult>& results) {
  std::vector<std::string> ids;
  for (const CopyResult& result : results) ids.push_back(result.new_id);
  return ids;
}

TEST(CopyBookmarksCorpus, CopiesIntoAnotherReportAfterItsOwnBookmarks) {
  RAVOK_REQUIRE_SHARED(kReport01);
  RAVOK_REQUIRE_SHARED(kReport02);
  TempDir tmp;
  const fs::path source = copy_of(kReport01, tmp / "RP_Report01.Report");
  const fs::path target = copy_of(kReport02, tmp / "RP_Report02.Report");
  const Json before = read(bookmarks_of(target) / "bookmarks.json");

  const auto results = ReportCopier::copy_bookmarks(source, target);
  ASSERT_EQ(results.size(), 2u);
  const fs::path source_dir = bookmarks_of(source);
  const std::string first_source = "Bookmark7c19b7211ada7de10c30.bookmark.json";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const CopyResult& result = results[i];
    EXPECT_TRUE(std::regex_match(result.new_id, std::regex("[0-9a-f]{20}")));
    const Json copied = read(bookmarks_of(target) / (result.new_id + ".bookmark.json"));
    EXPECT_EQ(copied.at("name"), result.new_id);
    EXPECT_EQ(result.source_name, copied.at("displayName"));
    EXPECT_EQ(result.artifact_type, "bookmark");
  }
  // Sources are taken in name order.
  Json first = read(source_dir / first_source);
  first["name"] = results[0].new_id;
  EXPECT_EQ(read(bookmarks_of(target) / (results[0].new_id + ".bookmark.json")), first);

  Json expected_items = before.at("items");
  for (const std::string& id : new_ids(results)) expected_items.push_back(Json{{"name", id}});
  const Json after = read(bookmarks_of(target) / "bookmarks.json");
  EXPECT_EQ(after.at("items"), expected_items);
  EXPECT_EQ(after.at("$schema"), before.at("$schema"));
}

class CopyBookmarks : public ::testing::Test {
protected:
  TempDir tmp_;
  fs::path source_ = tmp_ / "S.Report";
  fs::path target_ = tmp_ / "T.Report";

  void SetUp() override {
    const fs::path dir = bookmarks_of(source_);
    put(dir / "Bm1.bookmark.json", R"({"name": "Bm1", "displayName": "Second"})");
    put(dir / "Bm2.bookmark.json", R"({"name": "Bm2", "displayName": "Bm1"})");
    put(dir / "Bm3.bookmark.json", R"({"name": "Bm3", "displayName": "Second"})");
    put(dir / "Bm4.bookmark.json", R"({"name": "Inner"})");
    put(dir / "bookmarks.json", R"({"items": [{"name": "G", "children": ["Bm1", "Bm2"]}, {"name": "Bm3"}]})");
    put(source_ / "definition" / "Secret.bookmark.json", R"({"name": "Secret", "displayName": "outside"})");
    fs::create_directories(target_ / "definition");
  }

  std::vector<std::string> copied_display_names(const std::vector<CopyResult>& results) const {
    std::vector<std::string> names;
    for (const CopyResult& result : results)
      names.push_back(read(bookmarks_of(target_) / (result.new_id + ".bookmark.json")).value("displayName", "-"));
    return names;
  }
};

TEST_F(CopyBookmarks, SelectsByStemThenByDisplayNameOrName) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> display_names;
  };
  const Case cases[] = {
      {"a stem wins over a display name", {"Bm1"}, {"Second"}},
      {"first display-name match in name order", {"Second"}, {"Second"}},
      {"a name inside a file", {"Inner"}, {"-"}},
      {"the same bookmark twice", {"Bm3", "Bm3"}, {"Second", "Second"}},
      {"a traversal name matches no file outside", {"../Secret"}, {}},
      {"nothing matches", {"second"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bookmarks_of(target_));
    const auto results = ReportCopier::copy_bookmarks(source_, target_, c.names);
    EXPECT_EQ(copied_display_names(results), c.display_names);
    const Json metadata = read(bookmarks_of(target_) / "bookmarks.json");
    Json items = Json::array();
    for (const std::string& id : new_ids(results)) items.push_back(Json{{"name", id}});
    EXPECT_EQ(metadata, (Json{{"$schema", kMetadataSchema}, {"items", items}}));
  }
}

TEST_F(CopyBookmarks, AllBookmarksGoToTheTopLevelOfTheTargetItems) {
  put(bookmarks_of(target_) / "bookmarks.json", R"({"$schema": "s", "items": [{"name": "G", "children": ["x"]}],
      "extra": 1})");
  const auto results = ReportCopier::copy_bookmarks(source_, target_);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[3].source_name, "Unknown");
  Json items = Json::parse(R"([{"name": "G", "children": ["x"]}])");
  for (const std::string& id : new_ids(results)) items.push_back(Json{{"name", id}});
  EXPECT_EQ(read(bookmarks_of(target_) / "bookmarks.json"),
            (Json{{"$schema", "s"}, {"items", items}, {"extra", 1}}));

  for (const char* metadata : {R"({"$schema": "s"})", R"({"$schema": "s", "items": {}})"}) {
    SCOPED_TRACE(metadata);
    put(bookmarks_of(target_) / "bookmarks.json", metadata);
    const auto again = ReportCopier::copy_bookmarks(source_, target_, std::vector<std::string>{"Bm2"});
    EXPECT_EQ(read(bookmarks_of(target_) / "bookmarks.json"),
              (Json{{"$schema", "s"}, {"items", Json::array({Json{{"name", again.at(0).new_id}}})}}));
  }
}

TEST_F(CopyBookmarks, IntoTheSameReportAddsDuplicatesUnderNewNames) {
  const auto results = ReportCopier::copy_bookmarks(source_, source_, std::vector<std::string>{"Bm2"});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].new_id, "Bm2");
  EXPECT_EQ(read(bookmarks_of(source_) / (results[0].new_id + ".bookmark.json")),
            (Json{{"name", results[0].new_id}, {"displayName", "Bm1"}}));
  EXPECT_EQ(read(bookmarks_of(source_) / "bookmarks.json").at("items").back(), (Json{{"name", results[0].new_id}}));
}

TEST_F(CopyBookmarks, NoSourceFolderCreatesNothingAndBadFilesWriteNothing) {
  fs::remove_all(bookmarks_of(source_));
  EXPECT_TRUE(ReportCopier::copy_bookmarks(source_, target_).empty());
  EXPECT_FALSE(fs::exists(bookmarks_of(target_)));

  put(bookmarks_of(source_) / "A.bookmark.json", R"({"name": "A"})");
  ravok_test::write_file(bookmarks_of(source_) / "B.bookmark.json", "[1]");
  expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_bookmarks(source_, target_); },
                                     "source bookmark must contain a JSON object: " +
                                         (bookmarks_of(source_) / "B.bookmark.json").string());
  EXPECT_FALSE(fs::exists(bookmarks_of(target_)));

  fs::remove(bookmarks_of(source_) / "B.bookmark.json");
  ravok_test::write_file(bookmarks_of(target_) / "bookmarks.json", "[]");
  expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_bookmarks(source_, target_); },
                                     "target bookmarks.json must contain a JSON object: " +
                                         (bookmarks_of(target_) / "bookmarks.json").string());
  EXPECT_EQ(entries(bookmarks_of(target_)), std::vector<std::string>{"bookmarks.json"});
}

}  // namespace
