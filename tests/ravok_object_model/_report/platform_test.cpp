#include "ravok_object_model/_report/platform.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace ravok_object_model::_report {
namespace {

using ravok_test::TempDir;
using ravok_test::write_file;

TEST(ReadReportDisplayName, ReadsTheNameInItsTextForm) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"metadata": {"type": "Report", "displayName": "Sales"}})", "Sales"},
      {"\xEF\xBB\xBF{\"metadata\": {\"displayName\": \"Bom\"}}", "Bom"},
      {R"({"metadata": {"displayName": 5}})", "5"},
      {R"({"metadata": {"displayName": ""}})", std::nullopt},
      {R"({"metadata": {"displayName": null}})", std::nullopt},
      {R"({"metadata": {"displayName": 0}})", std::nullopt},
      {R"({"metadata": {"displayName": []}})", std::nullopt},
      {R"({"metadata": {}})", std::nullopt},
      {R"({"metadata": "Sales"})", std::nullopt},
      {R"(["metadata"])", std::nullopt},
      {R"({"metadata": {"displayName": NaN}})", std::nullopt},
      {"{not json", std::nullopt},
      {"{\"metadata\": {\"displayName\": \"\xff\"}}", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    write_file(dir / "R.Report" / ".platform", content);
    EXPECT_EQ(read_report_display_name(dir / "R.Report"), expected) << content;
  }
}

TEST(ReadReportDisplayName, MissingOrUnreadableFileGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(read_report_display_name(dir / "none.Report"));
  std::filesystem::create_directories(dir / "D.Report" / ".platform");
  EXPECT_FALSE(read_report_display_name(dir / "D.Report"));
}

}  // namespace
}  // namespace ravok_object_model::_report
