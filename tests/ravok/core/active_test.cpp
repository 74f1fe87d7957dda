#include "ravok/core/active.hpp"

#include <CLI/Error.hpp>
#include <gtest/gtest.h>

#include "cli_settings_fixture.hpp"
#include "ravok/core/cli_config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_test::read_file;
using ravok_test::write_file;

class ActiveTest : public ravok_test::CliSettingsTest {
protected:
  void activate_profile(ConnectionProfile profile) {
    save_profile("p", profile);
    set_active_profile("p");
  }
  void write_context(const std::string& text) { write_file(work() / ".ravok" / "active", text); }
};

// ---- reading and writing the context ---------------------------------------

TEST_F(ActiveTest, ContextFileIsTrimmed) {
  for (std::string text : {"Sales.Report\n", "  Sales.Report \t", "\r\nSales.Report\r\n"}) {
    write_context(text);
    EXPECT_EQ(get_active_context(), "Sales.Report");
  }
}

TEST_F(ActiveTest, FileBeatsProfileAndProfileBeatsNothing) {
  EXPECT_FALSE(get_active_context());
  activate_profile({.report_path = "Profile.Report"});
  EXPECT_EQ(get_active_context(), "Profile.Report");
  write_context("   \n");
  EXPECT_EQ(get_active_context(), "Profile.Report");
  write_context("File.Report");
  EXPECT_EQ(get_active_context(), "File.Report");
}

TEST_F(ActiveTest, ProfileWithoutUsableReportPathGivesNothing) {
  activate_profile({.report_path = "", .workspace_name = "W"});
  EXPECT_FALSE(get_active_context());
}

TEST_F(ActiveTest, SetWritesExactlyTheTextAndCreatesTheFolder) {
  ASSERT_FALSE(fs::exists(work() / ".ravok"));
  set_active_context("Ré.Report/P.Page");
  EXPECT_EQ(read_file(work() / ".ravok" / "active"), "Ré.Report/P.Page");
  set_active_context(" x ");
  EXPECT_EQ(read_file(work() / ".ravok" / "active"), " x ");
}

TEST_F(ActiveTest, ClearReportsWhetherThereWasAFileAndKeepsTheFolder) {
  set_active_context("A.Report");
  EXPECT_TRUE(clear_active_context());
  EXPECT_FALSE(clear_active_context());
  EXPECT_TRUE(fs::is_directory(work() / ".ravok"));
}

TEST_F(ActiveTest, FileErrorsPassThrough) {
  write_file(work() / ".ravok", "a file in the way");
  EXPECT_THROW(set_active_context("A.Report"), rom::OSError);
  fs::remove(work() / ".ravok");
  write_context("\xff\xfe");
  EXPECT_THROW(get_active_context(), rom::UnicodeDecodeError);
}

TEST_F(ActiveTest, BaseDirMustBeAbsoluteAndExist) {
  EXPECT_FALSE(get_active_base_dir());
  fs::create_directories(work() / "rel");
  activate_profile({.report_path = "A.Report", .base_dir = "rel"});
  EXPECT_FALSE(get_active_base_dir());
  activate_profile({.report_path = "A.Report", .base_dir = (tmp_ / "gone").string()});
  EXPECT_FALSE(get_active_base_dir());
  activate_profile({.report_path = "A.Report", .base_dir = work().string()});
  EXPECT_EQ(get_active_base_dir(), work());
  write_context("Other.Report");  // the file plays no part here
  EXPECT_EQ(get_active_base_dir(), work());
}

// ---- path rules --------------------------------------------------------------

TEST_F(ActiveTest, ReportReferences) {
  for (std::string yes : {"Sales.Report", "Report.Report/Page.Page", "Report.Report.settings",
                          "Workspace.Workspace/Report.Report", "Sales.pbix", "x.pbip", "A.Folder/b", "x.Report\n"}) {
    EXPECT_TRUE(_has_report_reference(yes)) << yes;
  }
  for (std::string no : {"Sales.Reports", "Sales.ReportX", "sales.report", "/Sales.Report", ".Report",
                         "Page.Page/Visual.Visual", "a/b.Report", ""}) {
    EXPECT_FALSE(_has_report_reference(no)) << no;
  }
}

TEST_F(ActiveTest, PropertyReferences) {
  for (std::string yes : {"settings", "display_name", "title"}) EXPECT_TRUE(_looks_like_property_reference(yes)) << yes;
  for (std::string no : {"Page.Page", "Page.Page.display_name", "*.Visual", "Sales.pbix", "a/b", "x?", "V-Visual"}) {
    EXPECT_FALSE(_looks_like_property_reference(no)) << no;
  }
}

TEST_F(ActiveTest, ContextRelativePaths) {
  EXPECT_TRUE(is_context_relative_path(std::nullopt));
  for (std::string yes : {"", ".", "Page.Page", "Page.Page/Visual.Visual", "*.Visual", "a/b"}) {
    EXPECT_TRUE(is_context_relative_path(yes)) << yes;
  }
  EXPECT_FALSE(is_context_relative_path("settings"));
  EXPECT_TRUE(is_context_relative_path("settings", true));
  EXPECT_FALSE(is_context_relative_path("Report.Report/Page.Page"));
  EXPECT_FALSE(is_context_relative_path("Report.Report/Page.Page", true));
  EXPECT_FALSE(is_context_relative_path("/abs/Page.Page", true));
}

TEST_F(ActiveTest, ResolveWithAReportContext) {
  write_context("Report.Report");
  struct Case {
    std::optional<std::string> path;
    bool property;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, "Report.Report"},
      {"", true, "Report.Report"},
      {".", false, "Report.Report"},
      {".", true, "Report.Report"},
      {"Page.Page", false, "Report.Report/Page.Page"},
      {"Page.Page", true, "Report.Report/Page.Page"},
      {"Page.Page/Visual.Visual", true, "Report.Report/Page.Page/Visual.Visual"},
      {"settings", true, "Report.Report.settings"},
      {"settings", false, "Report.Report/settings"},
      {"Page.Page.display_name", true, "Report.Report/Page.Page.display_name"},
      {"*.Page", true, "Report.Report/*.Page"},
      {"Sales.Report/Overview.Page", false, "Sales.Report/Overview.Page"},
      {"Sales.Report/Overview.Page", true, "Sales.Report/Overview.Page"},
      {"/abs/folder", true, "/abs/folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_with_context(c.path, c.property), c.expected) << c.path.value_or("<none>") << c.property;
  }
}

TEST_F(ActiveTest, ResolveJoinsTheSameWayOntoAVisualContext) {
  write_context("Report.Report/Page.Page/Visual.Visual");
  EXPECT_EQ(resolve_with_context("title", true), "Report.Report/Page.Page/Visual.Visual.title");
  EXPECT_EQ(resolve_with_context("title", false), "Report.Report/Page.Page/Visual.Visual/title");
  EXPECT_EQ(resolve_with_context(".", false), "Report.Report/Page.Page/Visual.Visual");
}

TEST_F(ActiveTest, ResolveWithoutContext) {
  EXPECT_EQ(resolve_with_context(std::nullopt), "");
  EXPECT_EQ(resolve_with_context(""), "");
  EXPECT_EQ(resolve_with_context("."), ".");
  EXPECT_EQ(resolve_with_context("Page.Page", true), "Page.Page");
}

TEST_F(ActiveTest, OptionalAndRequiredTargets) {
  const std::string message = "'.' requires an active report context; run 'ravok connect' first";
  EXPECT_FALSE(resolve_optional_with_context(std::nullopt));
  EXPECT_FALSE(resolve_optional_with_context(""));
  EXPECT_EQ(resolve_optional_with_context("Page.Page"), "Page.Page");
  try {
    resolve_optional_with_context(".");
    FAIL() << "no error";
  } catch (const CLI::ValidationError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
  try {
    resolve_required_with_context(".");
    FAIL() << "no error";
  } catch (const CLI::ValidationError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
  EXPECT_EQ(resolve_required_with_context(""), "");

  write_context("R.Report");
  EXPECT_EQ(resolve_optional_with_context(""), "R.Report");
  EXPECT_EQ(resolve_optional_with_context("."), "R.Report");
  EXPECT_EQ(resolve_required_with_context("."), "R.Report");
  EXPECT_EQ(resolve_required_with_context("settings", true), "R.Report.settings");
}

TEST_F(ActiveTest, ContextDisplay) {
  EXPECT_FALSE(get_context_display());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Report.Report", "Active report: Report.Report"},
      {"Report.Report/Page.Page", "Active page: Report.Report/Page.Page"},
      {"Report.Report/Page.Page/Visual.Visual", "Active visual: Report.Report/Page.Page/Visual.Visual"},
      {"Report.Report/P-Page/abc-Visual", "Active visual: Report.Report/P-Page/abc-Visual"},
  };
  for (const auto& [context, display] : cases) {
    write_context(context);
    EXPECT_EQ(get_context_display(), display);
  }
}

TEST_F(ActiveTest, ConfigurationErrorsPassThrough) {
  write_config("{\"profiles\": 3}");
  EXPECT_THROW(get_active_context(), CliConfigError);
  EXPECT_THROW(get_active_base_dir(), CliConfigError);
}

}  // namespace
}  // namespace ravok::core
