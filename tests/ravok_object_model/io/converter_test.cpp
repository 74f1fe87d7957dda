#include "ravok_object_model/io/converter.hpp"

#include <gtest/gtest.h>

#include "pbir_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/io/pbip_writer.hpp"
#include "ravok_object_model/io/pbix_writer.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using io_fixture::files_below;
using io_fixture::report_content;
using ravok_object_model::Json;
using ravok_object_model::io::ConversionResult;
using ravok_object_model::io::PbixMemberNotFoundError;
using ravok_object_model::io::ReportConverter;
using ravok_object_model::io::SourcePbixMarker;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace core = ravok_object_model::core;
namespace io = ravok_object_model::io;
namespace fs = std::filesystem;

using Tree = std::vector<std::pair<std::string, std::string>>;

// Names in `dir` that only a conversion in progress leaves.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  if (!fs::exists(dir)) return found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".ravok-convert-") != std::string::npos || name.find(".tmp.") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

std::vector<std::string> entry_names(const fs::path& pbix) {
  std::vector<std::string> names;
  for (const auto& entry : ravok_test::read_zip(pbix)) names.push_back(entry.name);
  return names;
}

Tree packaged_report(const fs::path& pbix) {
  Tree files;
  for (const auto& entry : ravok_test::read_zip(pbix))
    if (entry.name.starts_with("Report/")) files.emplace_back(entry.name.substr(7), entry.data);
  std::sort(files.begin(), files.end());
  return files;
}

// Makes the conversion fail when it reaches `stage`; restores the hook after.
class FailAt {
public:
  explicit FailAt(std::string stage) {
    previous_ = ReportConverter::_set_stage_hook([stage](std::string_view reached) {
      if (reached == stage) throw core::RuntimeError("injected failure at " + stage);
    });
  }
  ~FailAt() { ReportConverter::_set_stage_hook(previous_); }

private:
  ReportConverter::StageHook previous_;
};

class ConverterTest : public ::testing::Test {
protected:
  fs::path src() const { return tmp_ / "src" / "Sales.Report"; }
  fs::path src_model() const { return tmp_ / "src" / "Sales.SemanticModel"; }

  void write_source_with_model() {
    io_fixture::write_report(src(), io_fixture::definition_by_path("Sales.SemanticModel"));
    write_file(src_model() / "definition.pbism", R"({"version": "4.0"})");
    write_file(src_model() / "definition" / "model.tmdl", "model Model\n\tculture: en-US\n");
  }

  TempDir tmp_;
};

TEST_F(ConverterTest, UnknownFormatTouchesNothing) {
  io_fixture::write_report(src());
  try {
    ReportConverter::convert(src(), tmp_ / "out" / "Sales.Report", "ZIP");
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(), "Invalid format 'zip'. Must be pbir, pbip, or pbix");
  }
  EXPECT_FALSE(fs::exists(tmp_ / "out"));
}

TEST_F(ConverterTest, FolderToProjectToFolderKeepsEveryFile) {
  write_source_with_model();
  const Tree source = files_below(src());
  const Tree model = files_below(src_model());
  const fs::path project = tmp_ / "proj" / "Sales.Report";

  EXPECT_EQ(ReportConverter::convert(src(), project, "pbip"),
            (ConversionResult{.success = true, .source_format = "pbir", .target_format = "pbip", .target_path = project}));
  EXPECT_EQ(files_below(project), source);
  EXPECT_EQ(files_below(tmp_ / "proj" / "Sales.SemanticModel"), model);
  EXPECT_EQ(core::read_json_file(tmp_ / "proj" / "Sales.pbip"),
            io::PbipWriter::create_content("Sales.Report", std::string("Sales.SemanticModel")));
  EXPECT_EQ(fs::last_write_time(project / "definition" / "report.json"),
            fs::last_write_time(src() / "definition" / "report.json"));
  EXPECT_TRUE(leftovers(tmp_ / "proj").empty());

  const fs::path back = tmp_ / "back" / "Sales.Report";
  ReportConverter::convert(project, back, "pbir", {.source_format = "pbip"});
  EXPECT_EQ(files_below(back), source);
  EXPECT_EQ(files_below(tmp_ / "back" / "Sales.SemanticModel"), model);
  EXPECT_FALSE(fs::exists(tmp_ / "back" / "Sales.pbip"));
  EXPECT_EQ(files_below(src()), source);
  EXPECT_TRUE(leftovers(tmp_ / "back").empty());
}

TEST_F(ConverterTest, FolderToPackageToFolderKeepsEveryDefinitionFileAndImage) {
  io_fixture::write_report(src());
  const fs::path pbix = tmp_ / "out" / "Sales.pbix";
  EXPECT_EQ(ReportConverter::convert(src(), pbix, "PBIX").target_format, "pbix");
  EXPECT_EQ(packaged_report(pbix), report_content(src()));
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());

  const fs::path extracted = core::extract_pbix_to_cache(tmp_ / "cache", pbix);
  const fs::path back = tmp_ / "back" / "Sales.Report";
  ReportConverter::convert(extracted, back, "pbir", {.source_format = "pbix", .pbix_source_path = pbix});
  EXPECT_EQ(report_content(back), report_content(src()));
  // The connection written back from the package is the one the folder had.
  EXPECT_EQ(read_file(back / "definition.pbir"), read_file(src() / "definition.pbir"));
  EXPECT_EQ(ReportConverter::_source_pbix_marker(back),
            (SourcePbixMarker{.source_pbix = core::resolve_path(pbix), .report_prefix = "Report"}));
}

TEST_F(ConverterTest, FolderFromAPackageIsRebuiltOnThatPackage) {
  io_fixture::write_report(src());
  const fs::path original = tmp_ / "Sales.pbix";
  ravok_test::write_zip(original, {{"Version", "1.28", true}, {"DiagramLayout", "layout"}, {"Report/definition/report.json", "{}"},
                                   {"Connections", "{}"}});
  io::ReportConverter::_write_source_pbix_marker(src(), {.source_pbix = original, .report_prefix = "Report"});

  std::vector<std::string> stages;
  const auto previous = ReportConverter::_set_stage_hook([&](std::string_view s) { stages.emplace_back(s); });
  const fs::path other = tmp_ / "copies" / "Other.pbix";
  ReportConverter::convert(src(), other, "pbix");
  const std::vector<std::string> names = entry_names(other);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"Version", "DiagramLayout", "Report/definition/report.json"}));
  EXPECT_EQ(packaged_report(other), report_content(src()));
  EXPECT_EQ(stages, (std::vector<std::string>{"package_built"}));

  // Onto the package it came from: rewritten in place, no staging file.
  stages.clear();
  ReportConverter::convert(src(), original, "pbix");
  EXPECT_TRUE(stages.empty());
  EXPECT_EQ(packaged_report(original), report_content(src()));
  ReportConverter::_set_stage_hook(previous);

  // A marker whose package is gone gives a new package.
  fs::remove(original);
  ReportConverter::convert(src(), tmp_ / "new.pbix", "pbix");
  EXPECT_EQ(entry_names(tmp_ / "new.pbix")[0], "Version");
  EXPECT_EQ(entry_names(tmp_ / "new.pbix")[5], "SecurityBindings");
}

TEST_F(ConverterTest, FailedFolderConversionPutsEverythingBack) {
  write_source_with_model();
  const fs::path out = tmp_ / "out";
  for (const char* stage : {"stage_copied", "staged", "report_swapped", "model_swapped"}) {
    SCOPED_TRACE(stage);
    for (bool existing : {true, false}) {
      fs::remove_all(out);
      if (existing) {
        write_file(out / "Sales.Report" / "definition" / "report.json", "{\"old\": true}");
        write_file(out / "Sales.SemanticModel" / "old.tmdl", "old model");
      }
      const Tree target_before = existing ? files_below(out / "Sales.Report") : Tree{};
      const Tree model_before = existing ? files_below(out / "Sales.SemanticModel") : Tree{};
      const Tree source_before = files_below(src());
      {
        FailAt fail(stage);
        EXPECT_THROW(ReportConverter::convert(src(), out / "Sales.Report", "pbip", {.overwrite_existing_model = true}),
                     core::RuntimeError);
      }
      EXPECT_EQ(fs::exists(out / "Sales.Report"), existing);
      EXPECT_EQ(fs::exists(out / "Sales.SemanticModel"), existing);
      if (existing) {
        EXPECT_EQ(files_below(out / "Sales.Report"), target_before);
        EXPECT_EQ(files_below(out / "Sales.SemanticModel"), model_before);
      }
      EXPECT_FALSE(fs::exists(out / "Sales.pbip"));
      EXPECT_EQ(files_below(src()), source_before);
      EXPECT_TRUE(leftovers(out).empty());
    }
  }
}

TEST_F(ConverterTest, FailedPackageConversionLeavesTheTarget) {
  io_fixture::write_report(src());
  const fs::path pbix = tmp_ / "out" / "Sales.pbix";
  write_file(pbix, "the old package");
  {
    FailAt fail("package_built");
    EXPECT_THROW(ReportConverter::convert(src(), pbix, "pbix"), core::RuntimeError);
  }
  EXPECT_EQ(read_file(pbix), "the old package");
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());

  io_fixture::put(src() / "definition.pbir", io_fixture::definition_by_path("Sales.SemanticModel"));
  EXPECT_THROW(ReportConverter::convert(src(), pbix, "pbix"), io::PbixModelEmbeddingError);
  EXPECT_EQ(read_file(pbix), "the old package");
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());
}

TEST_F(ConverterTest, ThickPackageIsNotTurnedIntoAFolder) {
  io_fixture::write_report(src());
  const fs::path thick = tmp_ / "Thick.pbix";
  ravok_test::write_raw_zip(thick, {{"Version", "1"}, {"/DataModel", "abf"}});
  const fs::path target = tmp_ / "out" / "Thick.Report";
  EXPECT_EQ(ReportConverter::convert(src(), target, "pbir", {.source_format = "pbix", .pbix_source_path = thick}),
            (ConversionResult{.success = false, .source_format = "pbix", .target_format = "pbir",
                              .target_path = target, .is_thick_pbix = true}));
  EXPECT_FALSE(fs::exists(tmp_ / "out"));

  EXPECT_TRUE(ReportConverter::convert(src(), target, "pbir", {.source_format = "pbix"}).success);
  EXPECT_TRUE(ReportConverter::convert(src(), tmp_ / "out" / "Thick.pbix", "pbix",
                                       {.source_format = "pbix", .pbix_source_path = thick})
                  .success);
}

TEST_F(ConverterTest, ModelFolderBesideTheTargetNeedsForce) {
  write_source_with_model();
  write_file(tmp_ / "out" / "Sales.SemanticModel" / "old.tmdl", "old");
  try {
    ReportConverter::convert(src(), tmp_ / "out" / "Sales.Report", "pbir");
    FAIL() << "no error";
  } catch (const core::FileExistsError& e) {
    EXPECT_EQ(e.message(), "Target semantic model already exists: " + (tmp_ / "out" / "Sales.SemanticModel").string() +
                               ". Use --force to overwrite it.");
  }
  EXPECT_FALSE(fs::exists(tmp_ / "out" / "Sales.Report"));
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());

  ReportConverter::convert(src(), tmp_ / "out" / "Sales.Report", "pbir", {.overwrite_existing_model = true});
  EXPECT_EQ(files_below(tmp_ / "out" / "Sales.SemanticModel"), files_below(src_model()));
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());
}

TEST_F(ConverterTest, ReportBesideItsModelSharesIt) {
  write_source_with_model();
  const fs::path copy = tmp_ / "src" / "Copy.Report";
  ReportConverter::convert(src(), copy, "pbip");
  EXPECT_EQ(core::read_json_file(copy / "definition.pbir")["datasetReference"],
            Json::parse(R"({"byPath": {"path": "../Sales.SemanticModel"}})"));
  EXPECT_EQ(core::read_json_file(tmp_ / "src" / "Copy.pbip"),
            io::PbipWriter::create_content("Copy.Report", std::string("Sales.SemanticModel")));
  EXPECT_TRUE(leftovers(tmp_ / "src").empty());
}

TEST_F(ConverterTest, LeftoversOfAnInterruptedRun) {
  io_fixture::write_report(src());
  const fs::path out = tmp_ / "out";
  write_file(out / "Sales.Report.ravok-convert-stage" / "half.json", "{}");
  write_file(out / "Sales.Report" / "definition" / "report.json", "{}");
  write_file(out / "Sales.Report.ravok-convert-backup" / "stale.json", "{}");
  ReportConverter::convert(src(), out / "Sales.Report", "pbir");
  EXPECT_EQ(files_below(out / "Sales.Report"), files_below(src()));
  EXPECT_TRUE(leftovers(out).empty());

  // A backup without its report is the only copy of that report: it comes
  // back before anything else happens.
  fs::rename(out / "Sales.Report", out / "Sales.Report.ravok-convert-backup");
  const Tree previous = files_below(out / "Sales.Report.ravok-convert-backup");
  {
    FailAt fail("staged");
    EXPECT_THROW(ReportConverter::convert(src(), out / "Sales.Report", "pbir"), core::RuntimeError);
  }
  EXPECT_EQ(files_below(out / "Sales.Report"), previous);
  EXPECT_TRUE(leftovers(out).empty());
}

TEST_F(ConverterTest, ProjectFileFollowsTheTargetFormat) {
  io_fixture::write_report(src());
  const fs::path out = tmp_ / "out";
  write_file(out / "Sales.pbip", "stale");
  ReportConverter::convert(src(), out / "Sales.Report", "pbir");
  EXPECT_FALSE(fs::exists(out / "Sales.pbip"));

  ReportConverter::convert(src(), out / "Sales.Report.Copy.Report", "pbip");
  EXPECT_EQ(core::read_json_file(out / "Sales.Copy.pbip"), io::PbipWriter::create_content("Sales.Report.Copy.Report"));

  // Onto itself: a fresh copy takes the folder's place.
  const Tree before = files_below(src());
  ReportConverter::convert(src(), src(), "pbir");
  EXPECT_EQ(files_below(src()), before);
}

TEST_F(ConverterTest, FoldersInsideOneAnotherAreRefused) {
  io_fixture::write_report(src());
  const Tree before = files_below(src());
  EXPECT_THROW(ReportConverter::convert(src(), src() / "Inner.Report", "pbir"), core::ValueError);
  EXPECT_THROW(ReportConverter::convert(src(), tmp_ / "src", "pbir"), core::ValueError);
  EXPECT_EQ(files_below(src()), before);
}

TEST_F(ConverterTest, PackageSourceWithoutAConnectionFailsAndRollsBack) {
  const fs::path extracted = tmp_ / "cache" / "Report";
  io_fixture::write_report(extracted);
  fs::remove(extracted / "definition.pbir");
  const fs::path target = tmp_ / "out" / "Sales.Report";
  write_file(target / "definition" / "report.json", "{\"old\": 1}");
  const Tree before = files_below(target);
  try {
    ReportConverter::convert(extracted, target, "pbir", {.source_format = "pbix"});
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(),
              "Could not extract connection info from PBIX - cannot create valid definition.pbir. Connections file "
              "looked for at: ['" + (extracted / "Connections").string() + "', '" +
                  (tmp_ / "cache" / "Connections").string() +
                  "']. Parsed: workspace_name=None, model_name=None, data_source=None.");
  }
  EXPECT_EQ(files_below(target), before);
  EXPECT_TRUE(leftovers(tmp_ / "out").empty());

  // With the package's Connections beside the folder it converts.
  write_file(tmp_ / "cache" / "Connections",
             R"({"Connections": [{"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M"}]})");
  ReportConverter::convert(extracted, target, "pbir", {.source_format = "pbix"});
  EXPECT_EQ(core::read_json_file(target / "definition.pbir")["datasetReference"]["byConnection"]["connectionString"],
            R"(Data Source="powerbi://h/v1.0/myorg/WS";initial catalog="M";integrated security=ClaimsToken)");
}

// ---- package inspection --------------------------------------------------------------

TEST_F(ConverterTest, ThickTest) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    bool thick;
  };
  const std::vector<Case> cases = {
      {"model at the top", {{"Version", "1"}, {"DataModel", "abf"}}, true},
      {"leading slash", {{"/DataModel", "abf"}}, true},
      {"lower case", {{"datamodel", "abf"}}, false},
      {"inside a folder", {{"Report/DataModel", "abf"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ravok_test::write_raw_zip(tmp_ / "p.pbix", c.entries);
    EXPECT_EQ(ReportConverter::is_thick_pbix(tmp_ / "p.pbix"), c.thick);
  }
  EXPECT_FALSE(ReportConverter::is_thick_pbix(tmp_ / "missing.pbix"));
  write_file(tmp_ / "text.pbix", "not a zip");
  EXPECT_FALSE(ReportConverter::is_thick_pbix(tmp_ / "text.pbix"));
}

TEST_F(ConverterTest, MemberLookupTakesTheLastCopy) {
  ravok_test::write_raw_zip(tmp_ / "p.pbix", {{"Settings", "first"}, {"/Settings", "second"}, {"Version", "1"}});
  EXPECT_EQ(ReportConverter::_read_pbix_member(tmp_ / "p.pbix", "Settings"), "second");
  try {
    ReportConverter::_read_pbix_member(tmp_ / "p.pbix", "Metadata");
    FAIL() << "no error";
  } catch (const PbixMemberNotFoundError& e) {
    EXPECT_EQ(e.message(), "There is no item named 'Metadata' in the archive");
    EXPECT_EQ(e.member_name(), "Metadata");
  }
  EXPECT_THROW(ReportConverter::_read_pbix_member(tmp_ / "missing.pbix", "Version"), core::FileNotFoundError);
}

// ---- definition.pbir upkeep --------------------------------------------------------------

TEST_F(ConverterTest, DefinitionUpkeepForPackageSources) {
  const fs::path target = tmp_ / "target";
  for (const char* format : {"pbir", "pbip", "PBIX"}) {
    EXPECT_TRUE(ReportConverter::ensure_definition_pbir(target, format, tmp_ / "nowhere"));
    EXPECT_FALSE(fs::exists(target));
  }

  // A connection already there is left byte for byte, without looking further
  // (a lookup of this source would fail on its escaping definition.pbir).
  const fs::path source = tmp_ / "source";
  fs::create_directories(source);
  write_file(tmp_ / "outside.pbir", "{}");
  fs::create_symlink(tmp_ / "outside.pbir", source / "definition.pbir");
  const std::string kept = "{\"datasetReference\":{\"byConnection\":{\"connectionString\":\"x\"}},\"extra\":1}";
  write_file(target / "definition.pbir", kept);
  EXPECT_TRUE(ReportConverter::ensure_definition_pbir(target, "pbix", source));
  EXPECT_EQ(read_file(target / "definition.pbir"), kept);
  fs::remove(source / "definition.pbir");

  // By path only: replaced by the connection of the package.
  io_fixture::put(target / "definition.pbir", io_fixture::definition_by_path("M.SemanticModel"));
  write_file(source / "Connections", R"({"Connections": [{"ConnectionString": )"
                                     R"("Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M;semanticmodelid=7"}]})");
  EXPECT_TRUE(ReportConverter::ensure_definition_pbir(target, "pbix", source));
  EXPECT_EQ(read_file(target / "definition.pbir"),
            "{\n  \"$schema\": \"" + std::string(io::DEFINITION_PBIR_SCHEMA) +
                "\",\n  \"version\": \"4.0\",\n  \"datasetReference\": {\n    \"byConnection\": {\n"
                "      \"connectionString\": \"Data Source=\\\"powerbi://h/v1.0/myorg/WS\\\";initial catalog=\\\"M\\\";"
                "integrated security=ClaimsToken;semanticmodelid=7\"\n    }\n  }\n}");

  // Not JSON counts as no reference; a model without a workspace is not enough.
  write_file(target / "definition.pbir", "{broken");
  write_file(source / "Connections", R"({"Connections": [{"ConnectionString": "initial catalog=M"}]})");
  EXPECT_FALSE(ReportConverter::ensure_definition_pbir(target, "pbix", source));
  EXPECT_EQ(read_file(target / "definition.pbir"), "{broken");
}

TEST_F(ConverterTest, LocalModelReference) {
  const fs::path report = tmp_ / "R.Report";
  fs::create_directories(report);
  EXPECT_EQ(ReportConverter::_local_model_reference_from_definition(report), std::nullopt);

  write_file(report / "definition.pbir", R"({"version": "1.0", "datasetReference": {"byConnection": {}}, "note": 1})");
  ReportConverter::_write_local_model_reference(report, "M.SemanticModel");
  EXPECT_EQ(read_file(report / "definition.pbir"),
            "{\n  \"version\": \"1.0\",\n  \"datasetReference\": {\n    \"byPath\": {\n      \"path\": "
            "\"../M.SemanticModel\"\n    }\n  },\n  \"note\": 1,\n  \"$schema\": \"" +
                std::string(io::DEFINITION_PBIR_SCHEMA) + "\"\n}");
  EXPECT_EQ(ReportConverter::_local_model_reference_from_definition(report), "../M.SemanticModel");
  // Named but missing, or a file: a reference all the same, but no folder.
  EXPECT_EQ(ReportConverter::_local_model_path_from_definition(report), std::nullopt);
  write_file(tmp_ / "M.SemanticModel", "a file");
  EXPECT_EQ(ReportConverter::_local_model_path_from_definition(report), std::nullopt);
  fs::remove(tmp_ / "M.SemanticModel");
  fs::create_directories(tmp_ / "M.SemanticModel");
  EXPECT_EQ(ReportConverter::_local_model_path_from_definition(report), tmp_ / "M.SemanticModel");

  const fs::path thick = tmp_ / "thick.pbix";
  ravok_test::write_raw_zip(thick, {{"DataModel", "abf"}});
  EXPECT_TRUE(ReportConverter::_should_preserve_source_datamodel(report, {.source_pbix = thick}));
  fs::remove_all(tmp_ / "M.SemanticModel");
  EXPECT_TRUE(ReportConverter::_should_preserve_source_datamodel(report, {.source_pbix = thick}));

  write_file(report / "definition.pbir", "{broken");
  EXPECT_EQ(ReportConverter::_local_model_reference_from_definition(report), std::nullopt);
  EXPECT_FALSE(ReportConverter::_should_preserve_source_datamodel(report, {.source_pbix = thick}));
  ReportConverter::_write_local_model_reference(report, "N");
  EXPECT_EQ(core::read_json_file(report / "definition.pbir").dump(),
            R"({"$schema":")" + std::string(io::DEFINITION_PBIR_SCHEMA) +
                R"(","version":"4.0","datasetReference":{"byPath":{"path":"../N"}}})");
}

TEST_F(ConverterTest, SourcePackageMarker) {
  const fs::path cache = tmp_ / "cache";
  const fs::path report = cache / "Report";
  fs::create_directories(report);
  EXPECT_EQ(ReportConverter::_source_pbix_marker(report), std::nullopt);

  write_file(cache / "source_pbix.json", R"({"path": "../Sales.pbix", "reportPrefix": 3})");
  EXPECT_EQ(ReportConverter::_source_pbix_marker(report),
            (SourcePbixMarker{.source_pbix = tmp_ / "Sales.pbix", .report_prefix = "Report"}));

  write_file(report / "source_pbix.json", R"({"path": "/abs/Own.pbix", "reportPrefix": ""})");
  EXPECT_EQ(ReportConverter::_source_pbix_marker(report),
            (SourcePbixMarker{.source_pbix = "/abs/Own.pbix", .report_prefix = ""}));
  for (const char* bad : {R"({"path": 5})", R"({"path": ""})", "[]", "{broken",
                          R"({"path": "/abs/Own.pbix", "reportPrefix": "../../evil"})"}) {
    write_file(report / "source_pbix.json", bad);
    EXPECT_EQ(ReportConverter::_source_pbix_marker(report), std::nullopt) << bad;
  }

  // Carried into a converted folder from the parent, with its path absolute.
  fs::remove(report / "source_pbix.json");
  const fs::path target = tmp_ / "Converted.Report";
  EXPECT_EQ(ReportConverter::_copy_source_pbix_marker(report, target),
            (SourcePbixMarker{.source_pbix = tmp_ / "Sales.pbix", .report_prefix = "Report"}));
  EXPECT_EQ(read_file(target / "source_pbix.json"),
            "{\n  \"path\": \"" + (tmp_ / "Sales.pbix").string() + "\",\n  \"reportPrefix\": \"Report\"\n}");

  fs::remove(cache / "source_pbix.json");
  fs::remove(target / "source_pbix.json");
  EXPECT_EQ(ReportConverter::_copy_source_pbix_marker(report, target), std::nullopt);
  EXPECT_FALSE(fs::exists(target / "source_pbix.json"));
  const ravok_test::ScopedCwd cwd(tmp_.path());
  EXPECT_EQ(ReportConverter::_copy_source_pbix_marker(report, target, fs::path("Given.pbix")),
            (SourcePbixMarker{.source_pbix = tmp_ / "Given.pbix", .report_prefix = "Report"}));
}

// A package that carries a marker of its own naming another local package
// must not get that package's model into the next build, nor entries outside
// the package, whichever way it is converted.
TEST_F(ConverterTest, MarkerCarriedInsideAPackageIsNeverTrusted) {
  const fs::path victim = tmp_ / "Other.pbix";
  ravok_test::write_zip(victim, {{"Version", "1.28"}, {"DataModel", "victim model"}, {"SecurityBindings", "victim"},
                                 {"Report/definition/report.json", "{}"}});
  io_fixture::write_report(src());
  const fs::path clean = tmp_ / "clean" / "Sales.pbix";
  ReportConverter::convert(src(), clean, "pbix");
  std::vector<ravok_test::ZipEntrySpec> entries;
  for (const auto& entry : ravok_test::read_zip(clean)) entries.push_back({entry.name, entry.data});
  entries.push_back({"Report/source_pbix.json",
                     R"({"path": ")" + victim.string() + R"(", "reportPrefix": "../../evil/definition"})"});
  const fs::path forged = tmp_ / "Forged.pbix";
  ravok_test::write_zip(forged, entries);

  const fs::path extracted = core::extract_pbix_to_cache(tmp_ / "cache", forged);
  const fs::path folder = tmp_ / "out" / "Sales.Report";
  ReportConverter::convert(extracted, folder, "pbir", {.source_format = "pbix", .pbix_source_path = forged});
  EXPECT_EQ(ReportConverter::_source_pbix_marker(folder),
            (SourcePbixMarker{.source_pbix = core::resolve_path(forged), .report_prefix = "Report"}));

  const fs::path rebuilt = tmp_ / "rebuilt" / "Sales.pbix";
  ReportConverter::convert(folder, rebuilt, "pbix");
  for (const auto& entry : ravok_test::read_zip(rebuilt)) {
    EXPECT_EQ(entry.name.find(".."), std::string::npos) << entry.name;
    EXPECT_NE(entry.data, "victim model") << entry.name;
    EXPECT_NE(entry.data, "victim") << entry.name;
  }
}

}  // namespace
