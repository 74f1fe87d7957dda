#include "ravok_object_model/io/pbix_writer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::io::PBIX_CONTENT_TYPES_XML;
using ravok_object_model::io::PbixModelEmbeddingError;
using ravok_object_model::io::PbixWriter;
using ravok_test::read_file;
using ravok_test::read_zip;
using ravok_test::TempDir;
using ravok_test::write_file;
using ravok_test::ZipEntryInfo;
namespace fs = std::filesystem;
namespace core = ravok_object_model::core;

std::vector<std::string> names_of(const std::vector<ZipEntryInfo>& entries) {
  std::vector<std::string> names;
  for (const ZipEntryInfo& entry : entries) names.push_back(entry.name);
  return names;
}

bool temporary_left(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
  return false;
}

void expect_same_entry(const ZipEntryInfo& before, const ZipEntryInfo& after) {
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.method, before.method) << before.name;
  EXPECT_EQ(after.mtime, before.mtime) << before.name;
  EXPECT_EQ(after.crc, before.crc) << before.name;
  EXPECT_EQ(after.raw, before.raw) << before.name;
  EXPECT_EQ(after.data, before.data) << before.name;
  EXPECT_EQ(after.opsys, before.opsys) << before.name;
  EXPECT_EQ(after.attributes, before.attributes) << before.name;
}

class PbixWriterTest : public ::testing::Test {
protected:
  fs::path report() const { return tmp_ / "extract" / "Report"; }
  fs::path pbix() const { return tmp_ / "Sales.pbix"; }

  // An extraction holds no definition.pbir: the package keeps its binding
  // in Connections, which a write-back then leaves alone.
  void make_package() {
    ravok_test::ReportSpec spec = ravok_test::sample_report_spec();
    spec.definition_pbir = false;
    ravok_test::write_report(report(), spec);
    ravok_test::write_zip(pbix(), ravok_test::desktop_package_entries(report()));
  }

  TempDir tmp_;
};

TEST_F(PbixWriterTest, EditWrittenBackKeepsEveryOtherEntryExactly) {
  make_package();
  const std::vector<ZipEntryInfo> before = read_zip(pbix());

  write_file(report() / "definition" / "report.json", R"({"edited": true})");
  fs::remove_all(report() / "definition" / "bookmarks");
  write_file(report() / "definition" / "pages" / "new page" / "page.json", R"({"name": "new page"})");
  write_file(report() / "source_pbix.json", "{}");
  write_file(report() / ".ravok_clean.json", "{}");
  write_file(report() / ".pbi" / "localSettings.json", "{}");
  write_file(report() / "definition" / ".pbip", "x");
  write_file(report() / "StaticResources" / "source_pbix.json", "packaged below the top");

  EXPECT_EQ(PbixWriter::replace_report_definition(pbix(), report()), pbix());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());

  // The old entries, less the removed bookmarks, in their old order; only
  // the edited one differs.
  std::vector<ZipEntryInfo> kept;
  for (const ZipEntryInfo& entry : before)
    if (!entry.name.starts_with("Report/definition/bookmarks/")) kept.push_back(entry);
  ASSERT_EQ(after.size(), kept.size() + 2);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].name != "Report/definition/report.json") {
      expect_same_entry(kept[i], after[i]);
      continue;
    }
    EXPECT_EQ(after[i].name, kept[i].name);
    EXPECT_EQ(after[i].data, R"({"edited": true})");
    EXPECT_EQ(after[i].method, kept[i].method);
  }
  std::vector<std::string> appended = {after[kept.size()].name, after[kept.size() + 1].name};
  std::sort(appended.begin(), appended.end());
  EXPECT_EQ(appended, (std::vector<std::string>{"Report/StaticResources/source_pbix.json",
                                                "Report/definition/pages/new page/page.json"}));
  EXPECT_EQ(after.back().method, ZIP_CM_DEFLATE);
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

TEST_F(PbixWriterTest, EditedStoredEntryStaysStored) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_zip(pbix(), {{"Report/definition/report.json", "{\"old\": 1}", true}});
  write_file(report() / "definition" / "report.json", "{\"new\": 1}");
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].method, ZIP_CM_STORE);
  EXPECT_EQ(after[0].data, "{\"new\": 1}");
}

TEST_F(PbixWriterTest, UnchangedFolderLeavesThePackageAsItWas) {
  make_package();
  const std::vector<ZipEntryInfo> before = read_zip(pbix());
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) expect_same_entry(before[i], after[i]);
}

TEST_F(PbixWriterTest, ReportEntriesAreThoseUnderThePrefix) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_raw_zip(pbix(), {{"Version", "1"},
                                     {"/Report/StaticResources/logo.png", "png"},
                                     {"Report", "x"},
                                     {"Reports/keep.json", "kept"},
                                     {"Report/definition/report.json", "old"}});
  PbixWriter::replace_report_definition(pbix(), report(), {.report_prefix = "/Report/"});
  EXPECT_EQ(names_of(read_zip(pbix())),
            (std::vector<std::string>{"Version", "Reports/keep.json", "Report/definition/report.json"}));
}

TEST_F(PbixWriterTest, OnlyTheLastEntryOfANameIsKeptInItsOwnPlace) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_raw_zip(pbix(), {{"Settings", "first"}, {"Version", "1"}, {"/Settings", "second"}});
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  EXPECT_EQ(names_of(after), (std::vector<std::string>{"Version", "/Settings", "Report/definition/report.json"}));
  EXPECT_EQ(after[1].data, "second");
}

TEST_F(PbixWriterTest, EmptyPrefixReplacesTheTopLevelReportAndKeepsTheOtherParts) {
  // An extraction of a top-level report holds every package part beside it.
  const fs::path folder = tmp_ / "top";
  write_file(folder / "Version", "1");
  write_file(folder / "DataModel", "changed here but not ours to write");
  write_file(folder / "definition" / "report.json", "{\"new\": 1}");
  write_file(folder / "StaticResources" / "a.png", "a");
  write_file(folder / "source_pbix.json", "{}");
  ravok_test::write_zip(pbix(), {{"Version", "1", true},
                                 {"definition/report.json", "{}"},
                                 {"DataModel", "model", true},
                                 {"StaticResources/old.png", "old"}});
  const std::vector<ZipEntryInfo> before = read_zip(pbix());

  PbixWriter::replace_report_definition(pbix(), folder, {.report_prefix = "/"});
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  EXPECT_EQ(names_of(after),
            (std::vector<std::string>{"Version", "definition/report.json", "DataModel", "StaticResources/a.png"}));
  expect_same_entry(before[0], after[0]);
  EXPECT_EQ(after[1].data, "{\"new\": 1}");
  expect_same_entry(before[2], after[2]);
}

TEST_F(PbixWriterTest, MissingInputsAreNamed) {
  try {
    PbixWriter::replace_report_definition(tmp_ / "missing.pbix", report());
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "PBIX file not found: " + (tmp_ / "missing.pbix").string());
  }
  write_file(pbix(), "x");
  try {
    PbixWriter::replace_report_definition(pbix(), tmp_ / "a" / ".." / "gone");
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Report directory not found: " + (tmp_ / "gone").string());
  }
}

TEST_F(PbixWriterTest, FailuresLeaveThePackageUnchanged) {
  make_package();
  const std::string original = read_file(pbix());

  write_file(tmp_ / "secret.txt", "outside");
  fs::create_symlink(tmp_ / "secret.txt", report() / "definition" / "leak.json");
  try {
    PbixWriter::replace_report_definition(pbix(), report());
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(), "report_file must stay inside " + report().string() + ": " +
                               (report() / "definition" / "leak.json").string());
  }
  EXPECT_EQ(read_file(pbix()), original);
  fs::remove(report() / "definition" / "leak.json");

  write_file(pbix(), "not a zip");
  EXPECT_THROW(PbixWriter::replace_report_definition(pbix(), report()), core::ValueError);
  EXPECT_EQ(read_file(pbix()), "not a zip");
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

TEST_F(PbixWriterTest, PackageKeepsItsPermissionBits) {
  make_package();
  fs::permissions(pbix(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file(report() / "definition" / "report.json", "{}");
  PbixWriter::replace_report_definition(pbix(), report());
  EXPECT_EQ(fs::status(pbix()).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- new packages ------------------------------------------------------------

const std::string kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
const std::string kBom = "\xEF\xBB\xBF";
const std::string kConnectionString =
    "Data Source=powerbi://api.powerbi.com/v1.0/myorg/Sales Team;initial catalog=Sales Model;"
    "integrated security=ClaimsToken;semanticmodelid=1234-abcd";

std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string fresh_content_types(bool data_model) {
  return R"(<?xml version="1.0" encoding="utf-8"?><Types xmlns=")" + kContentTypesNs +
         R"("><Default Extension="json" ContentType="" /><Override PartName="/Version" ContentType="" />)"
         R"(<Override PartName="/Settings" ContentType="application/json" />)"
         R"(<Override PartName="/Metadata" ContentType="application/json" />)"
         R"(<Override PartName="/Connections" ContentType="" />)"
         R"(<Override PartName="/SecurityBindings" ContentType="" />)" +
         std::string(data_model ? R"(<Override PartName="/DataModel" ContentType="" />)" : "") + "</Types>";
}

const std::string kEmptyConnections = R"({"Version": 4, "Connections": []})";

void write_definition(const fs::path& report_dir, const Json& definition) {
  write_file(report_dir / "definition.pbir", ravok_object_model::core::dumps_json(definition));
}

Json by_connection(const std::string& conn) {
  return Json{{"version", "4.0"}, {"datasetReference", Json{{"byConnection", Json{{"connectionString", conn}}}}}};
}

class PbixPackageTest : public PbixWriterTest {
protected:
  fs::path folder() const { return tmp_ / "Sales.Report"; }

  void make_folder() {
    ravok_test::ReportSpec spec = ravok_test::sample_report_spec();
    spec.definition_pbir = false;
    ravok_test::write_report(folder(), spec);
    write_file(folder() / "StaticResources" / "RegisteredResources" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    write_definition(folder(), by_connection(kConnectionString));
  }
};

TEST_F(PbixPackageTest, NewPackageHasTheGeneratedPartsThenTheReportFiles) {
  make_folder();
  const fs::path target = tmp_ / "out" / "Sales.pbix";
  EXPECT_EQ(PbixWriter::save(folder(), target), target);
  const std::vector<ZipEntryInfo> entries = read_zip(target);
  ASSERT_GE(entries.size(), 7u);

  const std::vector<std::string> names = names_of(entries);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"Version", "[Content_Types].xml", "Settings", "Metadata", "Connections",
                                      "SecurityBindings"}));
  for (const ZipEntryInfo& entry : entries) EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;

  EXPECT_EQ(entries[0].data, std::string("1\0.\0" "3\0" "2\0", 8));
  EXPECT_EQ(entries[1].data, kBom + fresh_content_types(false));
  EXPECT_EQ(entries[2].data, utf16(R"({"Version": 4, "ReportSettings": {}, "QueriesSettings": )"
                                   R"({"TypeDetectionEnabled": true, "RelationshipImportEnabled": true, )"
                                   R"("Version": "2.147.503.0"}})"));
  const std::string metadata_prefix =
      utf16(R"({"Version": 5, "AutoCreatedRelationships": [], "CreatedFrom": "Cloud", "CreatedFromRelease": ")");
  EXPECT_EQ(entries[3].data.substr(0, metadata_prefix.size()), metadata_prefix);
  EXPECT_EQ(entries[4].data, R"({"Version": 4, "Connections": [{"Name": "EntityDataSource", "ConnectionString": ")" +
                                 kConnectionString +
                                 R"(", "ConnectionType": "pbiServiceXmlaStyleLive", "PbiModelVirtualServerName": )"
                                 R"("sobe_wowvirtualserver", "PbiModelDatabaseName": "1234-abcd"}]})");
  EXPECT_EQ(entries[5].data, "");

  // Every packageable file, byte for byte, and nothing else.
  std::vector<std::pair<std::string, std::string>> packaged;
  for (std::size_t i = 6; i < entries.size(); ++i) {
    ASSERT_TRUE(entries[i].name.starts_with("Report/")) << entries[i].name;
    packaged.emplace_back(entries[i].name.substr(7), entries[i].data);
  }
  std::sort(packaged.begin(), packaged.end());
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& file : ravok_test::tree_files(folder()))
    if (file.first != ".platform" && file.first != "definition.pbir") expected.push_back(file);
  EXPECT_EQ(packaged, expected);
  EXPECT_EQ(std::count(names.begin(), names.end(), "DataModel"), 0);
}

TEST_F(PbixPackageTest, ReportFilesOfAFolderComeBeforeThoseOfItsSubFolders) {
  write_file(folder() / "definition" / "pages" / "p" / "page.json", "{}");
  write_file(folder() / "definition" / "report.json", "{}");
  write_file(folder() / "top.json", "{}");
  const fs::path target = tmp_ / "Sales.pbix";
  PbixWriter::save(folder(), target);
  std::vector<std::string> names = names_of(read_zip(target));
  names.erase(names.begin(), names.begin() + 6);
  EXPECT_EQ(names, (std::vector<std::string>{"Report/top.json", "Report/definition/report.json",
                                             "Report/definition/pages/p/page.json"}));
}

TEST_F(PbixPackageTest, MetadataAndSkipRules) {
  write_file(folder() / "definition" / "report.json", "{}");
  write_file(folder() / "definition" / ".platform", "nested");
  write_file(folder() / "definition" / "definition.pbir", "nested");
  write_file(folder() / ".platform", "{}");
  write_file(folder() / "source_pbix.json", "{}");
  write_file(folder() / "StaticResources" / "source_pbix.json", "kept below the top");
  write_file(folder() / ".pbi" / "localSettings.json", "{}");
  write_file(folder() / "definition" / ".pbi" / "cache.json", "{}");
  write_file(folder() / "definition" / ".pbip", "x");
  write_file(folder() / ".ravok_clean.json", "{}");
  const fs::path target = tmp_ / "Sales.pbix";
  PbixWriter::save(folder(), target);
  std::vector<std::string> names = names_of(read_zip(target));
  names.erase(names.begin(), names.begin() + 6);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Report/StaticResources/source_pbix.json", "Report/definition/report.json"}));
}

TEST(PbixWriterParts, GeneratedPieces) {
  EXPECT_EQ(PbixWriter::_encode_utf16le("1.32"), std::string("1\0.\0" "3\0" "2\0", 8));
  EXPECT_EQ(PbixWriter::_encode_utf16le("\xC3\xA9\xF0\x9F\x98\x80"), std::string("\xE9\0\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(PbixWriter::_create_content_types_xml(), fresh_content_types(false));
  EXPECT_EQ(PbixWriter::_create_content_types_xml(true), fresh_content_types(true));
  EXPECT_EQ(PBIX_CONTENT_TYPES_XML, fresh_content_types(false));

  std::tm january{};
  january.tm_year = 2026 - 1900;
  january.tm_mon = 0;
  EXPECT_EQ(PbixWriter::_create_metadata_json(january),
            R"({"Version": 5, "AutoCreatedRelationships": [], "CreatedFrom": "Cloud", "CreatedFromRelease": "2026.01"})");
  std::tm december = january;
  december.tm_mon = 11;
  EXPECT_TRUE(PbixWriter::_create_metadata_json(december).ends_with(R"("2026.12"})"));
}

TEST_F(PbixPackageTest, OtherVersionTextIsWrittenAsIs) {
  write_file(folder() / "definition" / "report.json", "{}");
  const fs::path target = tmp_ / "Sales.pbix";
  PbixWriter::save(folder(), target, {.version = "2.10"});
  EXPECT_EQ(read_zip(target)[0].data, std::string("2\0.\0" "1\0" "0\0", 8));
}

struct ConnectionsCase {
  const char* label;
  std::optional<std::string> definition;  // none: no definition.pbir
  std::string expected;
};

TEST_F(PbixPackageTest, ConnectionsFromTheDefinition) {
  const std::string bound_head = R"({"Version": 4, "Connections": [{"Name": "EntityDataSource", "ConnectionString": ")";
  const std::vector<ConnectionsCase> cases = {
      {"no definition.pbir", std::nullopt, kEmptyConnections},
      {"malformed", "{not json", kEmptyConnections},
      {"NaN", R"({"datasetReference": {"byConnection": {"connectionString": NaN}}})", kEmptyConnections},
      {"no binding", R"({"version": "4.0"})", kEmptyConnections},
      {"empty connection string", R"({"datasetReference": {"byConnection": {"connectionString": ""}}})",
       kEmptyConnections},
      {"null connection string", R"({"datasetReference": {"byConnection": {"connectionString": null}}})",
       kEmptyConnections},
      {"empty byPath beside a connection",
       R"({"datasetReference": {"byPath": {}, "byConnection": {"connectionString": "Data Source=x;initial catalog=M"}}})",
       bound_head + R"(Data Source=x;initial catalog=M", "ConnectionType": "pbiServiceXmlaStyleLive", )"
                    R"("PbiModelVirtualServerName": "sobe_wowvirtualserver", "PbiModelDatabaseName": ""}]})"},
      {"non-ASCII workspace",
       "{\"datasetReference\": {\"byConnection\": {\"connectionString\": "
       "\"Data Source=powerbi://h/v1.0/myorg/Caf\xC3\xA9;semanticmodelid=9\"}}}",
       bound_head + R"(Data Source=powerbi://h/v1.0/myorg/Caf\u00e9;semanticmodelid=9", )"
                    R"("ConnectionType": "pbiServiceXmlaStyleLive", "PbiModelVirtualServerName": )"
                    R"("sobe_wowvirtualserver", "PbiModelDatabaseName": "9"}]})"},
  };
  for (const ConnectionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder());
    fs::create_directories(folder());
    if (c.definition) write_file(folder() / "definition.pbir", *c.definition);
    EXPECT_EQ(PbixWriter::_create_connections_json(folder()), c.expected);
  }
}

TEST_F(PbixPackageTest, LocalModelBindingIsRefusedBeforeAnythingIsWritten) {
  const std::string tail =
      ". ravok cannot embed a .SemanticModel into the PBIX binary DataModel; open the PBIP in Power BI Desktop and "
      "Save As .pbix, or publish the model and rebind with byConnection first.";
  write_file(folder() / "definition" / "report.json", "{}");
  const fs::path target = tmp_ / "new" / "Sales.pbix";

  write_definition(folder(), Json{{"datasetReference", Json{{"byPath", Json{{"path", "../Sales.SemanticModel"}}}}}});
  try {
    PbixWriter::save(folder(), target);
    FAIL() << "no error";
  } catch (const PbixModelEmbeddingError& e) {
    EXPECT_EQ(e.message(),
              "Cannot create a PBIX from a local semantic model binding (../Sales.SemanticModel)" + tail);
  }
  write_definition(folder(), Json{{"datasetReference", Json{{"byPath", Json{{"other", 1}}}}}});
  try {
    PbixWriter::save(folder(), target);
    FAIL() << "no error";
  } catch (const PbixModelEmbeddingError& e) {
    EXPECT_EQ(e.message(), "Cannot create a PBIX from a local semantic model binding" + tail);
  }
  EXPECT_FALSE(fs::exists(target.parent_path()));
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

TEST_F(PbixPackageTest, MissingFolderIsNamedAndTargetsAreReplacedWhole) {
  try {
    PbixWriter::save(tmp_ / "a" / ".." / "gone", tmp_ / "x.pbix");
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Report directory not found: " + (tmp_ / "gone").string());
  }
  make_folder();
  const fs::path target = tmp_ / "Sales.pbix";
  write_file(target, "old package");
  PbixWriter::save(folder(), target);
  EXPECT_EQ(read_zip(target)[0].name, "Version");

  // A file leading out of the folder stops the write half-way: the old
  // package stays and no temporary file is left.
  const std::string before = read_file(target);
  write_file(tmp_ / "secret.txt", "outside");
  fs::create_symlink(tmp_ / "secret.txt", folder() / "StaticResources" / "leak.png");
  try {
    PbixWriter::save(folder(), target);
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(), "report_file must stay inside " + folder().string() + ": " +
                               (folder() / "StaticResources" / "leak.png").string());
  }
  EXPECT_EQ(read_file(target), before);
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

// ---- content types ---------------------------------------------------------------

std::string patched(const std::string& input, bool has_data_model) {
  return PbixWriter::_patch_content_types_data_model(input, has_data_model);
}

TEST(PbixContentTypes, PatchAddsOrRemovesOnlyTheDataModelOverride) {
  const std::string head = "<Types xmlns=\"" + kContentTypesNs + "\">";
  const std::string decl = kBom + "<?xml version='1.0' encoding='utf-8'?>\n";
  const std::string two = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + head +
                          R"(<Default Extension="json" ContentType="" />)"
                          R"(<Override PartName="/DataModel" ContentType="x" />)"
                          R"(<Override PartName="/Version" ContentType="" />)"
                          R"(<Override PartName="/DataModel" /></Types>)";
  EXPECT_EQ(patched(two, true), decl + head + R"(<Default Extension="json" ContentType="" />)"
                                              R"(<Override PartName="/DataModel" ContentType="x" />)"
                                              R"(<Override PartName="/Version" ContentType="" /></Types>)");
  EXPECT_EQ(patched(two, false), decl + head + R"(<Default Extension="json" ContentType="" />)"
                                               R"(<Override PartName="/Version" ContentType="" /></Types>)");
  EXPECT_EQ(patched(kBom + two, false), patched(two, false));

  const std::string none = head + R"(<Override PartName="/Version" ContentType="" /></Types>)";
  EXPECT_EQ(patched(none, true), decl + head + R"(<Override PartName="/Version" ContentType="" />)"
                                               R"(<Override PartName="/DataModel" ContentType="" /></Types>)");
  const std::string without_type = head + R"(<Override PartName="/DataModel" /></Types>)";
  EXPECT_EQ(patched(without_type, true), decl + head + R"(<Override PartName="/DataModel" ContentType="" /></Types>)");

  EXPECT_EQ(patched("not xml <", true), kBom + fresh_content_types(true));
  EXPECT_EQ(patched("\xFF\xFE<", false), kBom + fresh_content_types(false));
}

TEST(PbixContentTypes, PatchKeepsTheLayoutOfWhatItLeaves) {
  const std::string input = "<?xml version=\"1.0\"?>\n<!-- note -->\n<ct:Types xmlns:ct=\"" + kContentTypesNs +
                            "\">\n  <ct:Default Extension=\"json\" ContentType=\"a&amp;b\"/>\n"
                            "  <ct:Override PartName=\"/DataModel\" ContentType=\"\"/>\n"
                            "  <ct:Override PartName=\"/Settings\" ContentType=\"&quot;q&quot;\"></ct:Override>\n"
                            "</ct:Types>\n";
  EXPECT_EQ(patched(input, false), kBom + "<?xml version='1.0' encoding='utf-8'?>\n<Types xmlns=\"" +
                                       kContentTypesNs +
                                       "\">\n  <Default Extension=\"json\" ContentType=\"a&amp;b\" />\n"
                                       "  <Override PartName=\"/Settings\" ContentType=\"&quot;q&quot;\" />\n"
                                       "</Types>");
}

// ---- in-place replacement of the binding ------------------------------------------------

class PbixRebindTest : public PbixWriterTest {
protected:
  void SetUp() override {
    make_package();
    write_definition(report(), by_connection(kConnectionString));
  }

  static const ZipEntryInfo* entry(const std::vector<ZipEntryInfo>& entries, const std::string& name) {
    for (const ZipEntryInfo& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }

  std::string bound_connections() const {
    return R"({"Version": 4, "Connections": [{"Name": "EntityDataSource", "ConnectionString": ")" + kConnectionString +
           R"(", "ConnectionType": "pbiServiceXmlaStyleLive", "PbiModelVirtualServerName": "sobe_wowvirtualserver", )"
           R"("PbiModelDatabaseName": "1234-abcd"}]})";
  }
};

TEST_F(PbixRebindTest, ConnectionDropsTheEmbeddedModelAndItsOverride) {
  const std::vector<ZipEntryInfo> before = read_zip(pbix());
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());

  EXPECT_EQ(entry(after, "DataModel"), nullptr);
  const ZipEntryInfo* types = entry(after, "[Content_Types].xml");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->data, kBom + "<?xml version='1.0' encoding='utf-8'?>\n<Types xmlns=\"" + kContentTypesNs +
                             "\"><Default Extension=\"json\" ContentType=\"\" />"
                             "<Override PartName=\"/Version\" ContentType=\"\" /></Types>");
  const ZipEntryInfo* old_types = entry(before, "[Content_Types].xml");
  EXPECT_EQ(types->mtime, old_types->mtime);
  EXPECT_EQ(types->method, old_types->method);
  EXPECT_EQ(types->attributes, old_types->attributes);
  EXPECT_EQ(types->opsys, old_types->opsys);
  // The content types keep their place; Connections comes after every kept entry.
  EXPECT_EQ(after[1].name, "[Content_Types].xml");
  EXPECT_EQ(after.back().name, "Connections");
  EXPECT_EQ(after.back().data, bound_connections());
  EXPECT_EQ(after.back().method, ZIP_CM_DEFLATE);
  for (const std::string name : {"Version", "DiagramLayout", "Settings", "Metadata", "SecurityBindings"})
    expect_same_entry(*entry(before, name), *entry(after, name));
}

TEST_F(PbixRebindTest, PreservedModelKeepsTheContentTypes) {
  const std::vector<ZipEntryInfo> before = read_zip(pbix());
  PbixWriter::replace_report_definition(pbix(), report(), {.preserve_existing_datamodel = true});
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  expect_same_entry(*entry(before, "DataModel"), *entry(after, "DataModel"));
  expect_same_entry(*entry(before, "[Content_Types].xml"), *entry(after, "[Content_Types].xml"));
  EXPECT_EQ(after.back().name, "Connections");
  EXPECT_EQ(after.back().data, bound_connections());
}

TEST_F(PbixRebindTest, ModelWithoutContentTypesGetsAFreshDocument) {
  ravok_test::write_zip(pbix(), {{"Version", "1", true}, {"DataModel", "model", true}, {"Connections", "{}"}});
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[0].name, "Version");
  EXPECT_EQ(after[1].name, "[Content_Types].xml");
  EXPECT_EQ(after[1].data, kBom + fresh_content_types(false));
  EXPECT_EQ(after[2].name, "Connections");
  EXPECT_EQ(entry(after, "DataModel"), nullptr);
}

TEST_F(PbixRebindTest, LocalModelBindingNeedsPreserve) {
  write_definition(report(), Json{{"datasetReference", Json{{"byPath", Json{{"path", "../Sales.SemanticModel"}}}}}});
  const std::string original = read_file(pbix());
  EXPECT_THROW(PbixWriter::replace_report_definition(pbix(), report()), PbixModelEmbeddingError);
  EXPECT_EQ(read_file(pbix()), original);
  EXPECT_FALSE(temporary_left(tmp_.path()));

  const std::vector<ZipEntryInfo> before = read_zip(pbix());
  PbixWriter::replace_report_definition(pbix(), report(), {.preserve_existing_datamodel = true});
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  expect_same_entry(*entry(before, "DataModel"), *entry(after, "DataModel"));
  EXPECT_EQ(entry(after, "Connections")->data, kEmptyConnections);
}

TEST_F(PbixRebindTest, EmptyPrefixFolderCopiesOfRegeneratedPartsStayOut) {
  const fs::path folder = tmp_ / "top";
  write_file(folder / "definition" / "report.json", "{}");
  write_file(folder / "Connections", "stale copy from the extraction");
  write_file(folder / "DataModel", "stale");
  write_definition(folder, by_connection(kConnectionString));
  ravok_test::write_zip(pbix(), {{"Version", "1"}, {"DataModel", "model"}, {"Connections", "{}"}});
  PbixWriter::replace_report_definition(pbix(), folder, {.report_prefix = ""});
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  EXPECT_EQ(names_of(after), (std::vector<std::string>{"Version", "[Content_Types].xml", "Connections",
                                                       "definition/report.json"}));
  EXPECT_EQ(after[2].data, bound_connections());
}

}  // namespace
