#include "ravok_object_model/io/copier/checks.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using namespace ravok_object_model::io::copier;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

TEST(RequireJsonObject, RefusesEveryOtherJsonTypeAndKeepsReaderErrors) {
  TempDir tmp;
  for (const char* text : {"[1]", "\"x\"", "3", "true", "null"}) {
    write_file(tmp / "doc.json", text);
    expect_throw_msg<core::ValueError>([&] { _require_json_object(tmp / "doc.json", "target page.json"); },
                                       "target page.json must contain a JSON object: " + (tmp / "doc.json").string());
  }
  write_file(tmp / "doc.json", "{}");
  EXPECT_EQ(_require_json_object(tmp / "doc.json", "x"), Json::object());
  EXPECT_THROW(_require_json_object(tmp / "missing.json", "x"), core::FileNotFoundError);
  write_file(tmp / "doc.json", "{\"a\": NaN}");
  EXPECT_THROW(_require_json_object(tmp / "doc.json", "x"), core::JSONDecodeError);
}

TEST(IdentityFilters, TableOfShapes) {
  struct Case {
    const char* document;
    std::size_t count;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", 0, nullptr},
      {R"({"filterConfig": null})", 0, nullptr},
      {R"({"filterConfig": {}})", 0, nullptr},
      {R"({"filterConfig": {"filters": null}})", 0, nullptr},
      {R"({"filterConfig": {"filters": [{"name": " "}, {"name": "b"}]}})", 2, nullptr},
      {R"({"filterConfig": []})", 0, "L filterConfig must be an object"},
      {R"({"filterConfig": {"filters": {}}})", 0, "L filterConfig.filters must be a list"},
      {R"({"filterConfig": {"filters": [{"name": "a"}, 1]}})", 0, "L filterConfig.filters[1] must be an object"},
      {R"({"filterConfig": {"filters": [{"name": "a"}, {"name": "b"}, {"name": ""}]}})", 0,
       "L filterConfig.filters[2].name must be a non-empty string"},
      {R"({"filterConfig": {"filters": [{"name": 5}]}})", 0, "L filterConfig.filters[0].name must be a non-empty string"},
      {R"({"filterConfig": {"filters": [{}]}})", 0, "L filterConfig.filters[0].name must be a non-empty string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Json document = Json::parse(c.document);
    if (c.error != nullptr) {
      expect_throw_msg<core::ValueError>([&] { _identity_filters(document, "L"); }, c.error);
    } else {
      EXPECT_EQ(_identity_filters(document, "L").size(), c.count);
    }
  }
}

TEST(IdentityFilters, RenamingThroughTheResultChangesTheDocument) {
  Json document = Json::parse(R"({"filterConfig": {"filters": [{"name": "a", "type": "x"}, {"name": "b"}]}})");
  for (Json* filter : _identity_filters(document, "L")) (*filter)["name"] = "new";
  EXPECT_EQ(document, Json::parse(R"({"filterConfig": {"filters": [{"name": "new", "type": "x"}, {"name": "new"}]}})"));
}

TEST(BindingParameters, ShapesAndSharedEntries) {
  Json none = Json::parse(R"({"name": "b"})");
  EXPECT_TRUE(_binding_parameters(none, "pageBinding").empty());
  Json null_list = Json::parse(R"({"parameters": null})");
  EXPECT_TRUE(_binding_parameters(null_list, "pageBinding").empty());
  Json one = Json::parse(R"({"parameters": [{}]})");
  auto entries = _binding_parameters(one, "pageBinding");
  ASSERT_EQ(entries.size(), 1u);
  (*entries[0])["name"] = "p";
  EXPECT_EQ(one, Json::parse(R"({"parameters": [{"name": "p"}]})"));
  Json text = Json::parse(R"({"parameters": ["x"]})");
  expect_throw_msg<core::ValueError>([&] { _binding_parameters(text, "pageBinding"); },
                                     "pageBinding parameters[0] must be an object");
  Json object = Json::parse(R"({"parameters": {}})");
  expect_throw_msg<core::ValueError>([&] { _binding_parameters(object, "pageBinding"); },
                                     "pageBinding parameters must be a list");
}

TEST(AllocateCopyIdentity, DrawsUntilFreeAndGivesUpAfterAHundred) {
  std::set<std::string> reserved{"taken"};
  int calls = 0;
  expect_throw_msg<core::ValueError>(
      [&] { _allocate_copy_identity([&] { ++calls; return std::string("taken"); }, reserved, "visual"); },
      "Unable to generate a unique visual ID");
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(reserved, std::set<std::string>{"taken"});

  calls = 0;
  EXPECT_THROW(_allocate_copy_identity([&] { ++calls; return std::string(); }, reserved, "filter"), core::ValueError);
  EXPECT_EQ(calls, 100);

  std::deque<std::string> draws{"A", "A", "B"};
  auto next = [&] {
    ++calls;
    std::string value = draws.front();
    draws.pop_front();
    return value;
  };
  std::set<std::string> own;
  calls = 0;
  EXPECT_EQ(_allocate_copy_identity(next, own, "filter"), "A");
  EXPECT_EQ(_allocate_copy_identity(next, own, "filter"), "B");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(own, (std::set<std::string>{"A", "B"}));

  EXPECT_THROW(_allocate_copy_identity([]() -> std::string { throw core::OSError("no entropy"); }, own, "x"),
               core::OSError);
}

TEST(RestoreFileBytes, PutsBytesBackOrDeletesAndLeavesNoTemporary) {
  TempDir tmp;
  const fs::path file = tmp / "definition" / "report.json";
  write_file(file, "changed");
  _restore_file_bytes(file, std::string("\xef\xbb\xbf{\"a\": 1}\r\n"));
  EXPECT_EQ(read_file(file), "\xef\xbb\xbf{\"a\": 1}\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"report.json"});

  _restore_file_bytes(file, std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  _restore_file_bytes(file, std::nullopt);  // already gone

  _restore_file_bytes(tmp / "new" / "pages.json", std::string("{}"));
  EXPECT_EQ(read_file(tmp / "new" / "pages.json"), "{}");
}

TEST(RestoreFileBytes, AFailedRenameRemovesTheTemporary) {
  TempDir tmp;
  fs::create_directories(tmp / "report.json" / "inside");  // a folder cannot be replaced by a file
  EXPECT_THROW(_restore_file_bytes(tmp / "report.json", std::string("{}")), core::OSError);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"report.json"});
}

TEST(ReportRootForPage, FindsTheNearestReportFolderAndHoldsThePageInItsPages) {
  TempDir tmp;
  const fs::path report = tmp / "Sales.Report";
  fs::create_directories(report / "definition" / "pages" / "p1");
  EXPECT_EQ(_report_root_for_page(report / "definition" / "pages" / "p1", "source_page_dir"), report);
  EXPECT_EQ(_report_root_for_page(report / "definition" / "pages" / "p1/", "source_page_dir"), report);

  const fs::path plural = tmp / "Sales.Reports" / "definition" / "pages" / "p1";
  expect_throw_msg<core::ValueError>([&] { _report_root_for_page(plural, "target_page_dir"); },
                                     "target_page_dir is not inside a .Report directory: " + plural.string());
  const fs::path outside = report / "definition" / "p1";
  expect_throw_msg<core::ValueError>(
      [&] { _report_root_for_page(outside, "source_page_dir"); },
      "source_page_dir must stay inside " + (fs::canonical(report) / "definition" / "pages").string() + ": " +
          outside.string());
}

}  // namespace
