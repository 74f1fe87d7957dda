#include "ravok/core/visual_resolve.hpp"

#include <gtest/gtest.h>


#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "workshops_fixture.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using rom::PbixAccessMode;
using rom::ReportPath;

constexpr const char* kSalesPage = "ReportSection89a9619c7025093ade1c";
constexpr const char* kCard = "0f9bcdc145fc9e6fdc33";

using ravok_test::write_text;

class VisualResolveTest : public ravok_test::WorkshopsTest {
protected:
  fs::path page_dir(const std::string& page = kSalesPage) const {
    return pages_dir() / page;
  }
  fs::path visual_dir(const std::string& visual = kCard) const { return page_dir() / "visuals" / visual; }

  /// The failure's fields as one line, for whole-record comparisons.
  static std::string describe(const VisualResolutionFailure& failure) {
    std::string target = "-";
    if (failure.target) {
      target = std::holds_alternative<ReportPath>(*failure.target) ? std::get<ReportPath>(*failure.target).raw
                                                                    : std::get<fs::path>(*failure.target).string();
    }
    return failure.stage + " | " + target + " | " + failure.message + " | " +
           (failure.resolved_path ? failure.resolved_path->string() : "-");
  }

  std::string single_failure(const std::string& spec, const std::optional<std::string>& where = std::nullopt) {
    const auto result = resolve_visual_targets(spec, work(), PbixAccessMode::READ, where);
    EXPECT_TRUE(result.targets.empty()) << spec;
    if (result.failures.size() != 1) return "failures: " + std::to_string(result.failures.size());
    return describe(result.failures[0]);
  }

  static std::string paths_error(const std::string& spec, const fs::path& base) {
    auto sequence = resolve_visual_paths(spec, base);
    try {
      sequence.next();
    } catch (const rom::ValueError& error) {
      return error.message();
    }
    return "no error";
  }
};

TEST_F(VisualResolveTest, DirectPathResolvesAndIgnoresWhere) {
  REQUIRE_WORKSHOPS();
  const std::string spec = std::string("Sales.Report/Sales.Page/") + kCard + ".Visual";
  const auto result = resolve_visual_targets(spec, work(), PbixAccessMode::READ, "visual_type=table");
  EXPECT_FALSE(result.is_glob);
  EXPECT_TRUE(result.failures.empty());
  ASSERT_EQ(result.targets.size(), 1u);
  const auto& target = result.targets[0];
  EXPECT_EQ(target.source, spec);
  EXPECT_EQ(target.report_path.raw, spec);
  EXPECT_EQ(fs::weakly_canonical(target.visual_dir), fs::weakly_canonical(visual_dir()));
  EXPECT_EQ(fs::weakly_canonical(target.page_dir), fs::weakly_canonical(page_dir()));
  EXPECT_EQ(target.visual->name(), kCard);
  EXPECT_EQ(target.page->display_name(), "Sales");
  EXPECT_EQ(result.filtered_count, 0);
  EXPECT_EQ(result.resolved_paths.size(), 1u);
}

TEST_F(VisualResolveTest, VisualFolderGetsItsCanonicalPath) {
  REQUIRE_WORKSHOPS();
  const auto result = resolve_visual_targets(visual_dir().string(), tmp_.path());
  ASSERT_EQ(result.targets.size(), 1u) << (result.failures.empty() ? "" : describe(result.failures[0]));
  const auto& target = result.targets[0];
  const auto root = fs::weakly_canonical(report_dir());
  EXPECT_EQ(target.report_path.raw, root.generic_string() + "/" + kSalesPage + ".Page/" + kCard + ".Visual");
  EXPECT_EQ(target.report_dir, root);
  EXPECT_EQ(target.page_dir, page_dir());
  EXPECT_EQ(target.visual_dir, visual_dir());
  EXPECT_EQ(target.report_path.path_type, rom::PathType::VISUAL);
}

TEST_F(VisualResolveTest, GlobWithWhereFiltersAfterDeduplication) {
  REQUIRE_WORKSHOPS();
  // A second page with the same display name: its visuals' paths resolve to
  // the first page's folders, so every one is a duplicate.
  fs::copy(page_dir(), page_dir("ZZCopy"), fs::copy_options::recursive);
  const auto result = resolve_visual_targets("Sales.Report/Sale?.Page/*", work(), PbixAccessMode::READ,
                                             "visual_type=card");
  EXPECT_TRUE(result.is_glob);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.targets.size(), 6u);
  EXPECT_EQ(result.filtered_count, 7);
  EXPECT_EQ(result.resolved_paths.size(), 13u);
  EXPECT_EQ(result.duplicate_count, 13);
  for (const auto& target : result.targets) {
    EXPECT_EQ(target.visual->visual_type(), "card");
    EXPECT_EQ(target.report, result.targets[0].report);
    EXPECT_EQ(target.page, result.targets[0].page);
  }
}

TEST_F(VisualResolveTest, ParseFailures) {
  REQUIRE_WORKSHOPS();
  EXPECT_EQ(single_failure("Sales.Report/Sales.Page"),
            "parse | Sales.Report/Sales.Page | Path must be a visual path | -");
  EXPECT_EQ(paths_error("Sales.Report/Sales.Page", work()), "Path must be a visual path");
  rom::ReportFilesystem fs(work());
  try {
    resolve_visual_target(ReportPath::parse("Sales.Report/Sales.Page"), fs);
    ADD_FAILURE() << "no error";
  } catch (const rom::ValueError& error) {
    EXPECT_EQ(error.message(), "Path must be a visual target: Sales.Report/Sales.Page");
  }
  std::string parse_message;
  try {
    ReportPath::parse("Overview.Page/x.Visual");
  } catch (const rom::ValueError& error) {
    parse_message = error.message();
  }
  ASSERT_FALSE(parse_message.empty());
  EXPECT_EQ(single_failure("Overview.Page/x.Visual"), "parse | - | " + parse_message + " | -");
  EXPECT_EQ(single_failure("Sales.Report/Sales.Page/*", "a=1,b"),
            "parse | - | Invalid --where clause: 'b' (expected field=value) | -");
}

TEST_F(VisualResolveTest, GlobThatMatchesNothing) {
  REQUIRE_WORKSHOPS();
  write_text(page_dir("ReportSection6687c48ea8a9b7740002") / "page.json", "{");
  const auto result = resolve_visual_targets("Sales.Report/Nowhere*.Page/*", work(), PbixAccessMode::READ, "bad");
  EXPECT_TRUE(result.is_glob);
  EXPECT_TRUE(result.targets.empty());
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(paths_error("Sales.Report/Nowhere*.Page/*", work()), "No visuals match pattern: Sales.Report/Nowhere*.Page/*");
}

TEST_F(VisualResolveTest, SkippedReportItemIsAnExpandFailure) {
  REQUIRE_WORKSHOPS();
  const auto broken = page_dir("ReportSection6687c48ea8a9b7740002");
  write_text(broken / "page.json", "{");
  const auto result = resolve_visual_targets("Sales.Report/*", work());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].stage, "expand");
  EXPECT_EQ(result.failures[0].visual_name(), broken.filename().string());
  EXPECT_EQ(result.targets.size(), 41u);
  auto sequence = resolve_visual_paths("Sales.Report/*", work());
  int count = 0;
  while (sequence.next()) ++count;
  EXPECT_EQ(count, 41);
}

TEST_F(VisualResolveTest, ResolutionStageFailures) {
  REQUIRE_WORKSHOPS();
  const auto report_failure = single_failure("Nope.Report/Sales.Page/x.Visual");
  EXPECT_TRUE(report_failure.starts_with("report | Nope.Report/Sales.Page/x.Visual | ")) << report_failure;
  EXPECT_EQ(single_failure("Sales.Report/Nope.Page/x.Visual"),
            "page | Sales.Report/Nope.Page/x.Visual | Page 'Nope' not found. Available: 'Dynamic Measure', 'KPI', "
            "'Sales', 'Sales Detail', 'Sales Geo' | -");
  const auto visual_failure = single_failure("Sales.Report/KPI.Page/nope.Visual");
  EXPECT_TRUE(visual_failure.starts_with("visual | Sales.Report/KPI.Page/nope.Visual | Visual 'nope' not found"))
      << visual_failure;

  const fs::path outside = tmp_.path() / "loose" / "v1";
  fs::create_directories(outside);
  write_text(outside / "visual.json", "{}");
  EXPECT_EQ(single_failure(outside.string()), "report | " + outside.string() +
                                                  " | Could not find report root for path: " + outside.string() +
                                                  " | -");
  EXPECT_EQ(paths_error(outside.string(), work()), "Could not find report root for path: " + outside.string());
}

TEST_F(VisualResolveTest, LoadFailuresCarryTheFolder) {
  REQUIRE_WORKSHOPS();
  write_text(visual_dir() / "visual.json", "{ broken");
  const std::string spec = std::string("Sales.Report/Sales.Page/") + kCard + ".Visual";
  const auto failure = single_failure(spec);
  EXPECT_TRUE(failure.starts_with("load | " + spec + " | ")) << failure;
  EXPECT_TRUE(failure.ends_with(" | " + visual_dir().string())) << failure;
  auto sequence = resolve_visual_paths(spec, work());
  EXPECT_EQ(fs::weakly_canonical(*sequence.next()), fs::weakly_canonical(visual_dir()));
  EXPECT_FALSE(sequence.next().has_value());
}

TEST_F(VisualResolveTest, UnreadablePageFailsEveryTargetOnIt) {
  REQUIRE_WORKSHOPS();
  write_text(page_dir() / "page.json", "{ broken");
  const auto first = visual_dir();
  const auto second = page_dir() / "visuals" / "223d9300700274da67c8";
  const auto a = resolve_visual_targets(first.string(), work());
  ASSERT_EQ(a.failures.size(), 1u);
  EXPECT_EQ(a.failures[0].stage, "page");
  EXPECT_EQ(a.failures[0].resolved_path, first);
  EXPECT_EQ(a.failures[0].visual_name(), kCard);
  EXPECT_EQ(resolve_visual_targets(second.string(), work()).failures.at(0).stage, "page");
}

TEST_F(VisualResolveTest, ResolveVisualTargetNamesThePath) {
  REQUIRE_WORKSHOPS();
  rom::ReportFilesystem fs(work());
  const auto found = resolve_visual_target(ReportPath::parse(std::string("Sales.Report/Sales.Page/") + kCard + ".Visual"), fs);
  EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(visual_dir()));
  try {
    resolve_visual_target(ReportPath::parse("Sales.Report/KPI.Page/nope.Visual"), fs);
    ADD_FAILURE() << "no error";
  } catch (const rom::ValueError& error) {
    EXPECT_TRUE(std::string(error.message()).starts_with("Unable to resolve visual target 'Sales.Report/KPI.Page/nope.Visual': Visual 'nope' not found"))
        << error.message();
    EXPECT_TRUE(error.cause() != nullptr);
  }
}

}  // namespace
}  // namespace ravok::core
