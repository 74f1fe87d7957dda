#include "ravok_object_model/core/files/legacy_converter.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/errors.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace fs = std::filesystem;

std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(LegacyFormatErrorTest, NamedMessageSpellsTheConvertCommand) {
  LegacyFormatError error("Sales");
  EXPECT_EQ(error.report_name, "Sales");
  EXPECT_EQ(std::string(error.what()),
            "'Sales' uses the legacy report format. The legacy format is deprecated as of June 2026; PBIR is the only\n"
            "report format Microsoft supports going forward, and the only one this tool reads.\n"
            "\n"
            "Convert it to PBIR with one command:\n"
            "  ravok convert \"Sales.Report\" --format pbir --name \"Sales-PBIR\"\n"
            "  (or add --force instead of --name to upgrade it in place)\n"
            "\n"
            "(Or in Power BI Desktop: File > Options > Preview features > enable 'Store reports\n"
            "using enhanced metadata format (PBIR)', then save.)\n"
            "\n"
            "Learn more: https://learn.microsoft.com/en-us/power-bi/developer/projects/projects-report");
}

TEST(LegacyFormatErrorTest, EmptyOrAbsentNameUsesThePlaceholder) {
  for (const std::optional<std::string>& name : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    LegacyFormatError error(name);
    EXPECT_EQ(error.report_name, name);
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("This report uses the legacy report format. The legacy"));
    EXPECT_NE(message.find("ravok convert \"<Report>.Report\" --format pbir --name \"<Report>-PBIR\""),
              std::string::npos);
  }
}

TEST(LegacyFormatErrorTest, IsNeitherAValueErrorNorARavokError) {
  LegacyFormatError format;
  LegacyPbixError pbix;
  EXPECT_EQ(dynamic_cast<ValueError*>(static_cast<Exception*>(&format)), nullptr);
  EXPECT_EQ(dynamic_cast<ravok_object_model::RavokError*>(static_cast<Exception*>(&format)), nullptr);
  EXPECT_EQ(dynamic_cast<ValueError*>(static_cast<Exception*>(&pbix)), nullptr);
  EXPECT_EQ(dynamic_cast<ravok_object_model::RavokError*>(static_cast<Exception*>(&pbix)), nullptr);
}

TEST(LegacyPbixErrorTest, Messages) {
  EXPECT_EQ(std::string(LegacyPbixError("Sales").what()),
            "'Sales.pbix' is not based on PBIR metadata. ravok can only inspect PBIX files that contain PBIR report JSON.\n"
            "\n"
            "To use this report with ravok:\n"
            "  1. Open the .pbix file in Power BI Desktop\n"
            "  2. File > Save As > select 'Power BI Project (.pbip)'\n"
            "  3. Use the generated .Report folder or .pbip project with ravok\n"
            "\n"
            "Learn more: https://learn.microsoft.com/en-us/power-bi/create-reports/desktop-power-bi-projects");
  EXPECT_TRUE(std::string(LegacyPbixError().what()).starts_with("This PBIX is not based on PBIR metadata. ravok"));
  EXPECT_EQ(LegacyPbixError("Sales").report_name, "Sales");
}

TEST(ThickPbixErrorTest, MessagesAndBase) {
  const std::string body =
      "\n"
      "\n"
      "Thick PBIX files contain a binary ABF semantic model that cannot be\n"
      "programmatically converted. To convert:\n"
      "  1. Open the .pbix file in Power BI Desktop\n"
      "  2. File > Save As > select 'Power BI Project (.pbip)'\n"
      "  3. This creates both .Report and .SemanticModel folders\n"
      "\n"
      "Tip: Use 'ravok open' to open the PBIX file directly.";
  ThickPbixError named("Sales");
  EXPECT_EQ(named.report_name, "Sales");
  EXPECT_EQ(std::string(named.what()), "'Sales' is a thick PBIX (contains embedded data model)." + body);
  for (const std::optional<std::string>& name : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ThickPbixError unnamed(name);
    EXPECT_EQ(unnamed.report_name, name);
    EXPECT_EQ(std::string(unnamed.what()), "This is a thick PBIX file (contains embedded data model)." + body);
  }
  EXPECT_EQ(dynamic_cast<ravok_object_model::RavokError*>(static_cast<Exception*>(&named)), nullptr);
}

TEST(WholePbixConversionTest, AlwaysRefusedWithTheMissingComponentAsCause) {
  TempDir tmp;
  const auto expect_refused = [&](const std::function<void()>& call, const std::string& message) {
    try {
      call();
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_TRUE(e.cause());
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  };
  expect_refused([&] { convert_legacy_pbix_to_pbir(tmp / "in.pbix", tmp / "out", "Sales"); },
                 "Legacy PBIX conversion requires the optional legacy converter modules (`pbix_legacy_to_pbir`). "
                 "They are not bundled with `ravok-object-model`.");
  expect_refused([&] { convert_pbir_to_legacy_pbix(tmp / "in.Report", tmp / "out.pbix"); },
                 "PBIR -> legacy PBIX conversion requires the optional legacy converter modules "
                 "(`pbir_to_pbix_legacy`). They are not bundled with `ravok-object-model`.");
}

TEST(DetectThickPbixTest, DataModelEntryAndExtension) {
  TempDir tmp;
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> entries;
    bool thick;
  };
  const std::vector<Case> cases = {
      {"Model.pbix", {{"DataModel", "abf"}}, true},
      {"Model.PBIX", {{"/DataModel", "abf"}}, true},
      {"Model.zip", {{"DataModel", "abf"}}, false},
      {"Thin.pbix", {{"DataModel/", ""}, {"DataModel/part", "x"}}, false},
      {"Thin2.pbix", {{"Report/Layout", utf16("{}")}}, false},
  };
  for (const Case& c : cases) {
    ravok_test::write_raw_zip(tmp / c.file, c.entries);
    EXPECT_EQ(detect_thick_pbix(tmp / c.file), c.thick) << c.file;
  }
  EXPECT_FALSE(detect_thick_pbix(tmp / "missing.pbix"));
  write_file(tmp / "broken.pbix", "not a zip archive");
  EXPECT_FALSE(detect_thick_pbix(tmp / "broken.pbix"));
}

TEST(DetectLegacyJsonTest, ConfigMustBeAJsonString) {
  TempDir tmp;
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"sections": [], "config": "{}"})", true},
      {R"({"sections": [], "config": "{\"x\": NaN}"})", true},
      {R"({"sections": [], "config": {}})", false},
      {R"({"sections": [], "config": ""})", false},
      {R"({"sections": [], "config": "{oops"})", false},
      {R"({"config": "{}"})", false},
      {R"(["sections", "config"])", false},
      {"{broken", false},
  };
  for (const auto& [text, legacy] : cases) {
    write_file(tmp / "report.json", text);
    EXPECT_EQ(detect_legacy_json(tmp / "report.json"), legacy) << text;
  }
  EXPECT_FALSE(detect_legacy_json(tmp / "missing.json"));
}

class DetectLegacyPbixTest : public ::testing::Test {
protected:
  fs::path pbix() const { return tmp_ / "Sales.pbix"; }
  TempDir tmp_;
};

TEST_F(DetectLegacyPbixTest, LayoutEntries) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool legacy;
  };
  const std::vector<Case> cases = {
      {"utf-16 layout", {{"Report/Layout", utf16("{\"sections\":[]}")}}, true},
      {"leading slash", {{"/Report/Layout", utf16("{}")}}, true},
      {"empty layout", {{"Report/Layout", ""}}, true},
      {"lower-case name", {{"report/layout", utf16("{}")}}, false},
      {"odd byte count", {{"Report/Layout", std::string("abc")}}, false},
      {"lone low surrogate", {{"Report/Layout", std::string("\x00\xDC", 2)}}, false},
      {"high surrogate at end", {{"Report/Layout", std::string("\x00\xD8", 2)}}, false},
      {"valid pair", {{"Report/Layout", std::string("\x3D\xD8\x00\xDE", 4)}}, true},
      {"invalid then valid duplicate", {{"Report/Layout", "abc"}, {"Report/Layout", utf16("{}")}}, true},
      {"pbir package", {{"Report/definition/report.json", "{}"}}, false},
  };
  for (const Case& c : cases) {
    ravok_test::write_raw_zip(pbix(), c.entries);
    EXPECT_EQ(detect_legacy_pbix(pbix()), c.legacy) << c.what;
  }
}

TEST_F(DetectLegacyPbixTest, NeverRaises) {
  EXPECT_FALSE(detect_legacy_pbix(tmp_ / "missing.pbix"));
  write_file(pbix(), "not a zip archive");
  EXPECT_FALSE(detect_legacy_pbix(pbix()));
  EXPECT_FALSE(detect_legacy_pbix(tmp_.path()));
}

class DetectLegacyDirTest : public ::testing::Test {
protected:
  fs::path dir() const { return tmp_ / "Sales.Report"; }
  TempDir tmp_;
};

TEST_F(DetectLegacyDirTest, Layouts) {
  EXPECT_FALSE(detect_legacy_report_dir(std::nullopt));
  EXPECT_FALSE(detect_legacy_report_dir(dir()));

  ravok_test::write_legacy_report(dir());
  EXPECT_TRUE(detect_legacy_report_dir(dir()));

  fs::create_directories(dir() / "pages");
  EXPECT_FALSE(detect_legacy_report_dir(dir())) << "a top-level pages folder makes it PBIR";
  fs::remove_all(dir() / "pages");

  // With a definition folder lacking pages and report.json, the top-level
  // report.json decides.
  fs::create_directories(dir() / "definition");
  EXPECT_TRUE(detect_legacy_report_dir(dir()));

  write_file(dir() / "definition" / "report.json", R"({"sections": []})");
  fs::create_directories(dir() / "definition" / "pages");
  EXPECT_FALSE(detect_legacy_report_dir(dir())) << "definition/pages wins over sections";
}

TEST_F(DetectLegacyDirTest, SectionsTestFollowsTheValueKind) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"sections": 1})", true},     {R"(["a", "sections"])", true}, {R"("has sections inside")", true},
      {R"({"pages": []})", false},      {"12", false},                  {"null", false},
      {"{not json", false},             {R"({"sections": NaN})", false}, {std::string("{\"sections\": \"\xff\"}"), false},
  };
  for (const auto& [text, legacy] : cases) {
    write_file(dir() / "report.json", text);
    EXPECT_EQ(detect_legacy_report_dir(dir()), legacy) << text;
  }
}

TEST_F(DetectLegacyDirTest, CheckPbirFormat) {
  ravok_test::write_report(dir(), ravok_test::sample_report_spec());
  EXPECT_NO_THROW(check_pbir_format(dir(), "Sales"));

  const fs::path legacy = tmp_ / "Old Budget.Report";
  ravok_test::write_legacy_report(legacy);
  try {
    check_pbir_format(legacy, "Budget");
    FAIL() << "no error";
  } catch (const LegacyFormatError& e) {
    EXPECT_EQ(e.report_name, "Budget");
  }
  for (const std::optional<std::string>& name : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    try {
      check_pbir_format(legacy, name);
      FAIL() << "no error";
    } catch (const LegacyFormatError& e) {
      EXPECT_EQ(e.report_name, "Old Budget");
    }
  }
}

}  // namespace
