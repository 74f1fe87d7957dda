#include "ravok_object_model/core/files/filesystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::ScopedCwd;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace fs = std::filesystem;

template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other error: " << e.what();
    return {};
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

ReportPath rp(std::string_view text) { return ReportPath::parse(text); }

// The order in which the file system lists a folder's sub-folders.
std::vector<std::string> listing_order(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  return names;
}

class FilesystemTest : public ::testing::Test {
protected:
  FilesystemTest() {
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    fs::create_directories(base());
    _reset_pbix_writebacks();
  }
  ~FilesystemTest() override { _reset_pbix_writebacks(); }

  fs::path base() const { return tmp_ / "base"; }
  fs::path cache_root() const { return tmp_ / "cache" / "ravok-tools" / "pbix"; }

  ReportFilesystem& rfs() {
    if (!rfs_) rfs_.emplace(base());
    return *rfs_;
  }

  fs::path report(const fs::path& dir, const ravok_test::ReportSpec& spec = ravok_test::sample_report_spec()) {
    ravok_test::write_report(dir, spec);
    return dir;
  }

  fs::path package(const fs::path& pbix) {
    const fs::path source = tmp_ / "sources" / pbix.filename().replace_extension(".Report");
    if (!fs::exists(source)) report(source);
    fs::create_directories(pbix.parent_path());
    ravok_test::write_zip(pbix, ravok_test::desktop_package_entries(source));
    return pbix;
  }

  bool in_cache(const fs::path& path) const { return path.string().starts_with(cache_root().string()); }

  TempDir tmp_;
  ScopedEnv env_;
  std::optional<ReportFilesystem> rfs_;
};

// ---- construction ---------------------------------------------------------------

TEST_F(FilesystemTest, ConstructionCreatesTheCacheRoot) {
  ReportFilesystem filesystem("some/relative/");
  EXPECT_EQ(filesystem.base_dir(), "some/relative");
  EXPECT_EQ(filesystem.cache_dir(), cache_root());
  EXPECT_TRUE(fs::is_directory(cache_root()));

  write_file(tmp_ / "blocked", "a file where the cache folder should be");
  env_.set("XDG_CACHE_HOME", (tmp_ / "blocked").string());
  const std::string message = message_of<AppPathError>([] { ReportFilesystem("."); });
  EXPECT_TRUE(message.starts_with("Cannot create cache directory " + (tmp_ / "blocked" / "ravok-tools").string() + ": "))
      << message;
}

// ---- no report named ----------------------------------------------------------------

TEST_F(FilesystemTest, NoNameAndNothingUnambiguousIsAmbiguous) {
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("")); }),
            "Ambiguous report in " + base().string() + ". Specify report name.");
  report(base() / "A.Report");
  report(base() / "B.Report");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("")); }),
            "Ambiguous report in " + base().string() + ". Specify report name.");
}

TEST_F(FilesystemTest, NoNameChoosesTheOnlyFolderThenTheOnlyPackage) {
  report(base() / "A.Report");
  report(base() / "B.Report");
  package(base() / "Sales.pbix");
  const fs::path extracted = rfs().resolve_report(rp(""));
  EXPECT_TRUE(in_cache(extracted)) << extracted;
  EXPECT_TRUE(pbix_writebacks().empty()) << "read access registers nothing";

  rfs().resolve_report(rp(""), {.pbix_access = PbixAccessMode::WRITE});
  EXPECT_EQ(pbix_writebacks().size(), 1u);

  fs::remove_all(base() / "B.Report");
  EXPECT_EQ(rfs().resolve_report(rp("")), base() / "A.Report");
}

// ---- named reports ----------------------------------------------------------------

TEST_F(FilesystemTest, FolderIsPreferredToAPackageOfTheSameName) {
  report(base() / "Sales.Report");
  package(base() / "Sales.pbix");
  EXPECT_EQ(rfs().resolve_report(rp("Sales")), base() / "Sales.Report");
  EXPECT_TRUE(in_cache(rfs().resolve_report(rp("Sales.pbix"))));
}

TEST_F(FilesystemTest, NamesWithSpacesResolveDirectlyAndBelow) {
  report(base() / "My Sales.Report");
  report(base() / "team one" / "Q1 Budget.Report");
  EXPECT_EQ(rfs().resolve_report(rp("My Sales.Report")), base() / "My Sales.Report");
  EXPECT_EQ(rfs().resolve_report(rp("My Sales")), base() / "My Sales.Report");
  EXPECT_EQ(rfs().resolve_report(rp("Q1 Budget.Report")), base() / "team one" / "Q1 Budget.Report");
  EXPECT_EQ(rfs().resolve_report(rp("team one/Q1 Budget")), base() / "team one" / "Q1 Budget.Report");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("Nope.Report")); }), "'Nope.Report' not found");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("Nope")); }), "Report 'Nope' not found");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("Nope.pbix")); }), "'Nope.pbix' not found");
}

TEST_F(FilesystemTest, PackagesInSeveralFoldersAreAmbiguousWhateverThePrefix) {
  package(base() / "one" / "Sales.pbix");
  package(base() / "two" / "Sales.pbix");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("Sales.pbix")); }),
            "Multiple .pbix files found for 'Sales'");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("one/Sales.pbix")); }),
            "Multiple .pbix files found for 'Sales'");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("Sales")); }), "Report 'Sales' not found");

  fs::remove_all(base() / "two");
  EXPECT_TRUE(in_cache(rfs().resolve_report(rp("Sales"))));
}

TEST_F(FilesystemTest, PrefixNarrowsAmbiguousFolders) {
  for (const char* where : {"env/dev", "env/prod", "other/dev"}) report(base() / where / "Sales.Report");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("env/Sales.Report")); }),
            "Multiple .Report directories found for 'Sales'.\n"
            "Use path prefix to disambiguate:\n"
            "  env/dev/Sales.Report\n"
            "  env/prod/Sales.Report\n"
            "\n"
            "Example: \"parent-folder/Sales.Report\"");
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp("zzz/Sales.Report")); }),
            "Multiple .Report directories found for 'Sales'.\n"
            "Use path prefix to disambiguate:\n"
            "  env/dev/Sales.Report\n"
            "  env/prod/Sales.Report\n"
            "  other/dev/Sales.Report\n"
            "\n"
            "Example: \"parent-folder/Sales.Report\"");
  EXPECT_EQ(rfs().resolve_report(rp("other/Sales.Report")), base() / "other" / "dev" / "Sales.Report");
  EXPECT_EQ(rfs().resolve_report(rp("env/dev/Sales.Report")), base() / "env" / "dev" / "Sales.Report");
  EXPECT_TRUE(message_of<ValueError>([&] { rfs().resolve_report(rp("env/Sales")); })
                  .starts_with("Multiple reports found for 'Sales'.\nUse path prefix to disambiguate:\n"));
}

TEST_F(FilesystemTest, PrefixMatchesWholeLeadingFolders) {
  const fs::path b = "/b";
  EXPECT_TRUE(_path_matches_prefix(b / "env/dev/Sales.Report", "env/dev", b));
  EXPECT_TRUE(_path_matches_prefix(b / "env/dev/x/Sales.Report", "env/dev/", b));
  EXPECT_TRUE(_path_matches_prefix(b / "env/Sales.Report", "env/", b));
  EXPECT_FALSE(_path_matches_prefix(b / "env/development/Sales.Report", "env/dev", b));
  EXPECT_FALSE(_path_matches_prefix(b / "team/env/dev/Sales.Report", "env/dev", b));
  EXPECT_FALSE(_path_matches_prefix(b / "Env/dev/Sales.Report", "env/dev", b));
  EXPECT_FALSE(_path_matches_prefix(b / "env/Sales.Report", "   ", b));
  EXPECT_FALSE(_path_matches_prefix(b / "env/Sales.Report", "", b));
}

TEST_F(FilesystemTest, RelativePageReferenceFindsTheFolderInTheWorkingDirectory) {
  const fs::path work = tmp_ / "work";
  report(work / "Sales.Report");
  report(base() / "elsewhere" / "Other.Report");
  ScopedCwd cwd(work);
  EXPECT_EQ(rfs().resolve_report(rp("Sales.Report/Overview.Page")), work / "Sales.Report");
  EXPECT_EQ(rfs().resolve_report(rp("Sales.Report")), "Sales.Report") << "an existing raw path is returned as written";
}

TEST_F(FilesystemTest, AbsoluteReferences) {
  const fs::path reports = tmp_ / "reports";
  package(reports / "Sales.pbix");
  const std::string folder = (reports / "Sales.Report").string();
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp(folder)); }),
            "Report not found at '" + folder + "'.\nA .pbix file exists at '" + (reports / "Sales.pbix").string() +
                "' -- pass that path to use it.");
  EXPECT_TRUE(in_cache(rfs().resolve_report(rp((reports / "Sales").string()))));

  const std::string missing = (reports / "Gone.Report").string();
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_report(rp(missing)); }),
            "Report not found at '" + missing +
                "'.\nCheck that the path exists and points to a .Report folder or a .pbix file.");

  report(reports / "Budget.Report");
  EXPECT_EQ(rfs().resolve_report(rp((reports / "Budget.pbip").string())), reports / "Budget.Report");
  EXPECT_EQ(rfs().resolve_report(rp((reports / "Budget.Report" / "Overview.Page").string())),
            reports / "Budget.Report");
}

TEST_F(FilesystemTest, PackagePathsAreTrackedForWriteAndConnectOnly) {
  const fs::path pbix = package(tmp_ / "pkgs" / "Sales.pbix");
  const fs::path extracted = rfs().resolve_report(rp(pbix.string()));
  EXPECT_TRUE(in_cache(extracted));
  EXPECT_EQ(extracted.filename(), "Report");
  EXPECT_TRUE(pbix_writebacks().empty());
  EXPECT_EQ(rfs().resolve_report(rp(pbix.string()), {.pbix_access = PbixAccessMode::CONNECT}), extracted);
  EXPECT_EQ(pbix_writebacks().size(), 1u);
  EXPECT_EQ(rfs().resolve_report(rp(pbix.string()), {.pbix_access = PbixAccessMode::WRITE}), extracted);
  EXPECT_EQ(pbix_writebacks().size(), 1u);
}

TEST_F(FilesystemTest, LegacyFoldersFailUnlessTheCheckIsOff) {
  ravok_test::write_legacy_report(base() / "Old.Report");
  try {
    rfs().resolve_report(rp("Old"));
    FAIL() << "no error";
  } catch (const LegacyFormatError& e) {
    EXPECT_EQ(e.report_name, "Old");
  }
  EXPECT_EQ(rfs().resolve_report(rp("Old"), {.check_legacy = false}), base() / "Old.Report");
}

TEST_F(FilesystemTest, AccessModes) {
  EXPECT_EQ(pbix_access_mode_value(PbixAccessMode::CONNECT), "connect");
  EXPECT_EQ(pbix_access_mode_from_value("write"), PbixAccessMode::WRITE);
  EXPECT_EQ(message_of<ValueError>([] { pbix_access_mode_from_value("Write"); }),
            "'Write' is not a valid PbixAccessMode");
  EXPECT_FALSE(ReportFilesystem::_track_pbix_writeback(PbixAccessMode::READ));
  EXPECT_TRUE(ReportFilesystem::_track_pbix_writeback(PbixAccessMode::CONNECT));
}

TEST_F(FilesystemTest, WriteBlockedMessages) {
  EXPECT_EQ(std::string(PbixWriteBlockedError("Sales").what()),
            "Sales.pbix cannot be modified in this context. PBIX write-back is supported for extracted PBIR "
            "metadata; convert to PBIP or .Report if this operation requires direct filesystem semantics: ravok "
            "convert \"Sales.pbix\" --format pbip");
  EXPECT_EQ(std::string(PbixWriteBlockedError(std::nullopt, PbixAccessMode::CONNECT).what()),
            "PBIX files cannot be connected in this context. PBIX write-back is supported for extracted PBIR "
            "metadata; convert to PBIP or .Report if this operation requires direct filesystem semantics: ravok "
            "convert \"Report.pbix\" --format pbip");
  PbixWriteBlockedError error;
  EXPECT_NE(dynamic_cast<ValueError*>(&error), nullptr);
}

TEST_F(FilesystemTest, FindReportRoot) {
  const fs::path root = report(base() / "Sales.Report");
  const fs::path visual = root / "definition" / "pages" / "a1b2c3d4e5" / "visuals" / "v1";
  EXPECT_EQ(find_report_root(visual), root);
  EXPECT_EQ(find_report_root(visual / "visual.json"), root);
  EXPECT_EQ(find_report_root(root), root);
  {
    ScopedCwd cwd(base());
    EXPECT_EQ(find_report_root("Sales.Report/definition/pages"), root) << "made absolute";
  }
  EXPECT_EQ(message_of<ValueError>([&] { find_report_root(tmp_ / "nowhere" / "x"); }),
            "Could not find report root for path: " + (tmp_ / "nowhere" / "x").string());
}

// ---- pages ----------------------------------------------------------------------

class LookupTest : public FilesystemTest {
protected:
  LookupTest() { report(report_dir()); }
  fs::path report_dir() const { return base() / "My Sales.Report"; }
  fs::path pages_dir() const { return report_dir() / "definition" / "pages"; }
  std::optional<fs::path> page(std::string_view name) {
    return rfs().resolve_page(rp("My Sales.Report/" + std::string(name) + ".Page"));
  }
};

TEST_F(LookupTest, PagesAreFoundByFolderIdOrDisplayName) {
  EXPECT_EQ(page("a1b2c3d4e5"), pages_dir() / "a1b2c3d4e5");
  EXPECT_EQ(page("Regional Detail"), pages_dir() / "Regional Detail.Page");
  EXPECT_EQ(page("f6e5d4c3b2"), pages_dir() / "Regional Detail.Page");
  EXPECT_EQ(page("Sales Overview"), pages_dir() / "a1b2c3d4e5");
  EXPECT_EQ(page("Tooltip Page"), pages_dir() / "hidden0001") << "hidden pages are found like any other";
  EXPECT_EQ(rfs().resolve_page(rp("My Sales.Report")), std::nullopt);
  EXPECT_EQ(rfs().resolve_page(ReportPath("", {.report_name = "My Sales", .page_name = "Regional Detail.Page"})),
            pages_dir() / "Regional Detail.Page")
      << "one trailing .Page is removed from the search name";
}

TEST_F(LookupTest, PageNotFoundListsAvailablePages) {
  EXPECT_EQ(message_of<ValueError>([&] { page("Sales"); }),
            "Page 'Sales' not found. Available: 'Regional Detail', 'Sales Overview', 'Tooltip Page'");

  fs::remove_all(pages_dir());
  fs::create_directories(pages_dir());
  EXPECT_EQ(message_of<ValueError>([&] { page("Sales"); }), "Page 'Sales' not found (report has no pages)");
  fs::remove_all(pages_dir());
  EXPECT_EQ(message_of<ValueError>([&] { page("Sales"); }),
            "Report has no pages directory: " + pages_dir().string());
  EXPECT_TRUE(rfs().list_pages(rp("My Sales.Report")).empty());
}

TEST_F(LookupTest, UnreadablePageFilesAreNamedUpToThree) {
  fs::remove_all(pages_dir());
  std::vector<std::string> unreadable;
  for (const char* folder : {"p1", "p2", "p3", "p4"}) {
    write_file(pages_dir() / folder / "page.json", std::string(folder) == "p2" ? "null" : "{broken");
  }
  for (const std::string& folder : listing_order(pages_dir()))
    unreadable.push_back((pages_dir() / folder / "page.json").string());
  EXPECT_EQ(message_of<ValueError>([&] { page("Sales"); }),
            "Page 'Sales' not found. Available: 'p1', 'p2', 'p3', 'p4'\n\n"
            "Some page metadata files could not be read (invalid/corrupt JSON):\n  " +
                unreadable[0] + "\n  " + unreadable[1] + "\n  " + unreadable[2] + "\n  ... (4 total)");
}

TEST_F(LookupTest, PageFoldersWithoutFilesOrDisplayNames) {
  fs::create_directories(pages_dir() / "bare");
  EXPECT_EQ(page("bare"), pages_dir() / "bare");
  write_file(pages_dir() / "nodisplay" / "page.json", R"({"name": "nodisplay"})");
  const std::string message = message_of<ValueError>([&] { page("Zzz"); });
  EXPECT_EQ(message, "Page 'Zzz' not found. Available: 'Regional Detail', 'Sales Overview', 'Tooltip Page', 'nodisplay'");

  const std::vector<PageListEntry> pages = rfs().list_pages(rp("My Sales.Report"), {.alphabetical = true});
  std::vector<std::string> ids;
  for (const PageListEntry& entry : pages) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"nodisplay", "Regional Detail.Page", "a1b2c3d4e5", "hidden0001"}))
      << "a page without displayName lists with empty text first; a folder without page.json is not listed";
  EXPECT_EQ(pages[0].displayName, "");
  EXPECT_EQ(pages[1].path, (pages_dir() / "Regional Detail.Page").string());
}

TEST_F(LookupTest, PagesListInPageOrderThenInListingOrder) {
  write_file(pages_dir() / "zeta" / "page.json", R"({"name": "zeta", "displayName": "Zeta"})");
  write_file(pages_dir() / "alpha" / "page.json", R"({"name": "alpha", "displayName": "alpha"})");
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const PageListEntry& entry : rfs().list_pages(rp("My Sales.Report"))) out.push_back(entry.id);
    return out;
  };
  // pageOrder names f6e5d4c3b2 (folder "Regional Detail.Page") by its id,
  // which is no folder name, so only a1b2c3d4e5 is ordered.
  std::vector<std::string> rest;
  for (const std::string& folder : listing_order(pages_dir()))
    if (folder != "a1b2c3d4e5") rest.push_back(folder);
  std::vector<std::string> expected = {"a1b2c3d4e5"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(ids(), expected);

  write_file(pages_dir() / "pages.json", R"({"pageOrder": ["zeta", "alpha", "zeta"]})");
  std::vector<std::string> others;
  for (const std::string& folder : listing_order(pages_dir()))
    if (folder != "zeta" && folder != "alpha") others.push_back(folder);
  expected = {"alpha", "zeta"};
  expected.insert(expected.end(), others.begin(), others.end());
  EXPECT_EQ(ids(), expected) << "a name given twice keeps its later position";

  write_file(pages_dir() / "pages.json", R"({"pageOrder": []})");
  EXPECT_EQ(ids(), listing_order(pages_dir()));

  for (const char* broken : {"{corrupt", R"({"pageOrder": "abc"})", R"({"pageOrder": null})", "[]"}) {
    write_file(pages_dir() / "pages.json", broken);
    EXPECT_EQ(ids(), (std::vector<std::string>{"Regional Detail.Page", "a1b2c3d4e5", "hidden0001", "zeta", "alpha"}))
        << broken << ": by display name, upper case first";
  }
}

TEST_F(LookupTest, FindPageInfo) {
  const ReportPath by_display = rp("My Sales.Report/Sales Overview.Page");
  ASSERT_TRUE(rfs().find_page_info(by_display));
  EXPECT_EQ(rfs().find_page_info(by_display)->id, "a1b2c3d4e5");
  EXPECT_EQ(rfs().find_page_info(rp("My Sales.Report/Regional Detail.Page"))->id, "Regional Detail.Page");
  EXPECT_EQ(rfs().find_page_info(rp("My Sales.Report/f6e5d4c3b2.Page"))->displayName, "Regional Detail");
  EXPECT_EQ(rfs().find_page_info(rp("My Sales.Report/Nope.Page")), std::nullopt);
  EXPECT_EQ(rfs().find_page_info(rp("My Sales.Report")), std::nullopt);
  const std::vector<PageListEntry> given = {{"x", "Given", "/nowhere/x"}};
  EXPECT_EQ(rfs().find_page_info(by_display, {.pages_list = given}), std::nullopt);
  EXPECT_EQ(rfs().find_page_info(rp("Other.Report/Given.Page"), {.pages_list = given})->id, "x");
}

// ---- visuals ----------------------------------------------------------------------

TEST_F(LookupTest, VisualsAreFoundByFolderIdOrTitle) {
  const fs::path overview = pages_dir() / "a1b2c3d4e5";
  const auto visual = [&](std::string_view text) { return rfs().resolve_visual(rp(text)); };
  EXPECT_EQ(visual("My Sales.Report/Sales Overview.Page/v1.Visual"), overview / "visuals" / "v1");
  EXPECT_EQ(visual("My Sales.Report/Sales Overview.Page/v2.Visual"), overview / "visuals" / "v2.Visual");
  EXPECT_EQ(visual("My Sales.Report/Sales Overview.Page/Total Sales.Visual"), overview / "visuals" / "v1")
      << "a single-quoted title literal matches its bare text";
  const fs::path regional = pages_dir() / "Regional Detail.Page" / "visuals";
  EXPECT_EQ(visual("My Sales.Report/Regional Detail.Page/Sales Map.Visual"), regional / "Sales Map-Visual");
  EXPECT_EQ(visual("My Sales.Report/Regional Detail.Page/abcdef123456.Visual"), regional / "Sales Map-Visual");
  EXPECT_EQ(visual("My Sales.Report/Regional Detail.Page/Map of Sales.Visual"), regional / "Sales Map-Visual");
  EXPECT_EQ(visual("My Sales.Report/Regional Detail.Page"), std::nullopt);

  EXPECT_EQ(message_of<ValueError>([&] { visual("My Sales.Report/Sales Overview.Page/Nope.Visual"); }),
            "Visual 'Nope' not found. Available: 'v1', 'v2'");
  EXPECT_EQ(message_of<ValueError>([&] { visual("My Sales.Report/Tooltip Page.Page/Nope.Visual"); }),
            "Page has no visuals directory: " + (pages_dir() / "hidden0001" / "visuals").string());
  EXPECT_EQ(message_of<ValueError>([&] {
              rfs().resolve_visual(ReportPath("", {.report_name = "My Sales", .visual_name = "v1"}));
            }),
            "Cannot resolve visual without a page");
}

TEST_F(LookupTest, VisualFolderSuffixFormsAndLongAvailableLists) {
  for (const char* folder : {"abc", "abc.Visual", "abc-Visual"}) {
    const fs::path page_dir = tmp_ / "pages" / folder;
    write_file(page_dir / "visuals" / folder / "visual.json", "{}");
    EXPECT_EQ(rfs().resolve_visual(rp("R.Report/P.Page/abc.Visual"), {.page_dir = page_dir}),
              page_dir / "visuals" / folder);
  }

  const fs::path crowded = tmp_ / "crowded";
  for (int i = 0; i < 12; ++i) {
    const std::string name = "vis" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    write_file(crowded / "visuals" / name / "visual.json", i == 3 ? "{bad" : "{}");
  }
  write_file(crowded / "visuals" / "notes.txt", "a file, not a visual");
  EXPECT_EQ(message_of<ValueError>([&] {
              rfs().resolve_visual(rp("R.Report/P.Page/Nope.Visual"), {.page_dir = crowded});
            }),
            "Visual 'Nope' not found. Available: 'vis00', 'vis01', 'vis02', 'vis03', 'vis04', 'vis05', 'vis06', "
            "'vis07', 'vis08', 'vis09' ... (12 total)\n\n"
            "Some visual metadata files could not be read (invalid/corrupt JSON):\n  " +
                (crowded / "visuals" / "vis03" / "visual.json").string());

  const fs::path empty = tmp_ / "empty";
  fs::create_directories(empty / "visuals");
  EXPECT_EQ(message_of<ValueError>([&] {
              rfs().resolve_visual(rp("R.Report/P.Page/Nope.Visual"), {.page_dir = empty});
            }),
            "Visual 'Nope' not found (page has no visuals)");
}

TEST_F(LookupTest, VisualListings) {
  const fs::path page_dir = pages_dir() / "a1b2c3d4e5";
  write_file(page_dir / "visuals" / "broken" / "visual.json", "{broken");
  write_file(page_dir / "visuals" / "blank" / "visual.json", R"({"name": "blank", "visual": {"visualType": "shape"}})");
  fs::create_directories(page_dir / "visuals" / "nofile");

  const ReportPath overview = rp("My Sales.Report/Sales Overview.Page");
  const std::vector<VisualListEntry> by_z = rfs().list_visuals(overview);
  ASSERT_EQ(by_z.size(), 4u);
  // z 0 for broken and blank (listing order between them), then v2 (1), v1 (2).
  EXPECT_EQ(by_z[2], (VisualListEntry{"v2.Visual", "(untitled)", "tableEx", (page_dir / "visuals" / "v2.Visual").string(), 1}));
  EXPECT_EQ(by_z[3], (VisualListEntry{"v1", "Total Sales", "card", (page_dir / "visuals" / "v1").string(), 2}));
  std::vector<std::string> zero_ids = {by_z[0].id, by_z[1].id};
  std::vector<std::string> listed;
  for (const std::string& folder : listing_order(page_dir / "visuals"))
    if (folder == "broken" || folder == "blank") listed.push_back(folder);
  EXPECT_EQ(zero_ids, listed);
  for (const VisualListEntry& entry : by_z) {
    if (entry.id != "broken") continue;
    EXPECT_EQ(entry, (VisualListEntry{"broken", "(unreadable visual.json)", "", (page_dir / "visuals" / "broken").string(), 0}));
  }

  std::vector<std::string> ids;
  for (const VisualListEntry& entry : rfs().list_visuals(overview, {.alphabetical = true})) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"blank", "broken", "v1", "v2.Visual"}));
  EXPECT_TRUE(rfs().list_visuals(rp("My Sales.Report")).empty());
  EXPECT_TRUE(rfs().list_visuals(rp("My Sales.Report/Tooltip Page.Page")).empty());
}

// ---- bookmarks --------------------------------------------------------------------

TEST_F(LookupTest, Bookmarks) {
  const fs::path dir = report_dir() / "definition" / "bookmarks";
  write_file(dir / "zz.bookmark.json", "{broken");
  write_file(dir / "readme.txt", "x");
  const std::vector<BookmarkListEntry> bookmarks = rfs().list_bookmarks(rp("My Sales.Report"));
  ASSERT_EQ(bookmarks.size(), 2u);
  EXPECT_EQ(bookmarks[0], (BookmarkListEntry{"Bookmark1a2b", "Start View", (dir / "bm1.bookmark.json").string()}));
  EXPECT_EQ(bookmarks[1].id, "Bookmark3c4d");

  EXPECT_EQ(rfs().resolve_bookmark(rp("My Sales.Report/bookmark:Bookmark3c4d")), dir / "bm2.bookmark.json");
  EXPECT_EQ(rfs().resolve_bookmark(rp("My Sales.Report/bookmark:Start View")), dir / "bm1.bookmark.json");
  EXPECT_EQ(rfs().resolve_bookmark(rp("My Sales.Report")), std::nullopt);
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_bookmark(rp("My Sales.Report/bookmark:Nope")); }),
            "Bookmark 'Nope' not found");

  fs::remove_all(dir);
  EXPECT_TRUE(rfs().list_bookmarks(rp("My Sales.Report")).empty());
  EXPECT_EQ(message_of<ValueError>([&] { rfs().resolve_bookmark(rp("My Sales.Report/bookmark:Nope")); }),
            "No bookmarks found in report");
}

// ---- single files ------------------------------------------------------------------

TEST_F(FilesystemTest, StrictAndTolerantReads) {
  const fs::path file = tmp_ / "doc.json";
  EXPECT_EQ(message_of<ValueError>([&] { rfs().read_json(file); }), "JSON file not found: " + file.string());
  EXPECT_EQ(rfs()._try_read_json(file), std::nullopt);

  write_file(file, "NaN");
  const std::string message = message_of<ValueError>([&] { rfs().read_json(file); });
  EXPECT_TRUE(message.starts_with("Invalid JSON in " + file.string() + " (line 1 column 1): " + file.string() + ": NaN"))
      << message;
  EXPECT_EQ(rfs()._try_read_json(file), std::nullopt);

  EXPECT_EQ(message_of<ValueError>([&] { rfs().read_json(tmp_.path()); }),
            "Failed to read JSON file " + tmp_.path().string() + ": [Errno 21] Is a directory: '" +
                tmp_.path().string() + "'");

  write_file(file, "{\"a\": \"\xff\"}");
  EXPECT_THROW(rfs().read_json(file), UnicodeDecodeError);
  EXPECT_THROW(rfs()._try_read_json(file), UnicodeDecodeError);

  rfs().write_json(tmp_ / "new" / "out.json", Json{{"b", 1}});
  EXPECT_EQ(rfs().read_json(tmp_ / "new" / "out.json"), (Json{{"b", 1}}));
}

// ---- write-back --------------------------------------------------------------------

class WritebackTest : public FilesystemTest {};

TEST_F(WritebackTest, NothingRegisteredOrUnchangedWritesNothing) {
  EXPECT_TRUE(flush_pbix_writebacks().empty());
  const fs::path pbix = package(base() / "Sales.pbix");
  const std::string before = read_file(pbix);
  rfs().resolve_report(rp("Sales.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  EXPECT_TRUE(flush_pbix_writebacks().empty());
  EXPECT_EQ(read_file(pbix), before);
}

TEST_F(WritebackTest, EditIsWrittenBackAndReadByTheNextProcess) {
  const fs::path pbix = package(base() / "Sales.pbix");
  const std::vector<ravok_test::ZipEntryInfo> before = ravok_test::read_zip(pbix);
  const fs::path report_dir = rfs().resolve_report(rp("Sales.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  const fs::path visual = *rfs().resolve_visual(rp("Sales.pbix/Sales Overview.Page/Total Sales.Visual"),
                                                {.pbix_access = PbixAccessMode::WRITE});
  Json data = rfs().read_json(visual / "visual.json");
  data["position"]["x"] = 120;
  rfs().write_json(visual / "visual.json", data);

  EXPECT_EQ(flush_pbix_writebacks(), std::vector<fs::path>{pbix});
  const std::vector<ravok_test::ZipEntryInfo> after = ravok_test::read_zip(pbix);
  ASSERT_EQ(after.size(), before.size());
  const std::string edited = "Report/definition/pages/a1b2c3d4e5/visuals/v1/visual.json";
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].method, before[i].method) << before[i].name;
    if (before[i].name == edited) {
      EXPECT_EQ(read_json_file(visual / "visual.json"), ravok_object_model::core::parse_json(after[i].data));
      continue;
    }
    EXPECT_EQ(after[i].raw, before[i].raw) << before[i].name;
    EXPECT_EQ(after[i].mtime, before[i].mtime) << before[i].name;
    EXPECT_EQ(after[i].crc, before[i].crc) << before[i].name;
  }
  EXPECT_TRUE(flush_pbix_writebacks().empty()) << "a second flush without edits writes nothing";

  _reset_pbix_writebacks();  // a new process
  const fs::path fresh = rfs().resolve_report(rp("Sales.pbix"));
  EXPECT_NE(fresh, report_dir) << "the written package has a new key";
  const fs::path fresh_visual = *rfs().resolve_visual(rp("Sales.pbix/Sales Overview.Page/Total Sales.Visual"));
  EXPECT_EQ(read_json_file(fresh_visual / "visual.json")["position"]["x"], 120);
}

TEST_F(WritebackTest, FurtherEditsInTheSameProcessAreWrittenAgain) {
  const fs::path pbix = package(base() / "Sales.pbix");
  const fs::path report_dir = rfs().resolve_report(rp("Sales.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  rfs().write_json(report_dir / "definition" / "report.json", Json{{"v", 1}});
  EXPECT_EQ(flush_pbix_writebacks().size(), 1u);
  rfs().write_json(report_dir / "definition" / "report.json", Json{{"v", 1}});
  EXPECT_EQ(flush_pbix_writebacks().size(), 1u) << "rewriting identical bytes still counts as a change";
  const auto entries = ravok_test::read_zip(pbix);
  const auto report_json = std::find_if(entries.begin(), entries.end(),
                                        [](const auto& e) { return e.name == "Report/definition/report.json"; });
  ASSERT_NE(report_json, entries.end());
  EXPECT_EQ(report_json->data, "{\n  \"v\": 1\n}");
}

TEST_F(WritebackTest, FailuresAreCollectedAndTheOthersStillWritten) {
  const fs::path first = package(base() / "a" / "First.pbix");
  const fs::path second = package(base() / "b" / "Second.pbix");
  const fs::path first_dir = rfs().resolve_report(rp("First.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  const fs::path second_dir = rfs().resolve_report(rp("Second.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  rfs().write_json(first_dir / "definition" / "report.json", Json{{"first", 1}});
  rfs().write_json(second_dir / "definition" / "report.json", Json{{"second", 1}});
  write_file(first, "no longer a zip archive");

  try {
    flush_pbix_writebacks();
    FAIL() << "no error";
  } catch (const PbixWritebackError& e) {
    EXPECT_EQ(e.message(), "Failed to write changes back to pbix package(s): " + first.string());
    EXPECT_EQ(e.failed, std::vector<fs::path>{first});
    ASSERT_EQ(e.notes().size(), 1u);
    EXPECT_TRUE(e.notes()[0].starts_with(first.string() + ": ")) << e.notes()[0];
    EXPECT_NE(dynamic_cast<const RuntimeError*>(&e), nullptr);
  }
  bool found = false;
  for (const auto& entry : ravok_test::read_zip(second))
    if (entry.name == "Report/definition/report.json") found = entry.data == "{\n  \"second\": 1\n}";
  EXPECT_TRUE(found);
  EXPECT_EQ(pbix_writebacks().size(), 2u) << "the failed entry stays for a later try";
}

TEST_F(WritebackTest, VanishedPackagesWithEditsAreErrors) {
  const fs::path first = package(base() / "a" / "First.pbix");
  const fs::path second = package(base() / "b" / "Second.pbix");
  const fs::path untouched = package(base() / "c" / "Untouched.pbix");
  const fs::path first_dir = rfs().resolve_report(rp("First.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  const fs::path second_dir = rfs().resolve_report(rp("Second.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  rfs().resolve_report(rp("Untouched.pbix"), {.pbix_access = PbixAccessMode::WRITE});
  rfs().write_json(first_dir / "definition" / "report.json", Json{{"first", 1}});
  fs::remove(first);
  fs::remove_all(second_dir);
  fs::remove(untouched);

  try {
    flush_pbix_writebacks();
    FAIL() << "no error";
  } catch (const PbixWritebackError& e) {
    EXPECT_EQ(e.message(),
              "Failed to write changes back to pbix package(s): " + first.string() + ", " + second.string());
    EXPECT_EQ(e.notes(), (std::vector<std::string>{first.string() + ": the package no longer exists",
                                                   second.string() + ": the extracted report folder no longer exists"}));
  }
  EXPECT_TRUE(pbix_writebacks().empty()) << "vanished entries are dropped";
  EXPECT_FALSE(fs::exists(first));
}

}  // namespace
