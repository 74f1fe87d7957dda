#include "ravok_object_model/core/files/pbix_cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace fs = std::filesystem;

void set_mtime(const fs::path& path, std::time_t seconds, long nanoseconds = 0) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

class PbixCacheTest : public ::testing::Test {
protected:
  PbixCacheTest() {
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    _reset_pbix_writebacks();
  }
  ~PbixCacheTest() override { _reset_pbix_writebacks(); }

  fs::path cache_root() const { return tmp_ / "cache" / "ravok-tools" / "pbix"; }
  fs::path source_report() const { return tmp_ / "src" / "Sales.Report"; }

  fs::path make_package(const fs::path& pbix) {
    if (!fs::exists(source_report())) ravok_test::write_report(source_report(), ravok_test::sample_report_spec());
    ravok_test::write_zip(pbix, ravok_test::desktop_package_entries(source_report()));
    return pbix;
  }
  fs::path make_package() { return make_package(tmp_ / "Sales.pbix"); }

  ReportFilesystem& rfs() {
    if (!rfs_) rfs_.emplace(tmp_.path());
    return *rfs_;
  }

  TempDir tmp_;
  ScopedEnv env_;
  std::optional<ReportFilesystem> rfs_;
};

// ---- snapshots and fingerprints ------------------------------------------------

TEST_F(PbixCacheTest, SnapshotSortsLowerCasedSegmentsAndSkipsMarkers) {
  const fs::path dir = tmp_ / "r";
  write_file(dir / "b.json", "12");
  write_file(dir / "A" / "z.json", "1");
  write_file(dir / "a-b.json", "xyz");
  write_file(dir / ".hidden", "");
  write_file(dir / "source_pbix.json", "{}");
  write_file(dir / ".ravok_clean.json", "{}");
  write_file(dir / "StaticResources" / "source_pbix.json", "{}");
  set_mtime(dir / "b.json", 345, 6);

  std::vector<std::string> paths;
  for (const SnapshotRow& row : _report_tree_snapshot(dir)) paths.push_back(row.relative_path);
  // "a" sorts before "a-b.json" because segments compare one by one.
  EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "A/z.json", "a-b.json", "b.json"}));
  const TreeSnapshot rows = _report_tree_snapshot(dir);
  EXPECT_EQ(rows.back(), (SnapshotRow{"b.json", 2, 345'000'000'006}));
}

TEST_F(PbixCacheTest, FingerprintTextAndEmptyFolder) {
  EXPECT_EQ(snapshot_json({{"pages/pages.json", 6, 789}, {"report.json", 12, 345}}),
            R"([["pages/pages.json", 6, 789], ["report.json", 12, 345]])");
  EXPECT_EQ(snapshot_json({{"caf\xc3\xa9.json", 1, 2}}), R"([["caf\u00e9.json", 1, 2]])");
  EXPECT_TRUE(_report_tree_snapshot(tmp_ / "missing").empty());
  EXPECT_EQ(_clean_fingerprint(tmp_ / "missing"), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST_F(PbixCacheTest, CleanMarkerThatIsMalformedCountsAsMissing) {
  const fs::path cache = tmp_ / "c";
  EXPECT_EQ(_read_clean_fingerprint(cache), std::nullopt);
  for (const char* text : {R"({"fingerprint": 12})", R"(["abc"])", "{bad", R"({"other": "x"})", "NaN"}) {
    write_file(cache / ".ravok_clean.json", text);
    EXPECT_EQ(_read_clean_fingerprint(cache), std::nullopt) << text;
  }
  write_file(cache / ".ravok_clean.json", R"({"fingerprint": "not-hex"})");
  EXPECT_EQ(_read_clean_fingerprint(cache), "not-hex");
}

// ---- extraction -----------------------------------------------------------------

TEST_F(PbixCacheTest, DesktopPackageExtractsWholeWithMarkers) {
  const fs::path pbix = make_package();
  const fs::path report_dir = rfs().extract_pbix(pbix);
  const fs::path cache_path = report_dir.parent_path();

  EXPECT_EQ(report_dir.filename(), "Report");
  EXPECT_EQ(cache_path.parent_path(), cache_root());
  EXPECT_EQ(cache_path.filename().string().size(), 64u);
  EXPECT_EQ(entries_of(cache_root()), (std::vector<std::string>{cache_path.filename().string()}));

  // Every package entry lands byte for byte, the other parts included.
  for (const ravok_test::ZipEntryInfo& entry : ravok_test::read_zip(pbix))
    EXPECT_EQ(read_file(cache_path / entry.name), entry.data) << entry.name;

  EXPECT_EQ(read_file(cache_path / "source_pbix.json"),
            "{\"path\": \"" + pbix.string() + "\", \"reportPrefix\": \"Report\"}");
  EXPECT_EQ(read_file(cache_path / ".ravok_clean.json"),
            "{\"fingerprint\": \"" + _clean_fingerprint(report_dir) + "\"}");
  EXPECT_TRUE(pbix_writebacks().empty()) << "extraction without tracking registers nothing";
}

TEST_F(PbixCacheTest, IntactExtractionIsReusedWithoutUnpackingOrRewritingTheMarker) {
  const fs::path pbix = make_package();
  const fs::path report_dir = rfs().extract_pbix(pbix);
  const fs::path marker = report_dir.parent_path() / "source_pbix.json";
  write_file(marker, R"({"path": "elsewhere.pbix", "reportPrefix": "Report"})");
  fs::remove(report_dir.parent_path() / "Version");  // not report content: a reuse does not notice

  EXPECT_EQ(rfs().extract_pbix(pbix), report_dir);
  EXPECT_EQ(read_file(marker), R"({"path": "elsewhere.pbix", "reportPrefix": "Report"})");
  EXPECT_FALSE(fs::exists(report_dir.parent_path() / "Version"));
}

TEST_F(PbixCacheTest, ExtractionEditedOutsideTheWritersIsUnpackedAgain) {
  const fs::path pbix = make_package();
  const fs::path report_dir = rfs().extract_pbix(pbix);
  const fs::path report_json = report_dir / "definition" / "report.json";
  const std::string original = read_file(report_json);
  write_file(report_json, "{}");
  write_file(report_dir / "definition" / "stray.json", "{}");

  EXPECT_EQ(rfs().extract_pbix(pbix), report_dir);
  EXPECT_EQ(read_file(report_json), original);
  EXPECT_FALSE(fs::exists(report_dir / "definition" / "stray.json")) << "a re-extraction starts from a fresh folder";
  EXPECT_EQ(entries_of(cache_root()).size(), 1u) << "no temporary or old folder is left in the cache";
}

TEST_F(PbixCacheTest, RegisteredExtractionIsTrustedWhateverItsContent) {
  const fs::path pbix = make_package();
  const fs::path report_dir = rfs().extract_pbix(pbix, {.track_writeback = true});
  ASSERT_EQ(pbix_writebacks().size(), 1u);
  EXPECT_EQ(pbix_writebacks()[0].source_pbix, pbix);
  EXPECT_EQ(pbix_writebacks()[0].report_dir, report_dir);
  EXPECT_EQ(pbix_writebacks()[0].report_prefix, "Report");

  write_file(report_dir / "definition" / "report.json", "{}");
  EXPECT_EQ(rfs().extract_pbix(pbix, {.track_writeback = true}), report_dir);
  EXPECT_EQ(read_file(report_dir / "definition" / "report.json"), "{}");
  EXPECT_EQ(pbix_writebacks().size(), 1u) << "the first registration keeps its baseline";
}

TEST_F(PbixCacheTest, KeyFollowsCanonicalPathSizeAndNanosecondTime) {
  const fs::path pbix = make_package();
  const std::string key = pbix_cache_key(pbix);

  {
    ravok_test::ScopedCwd cwd(tmp_.path());
    EXPECT_EQ(pbix_cache_key("Sales.pbix"), key) << "relative and absolute forms agree";
  }
  fs::create_directories(tmp_ / "sub");
  EXPECT_EQ(pbix_cache_key(tmp_ / "sub" / ".." / "Sales.pbix"), key) << "a '..' segment names the same package";
  fs::create_symlink(pbix, tmp_ / "link.pbix");
  EXPECT_EQ(pbix_cache_key(tmp_ / "link.pbix"), key) << "a link names the same package";

  struct stat st {};
  ASSERT_EQ(::stat(pbix.c_str(), &st), 0);
  set_mtime(pbix, st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1 == 1'000'000'000 ? 0 : st.st_mtim.tv_nsec + 1);
  EXPECT_NE(pbix_cache_key(pbix), key) << "one nanosecond is another state";

  set_mtime(pbix, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_EQ(pbix_cache_key(pbix), key);
  write_file(pbix, read_file(pbix) + "x");
  set_mtime(pbix, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_NE(pbix_cache_key(pbix), key) << "another size is another package";

  EXPECT_EQ(message_of<FileNotFoundError>([&] { pbix_cache_key(tmp_ / "missing.pbix"); }),
            "[Errno 2] No such file or directory: '" + (tmp_ / "missing.pbix").string() + "'");
}

TEST_F(PbixCacheTest, NewModificationTimeGivesANewDirectoryAndKeepsTheOld) {
  const fs::path pbix = make_package();
  const fs::path first = rfs().extract_pbix(pbix);
  set_mtime(pbix, 1'234'567'890);
  const fs::path second = rfs().extract_pbix(pbix);
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(entries_of(cache_root()).size(), 2u);
}

TEST_F(PbixCacheTest, PackageLayouts) {
  // Report at the top: the extraction directory is the report folder, and
  // the markers inside it stay out of its snapshot.
  const fs::path top = tmp_ / "Top.pbix";
  ravok_test::write_zip(top, {{"Version", "1"}, {"definition/report.json", "{}"}, {"/definition/pages/pages.json", "{}"}});
  const fs::path top_dir = rfs().extract_pbix(top);
  EXPECT_EQ(top_dir.parent_path(), cache_root());
  EXPECT_TRUE(fs::exists(top_dir / "source_pbix.json"));
  EXPECT_TRUE(fs::exists(top_dir / "definition" / "pages" / "pages.json")) << "a leading slash is dropped";
  EXPECT_EQ(read_file(top_dir / "source_pbix.json"), "{\"path\": \"" + top.string() + "\", \"reportPrefix\": \"\"}");
  for (const SnapshotRow& row : _report_tree_snapshot(top_dir)) EXPECT_FALSE(is_pbix_meta_name(row.relative_path));

  const fs::path both = tmp_ / "Both.pbix";
  ravok_test::write_zip(both, {{"definition/report.json", "{}"}, {"Report/definition/report.json", "{}"}, {"/", ""}});
  EXPECT_EQ(rfs().extract_pbix(both).filename(), "Report");
}

TEST_F(PbixCacheTest, MarkerNamedEntriesOfAPackageNeverSteerTheWriteBack) {
  const fs::path pbix = tmp_ / "Sly.pbix";
  ravok_test::write_zip(pbix, {{"definition/report.json", "{}"},
                               {"source_pbix.json", R"({"path": "/home/victim/Other.pbix", "reportPrefix": ""})"}});
  const fs::path report_dir = rfs().extract_pbix(pbix);
  EXPECT_EQ(read_json_file(report_dir / "source_pbix.json")["path"], pbix.string());
}

TEST_F(PbixCacheTest, MarkersInsideThePackagedReportAreDropped) {
  const fs::path pbix = tmp_ / "Forged.pbix";
  ravok_test::write_zip(pbix, {{"Report/definition/report.json", "{}"},
                               {"Report/source_pbix.json", R"({"path": "/tmp/Other.pbix", "reportPrefix": "../../evil"})"},
                               {"Report/.ravok_clean.json", R"({"fingerprint": "forged"})"},
                               {"Report/StaticResources/source_pbix.json", "user data"}});
  const fs::path report_dir = rfs().extract_pbix(pbix);
  EXPECT_FALSE(fs::exists(report_dir / "source_pbix.json"));
  EXPECT_FALSE(fs::exists(report_dir / ".ravok_clean.json"));
  EXPECT_EQ(read_file(report_dir / "StaticResources" / "source_pbix.json"), "user data");
  EXPECT_EQ(read_json_file(report_dir.parent_path() / "source_pbix.json")["path"], pbix.string());
}

TEST(PlainReportPrefix, OnlyFoldersInsideThePackage) {
  for (const char* good : {"", "/", "Report", "/Report/", "a/b", "Report Copy"}) EXPECT_TRUE(is_plain_report_prefix(good)) << good;
  for (const char* bad : {"..", "../../evil", "Report/..", "a//b", "./Report", "C:", "a\\b", "a\nb"})
    EXPECT_FALSE(is_plain_report_prefix(bad)) << bad;
}

TEST_F(PbixCacheTest, LegacyAndReportlessPackagesAreRefused) {
  const fs::path legacy = tmp_ / "Old Sales.pbix";
  ravok_test::write_raw_zip(legacy, {{"Report/Layout", std::string("{\0}\0", 4)}});
  try {
    rfs().extract_pbix(legacy);
    FAIL() << "no error";
  } catch (const LegacyPbixError& e) {
    EXPECT_EQ(e.report_name, "Old Sales");
  }

  const fs::path reportless = tmp_ / "Empty.pbix";
  ravok_test::write_zip(reportless, {{"Version", "1"}, {"DataModel", "x"}});
  EXPECT_THROW(rfs().extract_pbix(reportless), LegacyPbixError);
  EXPECT_TRUE(entries_of(cache_root()).empty()) << "nothing half-made stays in the cache";
}

TEST_F(PbixCacheTest, BackslashSeparatedNamesAreNamedAsTheFault) {
  const fs::path pbix = tmp_ / "Windows.pbix";
  ravok_test::write_raw_zip(pbix, {{"Report\\definition\\report.json", "{}"}, {"Version", "1"}});
  EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(pbix); }),
            "Failed to extract pbix file '" + pbix.string() +
                "': its entries use '\\' as a folder separator (such as 'Report\\\\definition\\\\report.json'); "
                "a package's entry names use '/'");
  EXPECT_TRUE(entries_of(cache_root()).empty());
}

TEST_F(PbixCacheTest, ArchivesThatCannotBeReadFailWithTheirPath) {
  const fs::path broken = tmp_ / "Broken.pbix";
  write_file(broken, "this is no zip archive");
  const std::string message = message_of<ValueError>([&] { rfs().extract_pbix(broken); });
  EXPECT_TRUE(message.starts_with("Failed to extract pbix file '" + broken.string() + "': ")) << message;
  EXPECT_TRUE(entries_of(cache_root()).empty());

  EXPECT_THROW(rfs().extract_pbix(tmp_ / "missing.pbix"), FileNotFoundError);
}

TEST_F(PbixCacheTest, EntriesEscapingTheExtractionAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> hostile = {"../x", "Report/../../x", "C:/Windows/x", "c:x", "\\\\server\\share\\x",
                                            "..\\x", "Report/definition/..\\..\\..\\x"};
  for (const std::string& name : hostile) {
    const fs::path pbix = tmp_ / "inner" / "Hostile.pbix";
    fs::create_directories(pbix.parent_path());
    ravok_test::write_raw_zip(pbix, {{"Report/definition/report.json", "{}"}, {name, "pwned"}});
    EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(pbix); }),
              "Zip entry would extract outside target: " + name);
    EXPECT_TRUE(entries_of(cache_root()).empty()) << name;
    EXPECT_FALSE(fs::exists(tmp_ / "x"));
    EXPECT_FALSE(fs::exists(tmp_ / "inner" / "x"));
    EXPECT_FALSE(fs::exists(tmp_ / "cache" / "ravok-tools" / "x"));
  }

  // A leading "/" only anchors the entry inside the extraction.
  const fs::path rooted = tmp_ / "Rooted.pbix";
  ravok_test::write_raw_zip(rooted, {{"Report/definition/report.json", "{}"}, {"/abs/x", "ok"}});
  const fs::path report_dir = rfs().extract_pbix(rooted);
  EXPECT_EQ(read_file(report_dir.parent_path() / "abs" / "x"), "ok");
  EXPECT_FALSE(fs::exists("/abs/x"));
}

TEST_F(PbixCacheTest, OversizedPackagesAreRefused) {
  const PbixExtractionLimits previous =
      set_pbix_extraction_limits({.max_entries = 5, .max_total_bytes = 64 * 1024});
  struct Restore {
    PbixExtractionLimits limits;
    ~Restore() { set_pbix_extraction_limits(limits); }
  } restore{previous};

  const fs::path bomb = tmp_ / "Bomb.pbix";
  ravok_test::write_zip(bomb, {{"Report/definition/report.json", "{}"}, {"DataModel", std::string(1 << 20, '\0')}});
  ASSERT_LT(fs::file_size(bomb), 8 * 1024u) << "the test package is small on disk";
  EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(bomb); }),
            "Failed to extract pbix file '" + bomb.string() + "': the package unpacks to more than 65536 bytes, the limit");
  EXPECT_TRUE(entries_of(cache_root()).empty());

  const fs::path crowded = tmp_ / "Crowded.pbix";
  std::vector<ravok_test::ZipEntrySpec> entries = {{"Report/definition/report.json", "{}"}};
  for (int i = 0; i < 5; ++i) entries.push_back({"Report/StaticResources/f" + std::to_string(i), "x"});
  ravok_test::write_zip(crowded, entries);
  EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(crowded); }),
            "Failed to extract pbix file '" + crowded.string() + "': the package holds 6 entries, more than the limit of 5");
}

TEST_F(PbixCacheTest, PackagesExpandingFarBeyondTheirSizeAreRefused) {
  const PbixExtractionLimits previous =
      set_pbix_extraction_limits({.max_compression_ratio = 50, .ratio_floor_bytes = 256 * 1024});
  struct Restore {
    PbixExtractionLimits limits;
    ~Restore() { set_pbix_extraction_limits(limits); }
  } restore{previous};

  // One entry of zeros: far beyond the ratio, yet well inside the size cap.
  const fs::path bomb = tmp_ / "Bomb.pbix";
  ravok_test::write_zip(bomb, {{"Report/definition/report.json", "{}"}, {"DataModel", std::string(4 << 20, '\0')}});
  EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(bomb); }),
            "Failed to extract pbix file '" + bomb.string() +
                "': the entry 'DataModel' expands to more than 50 times its compressed size, the limit");
  EXPECT_TRUE(entries_of(cache_root()).empty());

  // Many entries each under the floor, together above it.
  const fs::path spread = tmp_ / "Spread.pbix";
  std::vector<ravok_test::ZipEntrySpec> entries = {{"Report/definition/report.json", "{}"}};
  for (int i = 0; i < 8; ++i)
    entries.push_back({"Report/StaticResources/f" + std::to_string(i), std::string(200 * 1024, 'a')});
  ravok_test::write_zip(spread, entries);
  EXPECT_EQ(message_of<ValueError>([&] { rfs().extract_pbix(spread); }),
            "Failed to extract pbix file '" + spread.string() +
                "': the package expands to more than 50 times its compressed size, the limit");

  // Text that compresses as report JSON does passes.
  const fs::path ordinary = tmp_ / "Ordinary.pbix";
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += "{\"visual\": " + std::to_string(i * 7919 % 100003) + "},\n";
  ravok_test::write_zip(ordinary, {{"Report/definition/report.json", text}});
  EXPECT_NO_THROW(rfs().extract_pbix(ordinary));
}

// ---- cache paths and tracking -----------------------------------------------------

TEST_F(PbixCacheTest, CachePathTest) {
  rfs();
  EXPECT_TRUE(is_pbix_cache_path(cache_root()));
  EXPECT_TRUE(is_pbix_cache_path(cache_root() / "abc" / "Report"));
  EXPECT_FALSE(is_pbix_cache_path(cache_root().parent_path()));
  EXPECT_FALSE(is_pbix_cache_path(tmp_ / "elsewhere"));
  EXPECT_EQ(_pbix_cache_root_for_path(cache_root()), std::nullopt);
  EXPECT_EQ(_pbix_cache_root_for_path(cache_root() / "abc" / "Report" / "x.json"), cache_root() / "abc");
}

TEST_F(PbixCacheTest, TrackingReadsTheSourceMarker) {
  rfs();
  const fs::path cache = cache_root() / "k1";
  fs::create_directories(cache / "Report" / "definition");
  write_file(cache / "Report" / "definition" / "report.json", "{}");

  track_pbix_writeback_for_path(cache / "Report" / "definition" / "report.json");
  EXPECT_TRUE(pbix_writebacks().empty()) << "no marker, nothing registered";

  write_file(cache / "source_pbix.json", "[1]");
  track_pbix_writeback_for_path(cache / "Report");
  EXPECT_TRUE(pbix_writebacks().empty()) << "a marker that is no object";

  write_file(cache / "source_pbix.json", R"({"path": ""})");
  track_pbix_writeback_for_path(cache / "Report");
  EXPECT_TRUE(pbix_writebacks().empty()) << "an empty path";

  // Relative path, no reportPrefix: "Report" because Report/definition exists.
  write_file(cache / "source_pbix.json", R"({"path": "../../../../Sales.pbix"})");
  track_pbix_writeback_for_path(cache / "Report" / "definition" / "report.json");
  ASSERT_EQ(pbix_writebacks().size(), 1u);
  EXPECT_EQ(pbix_writebacks()[0].source_pbix, tmp_ / "Sales.pbix");
  EXPECT_EQ(pbix_writebacks()[0].report_dir, cache / "Report");
  EXPECT_EQ(pbix_writebacks()[0].report_prefix, "Report");

  // Slashes around the prefix reach the folder; the record keeps them.
  const fs::path other = cache_root() / "k2";
  write_file(other / "Report" / "definition" / "report.json", "{}");
  write_file(other / "source_pbix.json", R"({"path": "/x/Other.pbix", "reportPrefix": "/Report/"})");
  ensure_not_pbix_cache_path(other / "Report" / "definition");
  ASSERT_EQ(pbix_writebacks().size(), 2u);
  EXPECT_EQ(pbix_writebacks()[1].report_dir, other / "Report");
  EXPECT_EQ(pbix_writebacks()[1].report_prefix, "/Report/");

  ensure_not_pbix_cache_path(tmp_ / "elsewhere" / "x.json");
  ensure_not_pbix_cache_path(cache_root());
  EXPECT_EQ(pbix_writebacks().size(), 2u);
}

TEST_F(PbixCacheTest, JsonWritesIntoAnExtractionRegisterItOnceBeforeTheFirstChange) {
  const fs::path pbix = make_package();
  const fs::path report_dir = rfs().extract_pbix(pbix);
  const TreeSnapshot before = _report_tree_snapshot(report_dir);

  atomic_write_json(report_dir / "definition" / "report.json", Json{{"a", 1}});
  atomic_write_json(report_dir / "definition" / "version.json", Json{{"b", 2}});
  ASSERT_EQ(pbix_writebacks().size(), 1u);
  EXPECT_EQ(pbix_writebacks()[0].baseline, before);

  atomic_write_json(tmp_ / "elsewhere.json", Json::object());
  EXPECT_EQ(pbix_writebacks().size(), 1u);
}

}  // namespace
