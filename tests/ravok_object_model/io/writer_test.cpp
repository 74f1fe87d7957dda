#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/validation.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/schema_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using namespace ravok_object_model::io;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

// Every regular file below `root`, by relative path.
std::map<std::string, FileState> tree(const fs::path& root) {
  std::map<std::string, FileState> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    out[fs::relative(entry.path(), root).string()] = {read_file(entry.path()), st.st_mode & 07777};
  }
  return out;
}

std::vector<std::string> backups_in(const fs::path& dir) {
  static const std::regex backup_name(R"(\..+\.ravok-backup-[0-9a-f]{16})");
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (std::regex_match(name, backup_name)) out.push_back(name);
  }
  return out;
}

// The write-back tracker runs at the start of every atomic JSON write, so a
// tracker that throws for one destination makes exactly that write fail.
struct FailingTracker {
  static inline fs::path target;
  static inline std::function<void()> before_failing;
  static void track(const fs::path& path) {
    if (path != target) return;
    if (before_failing) before_failing();
    throw core::OSError("injected write failure");
  }
};

class TrackerGuard {
public:
  /// Fails the write of `target`, after running `before`.
  explicit TrackerGuard(fs::path target, std::function<void()> before = {}) {
    FailingTracker::target = std::move(target);
    FailingTracker::before_failing = std::move(before);
    previous_ = core::set_pbix_writeback_tracker(&FailingTracker::track);
  }
  ~TrackerGuard() {
    core::set_pbix_writeback_tracker(previous_);
    FailingTracker::before_failing = nullptr;
  }

private:
  core::PbixWritebackTracker previous_ = nullptr;
};

class TransactionTest : public ::testing::Test {
protected:
  TempDir tmp_;
};

TEST_F(TransactionTest, BackupNameIsHiddenBesideTheDestination) {
  fs::path dest = tmp_ / "folder" / "bookmarks.json";
  fs::path first = _transaction_backup_path(dest);
  EXPECT_EQ(first.parent_path(), dest.parent_path());
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex(R"(\.bookmarks\.json\.ravok-backup-[0-9a-f]{16})")));
  EXPECT_NE(first, _transaction_backup_path(dest));
}

TEST_F(TransactionTest, SuccessWritesEveryDocumentAndLeavesNoBackup) {
  write_file(tmp_ / "a.json", "{\"old\": true}");
  ::chmod((tmp_ / "a.json").c_str(), 0640);
  Json a{{"a", 1}};
  Json b{{"b", "ü"}};
  std::vector<TransactionWrite> writes{{tmp_ / "a.json", a}, {tmp_ / "new" / "b.json", b}};
  _atomic_json_transaction(writes);
  EXPECT_EQ(read_file(tmp_ / "a.json"), core::dumps_json(a));
  EXPECT_EQ(read_file(tmp_ / "new" / "b.json"), core::dumps_json(b));
  EXPECT_EQ(tree(tmp_.path())["a.json"].mode, 0640u);
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
  EXPECT_TRUE(backups_in(tmp_ / "new").empty());
}

// Four destinations, two present (one with unusual permissions) and two not
// (one in a folder that does not exist yet). Whichever write fails, and
// however it fails, the tree ends exactly as it began.
enum class Fault { BeforeTemporaryFile, WhileWritingTemporaryFile };

class TransactionFaultTest : public ::testing::TestWithParam<std::tuple<int, Fault>> {
protected:
  TempDir tmp_;
};

TEST_P(TransactionFaultTest, EveryDestinationEndsAsItWas) {
  const auto [failing, fault] = GetParam();
  write_file(tmp_ / "a.json", "{\n  \"a\": 0\n}");
  write_file(tmp_ / "sub" / "b.json", "not even JSON");
  ::chmod((tmp_ / "sub" / "b.json").c_str(), 0604);
  const std::vector<fs::path> paths{tmp_ / "a.json", tmp_ / "c.json", tmp_ / "sub" / "b.json",
                                    tmp_ / "new" / "d.json"};
  const auto before = tree(tmp_.path());

  std::vector<Json> documents;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    documents.push_back(Json{{"written", static_cast<int>(i)}});
  }
  if (fault == Fault::WhileWritingTemporaryFile) {
    // A value the writer refuses half-way through the temporary file.
    documents[failing] = Json{{"first", 1}, {"bad", std::numeric_limits<double>::quiet_NaN()}};
  }
  std::vector<TransactionWrite> writes;
  for (std::size_t i = 0; i < paths.size(); ++i) writes.push_back({paths[i], documents[i]});

  std::optional<TrackerGuard> tracker;
  if (fault == Fault::BeforeTemporaryFile) tracker.emplace(paths[failing]);

  try {
    _atomic_json_transaction(writes);
    FAIL() << "the transaction succeeded";
  } catch (const core::Exception& error) {
    if (fault == Fault::BeforeTemporaryFile) {
      EXPECT_EQ(std::string(error.what()), "injected write failure");
    } else {
      EXPECT_STREQ(error.type_name(), "ValueError");
    }
  }
  EXPECT_EQ(tree(tmp_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWrite, TransactionFaultTest,
    ::testing::Combine(::testing::Values(0, 1, 2, 3),
                       ::testing::Values(Fault::BeforeTemporaryFile, Fault::WhileWritingTemporaryFile)));

TEST_F(TransactionTest, SecondWriteFailingRestoresTheFirstAndRemovesTheNewOne) {
  write_file(tmp_ / "first.json", "old first");
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  TrackerGuard tracker(tmp_ / "second.json");
  EXPECT_THROW(_atomic_json_transaction(writes), core::OSError);
  EXPECT_EQ(read_file(tmp_ / "first.json"), "old first");
  EXPECT_FALSE(fs::exists(tmp_ / "second.json"));
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
}

TEST_F(TransactionTest, FailedRestoreKeepsTheBackupAndSaysSo) {
  write_file(tmp_ / "first.json", "old first");
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  // Something takes the first destination's place before the rollback, so
  // the backup cannot be renamed over it.
  TrackerGuard tracker(tmp_ / "second.json", [&] {
    fs::remove(tmp_ / "first.json");
    write_file(tmp_ / "first.json" / "blocker", "x");
  });
  try {
    _atomic_json_transaction(writes);
    FAIL() << "the transaction succeeded";
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to restore every JSON transaction destination");
    EXPECT_STREQ(error.type_name(), "OSError");
    ASSERT_TRUE(error.cause());
    try {
      std::rethrow_exception(error.cause());
    } catch (const core::OSError& cause) {
      EXPECT_NE(std::string(cause.what()).find("first.json"), std::string::npos);
    }
  }
  auto left = backups_in(tmp_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".first.json.ravok-backup-", 0), 0u);
  EXPECT_EQ(read_file(tmp_ / left[0]), "old first");
}

TEST_F(TransactionTest, FailedBackupCopyPutsEarlierBackupsBack) {
  write_file(tmp_ / "first.json", "old first");
  fs::create_directories(tmp_ / "second.json");  // cannot be copied aside
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  EXPECT_THROW(_atomic_json_transaction(writes), core::IsADirectoryError);
  EXPECT_EQ(read_file(tmp_ / "first.json"), "old first");
  EXPECT_TRUE(fs::is_directory(tmp_ / "second.json"));
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
}

TEST_F(TransactionTest, BackupKeepsPermissionBitsAndTimes) {
  // A failed restore leaves the backup behind, which shows what it copied.
  write_file(tmp_ / "first.json", "old first");
  ::chmod((tmp_ / "first.json").c_str(), 0600);
  const struct timespec times[2] = {{1000000000, 5}, {1000000000, 7}};
  ::utimensat(AT_FDCWD, (tmp_ / "first.json").c_str(), times, 0);
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  TrackerGuard tracker(tmp_ / "second.json", [&] {
    fs::remove(tmp_ / "first.json");
    write_file(tmp_ / "first.json" / "blocker", "x");
  });
  EXPECT_THROW(_atomic_json_transaction(writes), core::OSError);
  auto left = backups_in(tmp_.path());
  ASSERT_EQ(left.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((tmp_ / left[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
}

TEST(InferReportRootTest, NearestReportAncestor) {
  fs::path root = fs::path("/x") / "Sales.Report";
  EXPECT_EQ(_infer_report_root(root / "definition" / "pages" / "p1" / "page.json"), root);
  EXPECT_EQ(_infer_report_root(root), std::nullopt);
  EXPECT_EQ(_infer_report_root(fs::path("/a.Report") / "Sales.Report"), fs::path("/a.Report"));
  EXPECT_EQ(_infer_report_root(fs::path("/x/sales.report/definition/report.json")), std::nullopt);
  EXPECT_EQ(_infer_report_root(fs::path("Sales.Report/definition/report.json")),
            fs::path("Sales.Report"));
  EXPECT_EQ(_infer_report_root(fs::path("report.json")), std::nullopt);
}

TEST(GuardReportPathTest, WithoutRootAnyPathPasses) {
  EXPECT_EQ(_guard_report_path("/anywhere/else.json", std::nullopt, "page_path"),
            fs::path("/anywhere/else.json"));
}

TEST(GuardReportPathTest, PathOutsideTheRootIsRefusedUnderItsFieldName) {
  TempDir tmp;
  fs::path root = tmp / "Sales.Report";
  fs::create_directories(root);
  fs::path inside = root / "definition" / ".." / "definition" / "report.json";
  EXPECT_EQ(_guard_report_path(inside, root, "report_json_path"), inside);
  fs::path outside = root / ".." / "other.json";
  try {
    _guard_report_path(outside, root, "report_json_path");
    FAIL() << "accepted";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "report_json_path must stay inside " +
                                             fs::weakly_canonical(root).string() + ": " +
                                             outside.string());
  }
}

// ---- writers ------------------------------------------------------------------------

using ravok_test::bundled;
using ravok_test::report_schema_url;

// A report folder with report.json, .platform, definition.pbir, pages.json
// and one page, every document valid against the fixture schemas.
class WriterTest : public ravok_test::SchemaFixture {
protected:
  WriterTest() {
    report_json_ = Json{{"$schema", report_schema_url("report", bundled("report"))},
                        {"themeCollection", Json::object()},
                        {"settings", {{"useStylableVisualContainerHeader", true}}}};
    platform_ = Json{{"metadata", {{"type", "Report"}, {"displayName", "Sales"}}}};
    pbir_ = Json{{"$schema", report_schema_url("definitionProperties", bundled("definitionProperties"))},
                 {"version", "4.0"},
                 {"datasetReference", {{"byPath", {{"path", "../Sales.SemanticModel"}}}}}};
    pages_ = Json{{"$schema", report_schema_url("pagesMetadata", bundled("pagesMetadata"))},
                  {"pageOrder", {"p1"}},
                  {"activePageName", "p1"}};
    page_ = Json{{"$schema", report_schema_url("page", bundled("page"))},
                 {"name", "p1"},
                 {"displayName", "Overview"}};
    write_json(definition() / "report.json", report_json_);
    write_json(report() / ".platform", platform_);
    write_json(report() / "definition.pbir", pbir_);
    write_json(definition() / "pages" / "pages.json", pages_);
    write_json(definition() / "pages" / "p1" / "page.json", page_);
  }

  fs::path report() const { return tmp_ / "work" / "Sales.Report"; }
  fs::path definition() const { return report() / "definition"; }

  static void write_json(const fs::path& path, const Json& value) {
    write_file(path, core::dumps_json(value));
  }

  ReportDocuments docs(const Json& json, const Json* pages = nullptr, bool pages_changed = false) const {
    return ReportDocuments{.report_folder = report(),
                           .definition_folder = definition(),
                           .json = json,
                           .platform = platform_,
                           .pages_data = pages,
                           .pages_data_changed = pages_changed};
  }

  Json report_json_, platform_, pbir_, pages_, page_;
};

TEST_F(WriterTest, CleanReportEditSavesInStrictMode) {
  Json edited = report_json_;
  edited["settings"]["exportDataMode"] = "AllowSummarized";
  write_file(report() / ".platform", "{}");
  core::ScopedWarningCapture capture;
  ReportWriter::save(docs(edited));
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(edited));
  EXPECT_EQ(read_file(report() / ".platform"), core::dumps_json(platform_));
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_TRUE(backups_in(definition()).empty());
}

// An unknown property: refused in strict mode with the schema's error,
// written with one warning in lenient mode, written silently when disabled.
struct UnknownPropertyCase {
  ValidationMode mode;
  bool written;
  std::vector<std::string> warnings;
};

class UnknownPropertyTest : public WriterTest, public ::testing::WithParamInterface<UnknownPropertyCase> {};

TEST_P(UnknownPropertyTest, ReportSaveFollowsTheMode) {
  const UnknownPropertyCase& c = GetParam();
  Json edited = report_json_;
  edited["bogus"] = 1;
  const std::string before = read_file(definition() / "report.json");
  core::ScopedWarningCapture capture;
  const std::string failure =
      "Report schema validation failed:\n(root): Additional properties are not allowed ('bogus' was unexpected)";
  if (c.mode == ValidationMode::STRICT) {
    try {
      ReportWriter::save(docs(edited), {.validation_mode = c.mode});
      FAIL() << "saved";
    } catch (const SchemaValidationError& error) {
      EXPECT_EQ(error.schema_type, "report");
      EXPECT_EQ(error.errors, std::vector<std::string>{failure});
      EXPECT_EQ(std::string(error.what()), "Schema validation failed for 'report': " + failure);
    }
  } else {
    ReportWriter::save(docs(edited), {.validation_mode = c.mode});
  }
  EXPECT_EQ(read_file(definition() / "report.json"), c.written ? core::dumps_json(edited) : before);
  std::vector<std::string> expected;
  for (const auto& w : c.warnings) expected.push_back(w == "failure" ? failure : w);
  EXPECT_EQ(capture.messages(), expected);
  for (const auto& record : capture.records()) EXPECT_EQ(record.category, &ValidationWarning);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnknownPropertyTest,
                         ::testing::Values(UnknownPropertyCase{ValidationMode::STRICT, false, {}},
                                           UnknownPropertyCase{ValidationMode::LENIENT, true, {"failure"}},
                                           UnknownPropertyCase{ValidationMode::DISABLED, true, {}}));

TEST_F(WriterTest, UnknownPropertyAlreadyOnDiskDoesNotBlockAnUnrelatedEdit) {
  Json on_disk = report_json_;
  on_disk["legacyThing"] = 1;
  write_json(definition() / "report.json", on_disk);
  Json edited = on_disk;
  edited["settings"]["exportDataMode"] = "None";
  core::ScopedWarningCapture capture;
  ReportWriter::save(docs(edited));
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(edited));
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"Report save preserved pre-existing schema validation diagnostics:\n"
                                     "(root): Additional properties are not allowed ('legacyThing' was unexpected)"});

  // A second unknown member changes the error: it is new, and refused.
  Json worse = edited;
  worse["another"] = true;
  EXPECT_THROW(ReportWriter::save(docs(worse)), SchemaValidationError);
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(edited));
}

TEST_F(WriterTest, OnlyUnknownPropertiesAreExcusedByTheBaseline) {
  // page.json already lacks a required member; keeping it that way is still refused.
  Json broken = page_;
  broken.erase("displayName");
  write_json(definition() / "pages" / "p1" / "page.json", broken);
  Json edited = broken;
  edited["height"] = 720;
  PageDocument page{.path = definition() / "pages" / "p1", .report_dir = report(), .json = edited};
  try {
    PageWriter::save(page);
    FAIL() << "saved";
  } catch (const SchemaValidationError& error) {
    EXPECT_EQ(error.errors,
              std::vector<std::string>{"Page schema validation failed:\n(root): 'displayName' is a required property"});
  }
  EXPECT_EQ(read_file(definition() / "pages" / "p1" / "page.json"), core::dumps_json(broken));
}

TEST_F(WriterTest, RefusedPagesJsonStopsTheSaveBeforeReportJson) {
  Json edited = report_json_;
  edited["layoutOptimization"] = "None";
  Json pages = pages_;
  pages["pageOrder"] = Json::array({1});
  const std::string before = read_file(definition() / "report.json");
  EXPECT_THROW(ReportWriter::save(docs(edited, &pages, true)), SchemaValidationError);
  EXPECT_EQ(read_file(definition() / "report.json"), before);
}

TEST_F(WriterTest, PagesJsonIsWrittenOnlyWhenChanged) {
  Json pages = pages_;
  pages["activePageName"] = "p2";
  pages["pageOrder"] = Json::array({"p1", "p2"});
  ReportWriter::save(docs(report_json_, &pages, false));
  EXPECT_EQ(read_file(definition() / "pages" / "pages.json"), core::dumps_json(pages_));
  ReportWriter::save(docs(report_json_, &pages, true));
  EXPECT_EQ(read_file(definition() / "pages" / "pages.json"), core::dumps_json(pages));
}

TEST_F(WriterTest, EscapingPlatformIsRefusedBeforeReportJsonIsWritten) {
  // .platform is a link to a file outside the report: refused, and since
  // every guard runs before the first write, report.json stays as it was.
  write_file(tmp_ / "elsewhere.json", "{}");
  fs::remove(report() / ".platform");
  fs::create_symlink(tmp_ / "elsewhere.json", report() / ".platform");
  Json edited = report_json_;
  edited["layoutOptimization"] = "None";
  const std::string before = read_file(definition() / "report.json");
  try {
    ReportWriter::save(docs(edited));
    FAIL() << "saved";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("platform_path must stay inside ", 0), 0u) << error.what();
  }
  EXPECT_EQ(read_file(definition() / "report.json"), before);
  EXPECT_EQ(read_file(tmp_ / "elsewhere.json"), "{}");
}

TEST_F(WriterTest, ExtensionsWithoutEntitiesDeleteTheFile) {
  const fs::path extensions = definition() / "reportExtensions.json";
  const Json empty{{"$schema", report_schema_url("reportExtension", bundled("reportExtension"))},
                   {"name", "extension"},
                   {"entities", Json::array()}};
  write_json(extensions, Json{{"name", "extension"}, {"entities", Json::array({Json::object()})}});

  // Not loaded: left alone.
  ReportWriter::save(docs(report_json_));
  EXPECT_TRUE(fs::exists(extensions));

  ReportDocuments with = docs(report_json_);
  with.extensions = &empty;
  ReportWriter::save(with);
  EXPECT_FALSE(fs::exists(extensions));
  ReportWriter::save(with);  // nothing to delete: no error
  EXPECT_FALSE(fs::exists(extensions));

  Json full = empty;
  full["entities"] = Json::array({Json{{"name", "Sales"}}});
  with.extensions = &full;
  ReportWriter::save(with);
  EXPECT_EQ(read_file(extensions), core::dumps_json(full));
}

TEST_F(WriterTest, EmptyPlatformLeavesTheFileAlone) {
  const Json empty = Json::object();
  write_file(report() / ".platform", "kept");
  ReportWriter::save(ReportDocuments{.report_folder = report(),
                                     .definition_folder = definition(),
                                     .json = report_json_,
                                     .platform = empty});
  EXPECT_EQ(read_file(report() / ".platform"), "kept");
}

TEST_F(WriterTest, UnreadableFileOnDiskStopsEveryModeButDisabled) {
  const fs::path page_json = definition() / "pages" / "p1" / "page.json";
  PageDocument page{.path = definition() / "pages" / "p1", .report_dir = report(), .json = page_};

  write_file(page_json, "{ not json");
  EXPECT_THROW(PageWriter::save(page, {.validation_mode = ValidationMode::LENIENT}), core::JSONDecodeError);
  EXPECT_EQ(read_file(page_json), "{ not json");

  write_file(page_json, "[1, 2]");
  try {
    PageWriter::save(page);
    FAIL() << "saved";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Expected a JSON object at " + page_json.string());
  }

  PageWriter::save(page, {.validation_mode = ValidationMode::DISABLED});
  EXPECT_EQ(read_file(page_json), core::dumps_json(page_));
}

TEST_F(WriterTest, DeclaredVersionMissingLocallyFallsBackAndWarns) {
  // A version that exists nowhere locally validates against the built-in
  // one; its own "$schema" passes although the built-in schema pins another.
  Json older = report_json_;
  older["$schema"] = report_schema_url("report", "1.0.0");
  older["layoutOptimization"] = "None";
  core::ScopedWarningCapture capture;
  ReportWriter::save(docs(older));
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(older));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0],
            "Declared schema 'report' version '1.0.0' is not available locally; validation used bundled "
            "fallback schema 'report'.");

  // Real errors still count against the fallback schema.
  older["bogus"] = 1;
  EXPECT_THROW(ReportWriter::save(docs(older)), SchemaValidationError);
}

TEST_F(WriterTest, WarningIsAttributedToTheGivenSite) {
  Json edited = report_json_;
  edited["bogus"] = 1;
  core::ScopedWarningCapture capture;
  const auto here = core::source_location::current();
  ReportWriter::save(docs(edited), {.validation_mode = ValidationMode::LENIENT, .where = here});
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].line, here.line());
  EXPECT_EQ(capture.records()[0].file, std::string(here.file_name()));
}

TEST_F(WriterTest, PageWithoutReportFolderIsNotGuarded) {
  const fs::path outside = tmp_ / "loose" / "p9";
  PageDocument page{.path = outside, .report_dir = std::nullopt, .json = page_};
  PageWriter::save(page);
  EXPECT_EQ(read_file(outside / "page.json"), core::dumps_json(page_));

  page.report_dir = report();
  try {
    PageWriter::save(page);
    FAIL() << "saved";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("page_path must stay inside ", 0), 0u) << error.what();
  }
}

class VisualWriterTest : public WriterTest {
protected:
  VisualWriterTest() {
    visual_ = Json{{"$schema", report_schema_url("visualContainer", bundled("visualContainer"))},
                   {"name", "v1"},
                   {"position", {{"x", 0}, {"y", 0}}}};
    mobile_ = Json{{"position", {{"x", 1}}}};
    fs::create_directories(folder());
  }
  fs::path folder() const { return definition() / "pages" / "p1" / "visuals" / "v1"; }
  Json visual_, mobile_;
};

TEST_F(VisualWriterTest, FolderPathGetsVisualJsonAndMobileGoesBesideIt) {
  VisualDocuments visual{.data = visual_, .mobile_data = &mobile_};
  VisualPaths paths = VisualWriter::save(visual, folder());
  EXPECT_EQ(paths.visual_path, folder() / "visual.json");
  EXPECT_EQ(paths.mobile_path, folder() / "mobile.json");
  EXPECT_EQ(read_file(folder() / "visual.json"), core::dumps_json(visual_));
  EXPECT_EQ(read_file(folder() / "mobile.json"), core::dumps_json(mobile_));
}

TEST_F(VisualWriterTest, WithoutAnyPathTheSaveIsRefused) {
  VisualDocuments visual{.data = visual_};
  try {
    VisualWriter::save(visual);
    FAIL() << "saved";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "No path specified and visual was not loaded from a file");
  }
}

TEST_F(VisualWriterTest, RefusedMobileStopsBeforeVisualJson) {
  Json bad_mobile{{"bogus", 1}};
  VisualDocuments visual{.data = visual_, .visual_path = folder() / "visual.json", .mobile_data = &bad_mobile};
  try {
    VisualWriter::save(visual);
    FAIL() << "saved";
  } catch (const SchemaValidationError& error) {
    EXPECT_EQ(error.schema_type, "visualContainerMobileState");
  }
  EXPECT_FALSE(fs::exists(folder() / "visual.json"));
  EXPECT_FALSE(fs::exists(folder() / "mobile.json"));
}

TEST_F(VisualWriterTest, MobileDeclaringAnotherVersionIsCheckedAsTheBuiltInOne) {
  // The built-in schema pins "$schema" to its own address; another version of
  // the same schema must not refuse the save on that line alone, and the file
  // keeps the address it declared.
  Json mobile = mobile_;
  mobile["$schema"] = report_schema_url("visualContainerMobileState", "1.0.0");
  VisualDocuments visual{.data = visual_, .visual_path = folder() / "visual.json", .mobile_data = &mobile};
  {
    core::ScopedWarningCapture capture;
    VisualWriter::save(visual);
    EXPECT_TRUE(capture.messages().empty());
  }
  EXPECT_EQ(read_file(folder() / "mobile.json"), core::dumps_json(mobile));

  // The rest of the document is still judged by the schema.
  mobile["bogus"] = 1;
  EXPECT_THROW(VisualWriter::save(visual), SchemaValidationError);

  // An address of another schema is not admitted.
  mobile.erase("bogus");
  mobile["$schema"] = report_schema_url("visualContainer", "1.0.0");
  try {
    VisualWriter::save(visual);
    FAIL() << "saved";
  } catch (const SchemaValidationError& error) {
    ASSERT_EQ(error.errors.size(), 1u);
    EXPECT_EQ(error.errors[0].rfind("Visualcontainermobilestate schema validation failed:\n$schema: ", 0), 0u)
        << error.errors[0];
  }
}

TEST_F(VisualWriterTest, ValidateOnlyWritesNothing) {
  VisualDocuments visual{.data = visual_, .visual_path = folder() / "visual.json", .mobile_data = &mobile_};
  VisualPaths paths = VisualWriter::validate_only(visual);
  EXPECT_EQ(paths.visual_path, folder() / "visual.json");
  EXPECT_EQ(paths.mobile_path, folder() / "mobile.json");
  EXPECT_FALSE(fs::exists(folder() / "visual.json"));
}

TEST_F(VisualWriterTest, VisualOutsideItsPagesReportIsRefused) {
  VisualDocuments visual{.data = visual_, .visual_path = tmp_ / "Other.Report" / "visual.json"};
  visual.report_dir = report();
  EXPECT_THROW(VisualWriter::save(visual), core::ValueError);
  // Without a page the nearest ".Report" ancestor is the root, and the file is inside it.
  visual.report_dir = std::nullopt;
  VisualWriter::save(visual);
  EXPECT_TRUE(fs::exists(tmp_ / "Other.Report" / "visual.json"));
}

TEST_F(WriterTest, ThemeIsValidatedAndWritten) {
  const fs::path path = report() / "StaticResources" / "RegisteredResources" / "Custom.json";
  Json theme{{"name", "Custom"}, {"dataColors", Json::array({"#112233"})}};
  ThemeWriter::save(ThemeDocument{.json = theme, .path = path});
  EXPECT_EQ(read_file(path), core::dumps_json(theme));

  Json nameless{{"dataColors", Json::array()}};
  try {
    ThemeWriter::save(ThemeDocument{.json = nameless, .path = path, .report_folder = report()});
    FAIL() << "saved";
  } catch (const SchemaValidationError& error) {
    EXPECT_EQ(error.schema_type, "theme");
    EXPECT_EQ(error.errors, std::vector<std::string>{"Theme schema validation failed:\n(root): 'name' is a required property"});
  }
  EXPECT_EQ(read_file(path), core::dumps_json(theme));
}

// ---- bookmarks ----

class BookmarkWriterTest : public WriterTest {
protected:
  fs::path bookmarks() const { return definition() / "bookmarks"; }
  fs::path payload(const std::string& name) const { return bookmarks() / (name + ".bookmark.json"); }
  Json bookmark(const std::string& name) const {
    return Json{{"$schema", report_schema_url("bookmark", bundled("bookmark"))},
                {"name", name},
                {"displayName", "Bookmark " + name}};
  }
  Json metadata(std::vector<std::string> names) const {
    Json items = Json::array();
    for (const auto& n : names) items.push_back(Json{{"name", n}});
    return Json{{"$schema", report_schema_url("bookmarksMetadata", bundled("bookmarksMetadata"))}, {"items", items}};
  }
};

TEST_F(BookmarkWriterTest, SaveWritesPayloadAndMetadataTogether) {
  const Json b1 = bookmark("b1");
  const Json meta = metadata({"b1"});
  BookmarkWriter::save(BookmarkDocument{.json = b1, .path = payload("b1"), .report_folder = report()},
                       {.metadata = &meta, .metadata_path = bookmarks() / "bookmarks.json"});
  EXPECT_EQ(read_file(payload("b1")), core::dumps_json(b1));
  EXPECT_EQ(read_file(bookmarks() / "bookmarks.json"), core::dumps_json(meta));
  EXPECT_TRUE(backups_in(bookmarks()).empty());
}

TEST_F(BookmarkWriterTest, MetadataWithoutPathWritesThePayloadOnly) {
  const Json b1 = bookmark("b1");
  const Json meta = metadata({"b1"});
  BookmarkWriter::save(BookmarkDocument{.json = b1, .path = payload("b1")}, {.metadata = &meta});
  EXPECT_TRUE(fs::exists(payload("b1")));
  EXPECT_FALSE(fs::exists(bookmarks() / "bookmarks.json"));
}

TEST_F(BookmarkWriterTest, RefusedMetadataWritesNeitherFile) {
  const Json b1 = bookmark("b1");
  Json meta = metadata({"b1"});
  meta["bogus"] = true;
  EXPECT_THROW(BookmarkWriter::save(BookmarkDocument{.json = b1, .path = payload("b1")},
                                    {.metadata = &meta, .metadata_path = bookmarks() / "bookmarks.json"}),
               SchemaValidationError);
  EXPECT_FALSE(fs::exists(payload("b1")));
  EXPECT_FALSE(fs::exists(bookmarks() / "bookmarks.json"));
}

// The N-th write of a two-file save fails, for every N: both files end
// byte-identical to what they were, with no backup or temporary file left.
class BookmarkSaveFaultTest : public BookmarkWriterTest, public ::testing::WithParamInterface<int> {};

TEST_P(BookmarkSaveFaultTest, BothFilesEndAsTheyWere) {
  write_json(payload("b1"), bookmark("b1"));
  write_json(bookmarks() / "bookmarks.json", metadata({"b0", "b1"}));
  ::chmod((bookmarks() / "bookmarks.json").c_str(), 0640);
  const auto before = tree(report());

  Json b1 = bookmark("b1");
  b1["displayName"] = "Renamed";
  const Json meta = metadata({"b1", "b0"});
  const std::vector<fs::path> order{payload("b1"), bookmarks() / "bookmarks.json"};
  TrackerGuard tracker(order[GetParam()]);
  EXPECT_THROW(BookmarkWriter::save(BookmarkDocument{.json = b1, .path = payload("b1"), .report_folder = report()},
                                    {.metadata = &meta, .metadata_path = bookmarks() / "bookmarks.json"}),
               core::OSError);
  EXPECT_EQ(tree(report()), before);
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, BookmarkSaveFaultTest, ::testing::Values(0, 1));

TEST_F(BookmarkWriterTest, RemoveTakesPayloadsAwayAndRewritesMetadata) {
  write_json(payload("b1"), bookmark("b1"));
  write_json(payload("b2"), bookmark("b2"));
  write_json(bookmarks() / "bookmarks.json", metadata({"b1", "b2"}));
  const Json b1 = bookmark("b1");
  const Json b3 = bookmark("b3");  // never saved: skipped
  const Json meta = metadata({"b2"});
  std::vector<BookmarkDocument> gone{{b1, payload("b1"), report()}, {b3, payload("b3"), report()}};
  BookmarkWriter::remove(gone, meta, bookmarks() / "bookmarks.json");
  EXPECT_FALSE(fs::exists(payload("b1")));
  EXPECT_TRUE(fs::exists(payload("b2")));
  EXPECT_EQ(read_file(bookmarks() / "bookmarks.json"), core::dumps_json(meta));
  EXPECT_TRUE(backups_in(bookmarks()).empty());
}

TEST_F(BookmarkWriterTest, FailedRemovalPutsEveryFileBack) {
  write_json(payload("b1"), bookmark("b1"));
  write_json(payload("b2"), bookmark("b2"));
  write_json(bookmarks() / "bookmarks.json", metadata({"b1", "b2"}));
  const auto before = tree(report());
  const Json b1 = bookmark("b1");
  const Json b2 = bookmark("b2");
  const Json meta = metadata({});
  std::vector<BookmarkDocument> gone{{b1, payload("b1"), report()}, {b2, payload("b2"), report()}};
  {
    TrackerGuard tracker(bookmarks() / "bookmarks.json");
    try {
      BookmarkWriter::remove(gone, meta, bookmarks() / "bookmarks.json");
      FAIL() << "removed";
    } catch (const core::OSError& error) {
      EXPECT_EQ(std::string(error.what()), "injected write failure");
    }
  }
  EXPECT_EQ(tree(report()), before);
}

TEST_F(BookmarkWriterTest, FailedRemovalDeletesMetadataThatDidNotExist) {
  write_json(payload("b1"), bookmark("b1"));
  const auto before = tree(report());
  const Json b1 = bookmark("b1");
  const Json meta = metadata({});
  std::vector<BookmarkDocument> gone{{b1, payload("b1"), report()}};
  // The failing write leaves something at the metadata path first.
  TrackerGuard tracker(bookmarks() / "bookmarks.json",
                       [&] { write_file(bookmarks() / "bookmarks.json", "partial"); });
  EXPECT_THROW(BookmarkWriter::remove(gone, meta, bookmarks() / "bookmarks.json",
                                      {.validation_mode = ValidationMode::DISABLED}),
               core::OSError);
  EXPECT_EQ(tree(report()), before);
}

TEST_F(BookmarkWriterTest, RemovalThatCannotPutAPayloadBackKeepsItsBackup) {
  write_json(payload("b1"), bookmark("b1"));
  write_json(bookmarks() / "bookmarks.json", metadata({"b1"}));
  const Json b1 = bookmark("b1");
  const Json meta = metadata({});
  std::vector<BookmarkDocument> gone{{b1, payload("b1"), report()}};
  TrackerGuard tracker(bookmarks() / "bookmarks.json",
                       [&] { write_file(payload("b1") / "blocker", "x"); });
  try {
    BookmarkWriter::remove(gone, meta, bookmarks() / "bookmarks.json");
    FAIL() << "removed";
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to restore every bookmark transaction file");
    EXPECT_TRUE(error.cause());
  }
  auto left = backups_in(bookmarks());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".b1.bookmark.json.ravok-backup-", 0), 0u);
  EXPECT_EQ(read_file(bookmarks() / left[0]), core::dumps_json(b1));
  EXPECT_EQ(read_file(bookmarks() / "bookmarks.json"), core::dumps_json(metadata({"b1"})));
}

TEST_F(BookmarkWriterTest, RefusedRemovalChangesNothing) {
  write_json(payload("b1"), bookmark("b1"));
  write_json(bookmarks() / "bookmarks.json", metadata({"b1"}));
  const auto before = tree(report());
  const Json b1 = bookmark("b1");
  Json meta = metadata({});
  meta["bogus"] = 1;
  std::vector<BookmarkDocument> gone{{b1, payload("b1"), report()}};
  EXPECT_THROW(BookmarkWriter::remove(gone, meta, bookmarks() / "bookmarks.json"), SchemaValidationError);
  EXPECT_EQ(tree(report()), before);
}

// ---- Microsoft's schemas on realistic documents ----------------------------------------

// The built-in schemas the build installs, over documents shaped like the
// files Power BI Desktop writes.
class PublishedSchemaTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ravok_test::use_built_data(tmp_, env_)) {
      GTEST_SKIP() << "the built-in schemas are not installed in the build tree";
    }
    _reset_validators();
    const fs::path fixtures = ravok_test::source_dir() / "tests" / "fixtures" / "json_schema" / "report";
    fs::create_directories(definition() / "pages" / "p1" / "visuals" / "v1");
    fs::copy_file(fixtures / "report.json", definition() / "report.json");
    fs::copy_file(fixtures / "visual_bar.json", visual_json());
    platform_ = Json::object();
  }
  void TearDown() override { _reset_validators(); }

  fs::path report() const { return tmp_ / "Sales.Report"; }
  fs::path definition() const { return report() / "definition"; }
  fs::path visual_json() const { return definition() / "pages" / "p1" / "visuals" / "v1" / "visual.json"; }
  Json report_json() const { return core::read_json_file(definition() / "report.json"); }
  void save_report(const Json& json, ValidationMode mode = ValidationMode::STRICT) const {
    ReportWriter::save(ReportDocuments{.report_folder = report(),
                                       .definition_folder = definition(),
                                       .json = json,
                                       .platform = platform_},
                       {.validation_mode = mode});
  }
  void save_visual(const Json& data) const {
    VisualWriter::save(VisualDocuments{.data = data, .visual_path = visual_json(), .report_dir = report()});
  }

  TempDir tmp_;
  ravok_test::ScopedEnv env_;
  Json platform_;
};

TEST_F(PublishedSchemaTest, CleanEditSaves) {
  Json edited = report_json();
  edited["settings"]["useEnhancedTooltips"] = false;
  core::ScopedWarningCapture capture;
  save_report(edited);
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(edited));
  EXPECT_TRUE(capture.messages().empty());
}

TEST_F(PublishedSchemaTest, UnknownPropertyIsRefusedWarnedOrWrittenByMode) {
  const std::string before = read_file(definition() / "report.json");
  Json edited = report_json();
  edited["bogus"] = 1;
  const std::string failure =
      "Report schema validation failed:\n(root): Additional properties are not allowed ('bogus' was unexpected)";
  core::ScopedWarningCapture capture;
  try {
    save_report(edited);
    FAIL() << "saved";
  } catch (const SchemaValidationError& error) {
    EXPECT_EQ(std::string(error.what()), "Schema validation failed for 'report': " + failure);
  }
  EXPECT_EQ(read_file(definition() / "report.json"), before);

  save_report(edited, ValidationMode::LENIENT);
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(edited));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{failure});

  Json more = edited;
  more["bogus"] = 2;
  save_report(more, ValidationMode::DISABLED);
  EXPECT_EQ(read_file(definition() / "report.json"), core::dumps_json(more));
  EXPECT_EQ(capture.messages().size(), 1u);
}

TEST_F(PublishedSchemaTest, UnknownPropertyOnDiskDoesNotBlockAnUnrelatedEdit) {
  Json on_disk = core::read_json_file(visual_json());
  on_disk["legacyThing"] = true;
  write_file(visual_json(), core::dumps_json(on_disk));
  Json moved = on_disk;
  moved["position"]["x"] = 320;
  core::ScopedWarningCapture capture;
  save_visual(moved);
  EXPECT_EQ(read_file(visual_json()), core::dumps_json(moved));
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"Visual save preserved pre-existing schema validation diagnostics:\n"
                                     "(root): Additional properties are not allowed ('legacyThing' was unexpected)"});

  Json worse = moved;
  worse["position"]["bogus"] = 1;
  EXPECT_THROW(save_visual(worse), SchemaValidationError);
  EXPECT_EQ(read_file(visual_json()), core::dumps_json(moved));
}

TEST_F(PublishedSchemaTest, VersionNotShippedSavesAgainstTheBuiltInOne) {
  // Desktop writes visualContainer versions newer than the published set.
  Json visual = core::read_json_file(visual_json());
  visual["$schema"] = report_schema_url("visualContainer", "2.11.0");
  core::ScopedWarningCapture capture;
  save_visual(visual);
  EXPECT_EQ(read_file(visual_json()), core::dumps_json(visual));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0], "Declared schema 'visualContainer' version '2.11.0' is not available locally; "
                                   "validation used bundled fallback schema 'visual'.");
}

}  // namespace
