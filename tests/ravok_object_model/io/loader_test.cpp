#include "ravok_object_model/io/loader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "pbir_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::io::LoadedPage;
using ravok_object_model::io::LoadedReport;
using ravok_object_model::io::LoadedVisual;
using ravok_object_model::io::PageLoader;
using ravok_object_model::io::ReportLoader;
using ravok_object_model::io::ThemeLayers;
using ravok_object_model::io::VisualLoader;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace core = ravok_object_model::core;
namespace io = ravok_object_model::io;
namespace fs = std::filesystem;

std::vector<std::string> names_of(const std::vector<LoadedPage>& pages) {
  std::vector<std::string> names;
  for (const LoadedPage& page : pages) names.push_back(page.name());
  return names;
}

template <class Body>
void expect_value_error(Body&& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(), message);
  }
}

class LoaderTest : public ::testing::Test {
protected:
  fs::path report() const { return tmp_ / "Sales.Report"; }
  fs::path pages() const { return report() / "definition" / "pages"; }

  TempDir tmp_;
};

TEST_F(LoaderTest, ReportReadsOnlyItsOwnTwoFiles) {
  io_fixture::write_report(report());
  // A broken page list or page is no business of the report load.
  write_file(pages() / "pages.json", "{broken");
  const LoadedReport loaded = ReportLoader::load(tmp_ / "x" / ".." / "Sales.Report");
  EXPECT_EQ(loaded.report_folder, report());
  EXPECT_EQ(loaded.definition_folder, report() / "definition");
  EXPECT_EQ(loaded.json, core::read_json_file(report() / "definition" / "report.json"));
  ASSERT_TRUE(loaded.platform.has_value());
  EXPECT_EQ(*loaded.platform, core::read_json_file(report() / ".platform"));
  EXPECT_FALSE(loaded.filesystem_boundary.has_value());

  fs::remove(report() / ".platform");
  EXPECT_FALSE(ReportLoader::load(report()).platform.has_value());
}

TEST_F(LoaderTest, ReportFailures) {
  fs::create_directories(report());
  try {
    ReportLoader::load(report());
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Report not found: " + (report() / "definition" / "report.json").string());
  }

  write_file(report() / "definition" / "report.json", "{}");
  EXPECT_NO_THROW(ReportLoader::load(report(), {.filesystem_boundary = tmp_.path().string()}));
  fs::create_directories(tmp_ / "sibling");
  expect_value_error([&] { ReportLoader::load(report(), {.filesystem_boundary = (tmp_ / "sibling").string()}); },
                     "report_folder must stay inside " + (tmp_ / "sibling").string() + ": " + report().string());
  expect_value_error([&] { ReportLoader::load(report(), {.filesystem_boundary = "   "}); },
                     "filesystem_boundary cannot be empty");

  write_file(report() / "definition" / "report.json", "{\"a\": NaN}");
  EXPECT_THROW(ReportLoader::load(report()), core::JSONDecodeError);
}

TEST_F(LoaderTest, LinksOutOfTheReportAreRefusedBeforeReading) {
  write_file(tmp_ / "outside" / "report.json", "{}");
  fs::create_directories(report());
  fs::create_directory_symlink(tmp_ / "outside", report() / "definition");
  expect_value_error([&] { ReportLoader::load(report()); },
                     "report_json_path must stay inside " + report().string() + ": " +
                         (report() / "definition" / "report.json").string());

  fs::remove(report() / "definition");
  write_file(report() / "definition" / "report.json", "{}");
  fs::create_symlink(tmp_ / "outside" / "report.json", report() / ".platform");
  expect_value_error([&] { ReportLoader::load(report()); },
                     "platform_path must stay inside " + report().string() + ": " + (report() / ".platform").string());
}

// The order the file system lists the page folders in.
struct OrderCase {
  const char* label;
  std::optional<std::string> pages_json;
  std::vector<std::string> stored;  // placed first, then the rest in folder-name order
};

TEST_F(LoaderTest, PagesComeInStoredOrderThenInFolderNameOrder) {
  write_file(report() / "definition" / "report.json", "{}");
  // Made in reverse: folder names, not creation or directory order, decide.
  for (const char* name : {"C", "B", "A"})
    io_fixture::put(pages() / (std::string("folder") + name) / "page.json", Json{{"name", name}});
  fs::create_directories(pages() / "no-page-json");
  write_file(pages() / "stray.txt", "x");
  const std::vector<std::string> listed{"A", "B", "C"};
  const LoadedReport parent = ReportLoader::load(report());

  const std::vector<OrderCase> cases = {
      {"pageOrder with a repeat and an unknown name", R"({"pageOrder": ["B", "A", "B", "X"]})", {"B", "A"}},
      {"names of pages", R"({"pages": [{"name": "C"}, {"name": "A"}, {"id": 1}]})", {"C", "A"}},
      {"pageOrder wins", R"({"pageOrder": ["A"], "pages": [{"name": "C"}]})", {"A"}},
      {"entries that are no text", R"({"pageOrder": [1, null, "C"]})", {"C"}},
      {"neither key", R"({"activePageName": "A"})", {}},
      {"no pages.json", std::nullopt, {}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(pages() / "pages.json");
    if (c.pages_json) write_file(pages() / "pages.json", *c.pages_json);
    std::vector<std::string> expected = c.stored;
    for (const std::string& name : listed)
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
    EXPECT_EQ(names_of(PageLoader::load_all(pages(), parent)), expected);
  }

  write_file(pages() / "pages.json", R"({"pageOrder": "A"})");
  EXPECT_THROW(PageLoader::load_all(pages(), parent), core::TypeError);
  write_file(pages() / "pages.json", R"({"pages": ["A"]})");
  EXPECT_THROW(PageLoader::load_all(pages(), parent), core::TypeError);
}

TEST_F(LoaderTest, TwoPagesOfOneNameKeepTheLaterAtTheEarlierPlace) {
  write_file(report() / "definition" / "report.json", "{}");
  io_fixture::put(pages() / "one" / "page.json", Json{{"name", "same"}, {"n", 1}});
  io_fixture::put(pages() / "two" / "page.json", Json{{"name", "same"}, {"n", 2}});
  io_fixture::put(pages() / "other" / "page.json", Json{{"name", "other"}});
  // In folder-name order "one", "other", "two": "two" takes the place of "one".
  const std::vector<LoadedPage> loaded = PageLoader::load_all(pages(), ReportLoader::load(report()));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].name(), "same");
  EXPECT_EQ(loaded[0].path, pages() / "two");
  EXPECT_EQ(loaded[1].name(), "other");
}

TEST_F(LoaderTest, PageNames) {
  EXPECT_EQ((LoadedPage{Json{{"name", "n"}}, "x/Folder.Page", "r"}).name(), "n");
  EXPECT_EQ((LoadedPage{Json::object(), "x/A.Page.Page", "r"}).name(), "A");
  EXPECT_EQ((LoadedPage{Json{{"name", nullptr}}, "x/A.Page", "r"}).name(), "");
  EXPECT_EQ((LoadedPage{Json{{"name", 5}}, "x/A.Page", "r"}).name(), "5");
}

TEST_F(LoaderTest, PageFailures) {
  write_file(report() / "definition" / "report.json", "{}");
  const LoadedReport parent = ReportLoader::load(report());
  fs::create_directories(pages() / "empty");
  try {
    PageLoader::load(pages() / "empty", parent);
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Page not found: " + (pages() / "empty" / "page.json").string());
  }
  EXPECT_TRUE(PageLoader::load_all(tmp_ / "elsewhere" / "pages", parent).empty());

  io_fixture::put(tmp_ / "elsewhere" / "pages" / "p" / "page.json", Json{{"name", "p"}});
  expect_value_error([&] { PageLoader::load_all(tmp_ / "elsewhere" / "pages", parent); },
                     "pages_folder must stay inside " + report().string() + ": " + (tmp_ / "elsewhere" / "pages").string());
  fs::create_directories(pages());
  fs::create_directory_symlink(tmp_ / "elsewhere" / "pages" / "p", pages() / "linked");
  expect_value_error([&] { PageLoader::load_all(pages(), parent); },
                     "page_folder must stay inside " + report().string() + ": " + (pages() / "linked").string());
}

TEST_F(LoaderTest, PagesLoadWithoutTheirVisuals) {
  io_fixture::write_report(report());
  write_file(pages() / "p1" / "visuals" / "v1" / "visual.json", "{broken");
  const std::vector<LoadedPage> loaded = PageLoader::load_all(pages(), ReportLoader::load(report()));
  EXPECT_EQ(names_of(loaded), (std::vector<std::string>{"p2", "p1"}));
  EXPECT_EQ(loaded[1].path, pages() / "p1");
  EXPECT_EQ(loaded[1].report_dir, report());
  EXPECT_THROW(VisualLoader::load_all(pages() / "p1" / "visuals"), core::JSONDecodeError);
}

class VisualLoaderTest : public LoaderTest {
protected:
  void SetUp() override {
    io_fixture::write_report(report());
    previous_ = io::set_theme_layer_provider([this](const fs::path& folder, std::string_view type) {
      calls_.emplace_back(folder.string(), std::string(type));
      return ThemeLayers{Json{{"from", "*"}}, Json{{"from", std::string(type)}}};
    });
  }
  void TearDown() override { io::set_theme_layer_provider(previous_); }

  fs::path visuals() const { return pages() / "p1" / "visuals"; }

  io::ThemeLayerProvider previous_;
  std::vector<std::pair<std::string, std::string>> calls_;
};

TEST_F(VisualLoaderTest, VisualsWithTheirTypeMobileLayoutAndTheme) {
  io_fixture::put(visuals() / "v3" / "visual.json", Json{{"name", "v3"}, {"visual", Json{{"visualType", "card"}}}});
  io_fixture::put(visuals() / "v4" / "visual.json", Json{{"position", Json::object()}});
  fs::create_directories(visuals() / "without-json");
  const std::vector<LoadedVisual> loaded = VisualLoader::load_all(visuals());
  std::map<std::string, const LoadedVisual*> by_folder;
  std::vector<std::string> order;
  for (const LoadedVisual& v : loaded) {
    order.push_back(v.visual_path.parent_path().filename().string());
    by_folder[order.back()] = &v;
  }
  ASSERT_EQ(by_folder.size(), 4u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  const LoadedVisual& v1 = *by_folder["v1"];
  EXPECT_EQ(v1.name, "v1");
  EXPECT_EQ(v1.visual_type, "card");
  EXPECT_EQ(v1.visual_path, visuals() / "v1" / "visual.json");
  EXPECT_EQ(v1.mobile_path, visuals() / "v1" / "mobile.json");
  ASSERT_TRUE(v1.mobile_data.has_value());
  EXPECT_EQ(*v1.mobile_data, core::read_json_file(visuals() / "v1" / "mobile.json"));
  EXPECT_EQ(v1.theme_layers, (ThemeLayers{Json{{"from", "*"}}, Json{{"from", "card"}}}));
  EXPECT_EQ(by_folder["g1"]->visual_type, "groupVisual");
  EXPECT_FALSE(by_folder["g1"]->mobile_data.has_value());
  EXPECT_EQ(by_folder["v4"]->visual_type, "unknown");
  EXPECT_EQ(by_folder["v4"]->name, "");

  // One theme lookup per visual type within a load, for the report folder.
  std::sort(calls_.begin(), calls_.end());
  EXPECT_EQ(calls_, (std::vector<std::pair<std::string, std::string>>{
                        {report().string(), "card"}, {report().string(), "groupVisual"}, {report().string(), "unknown"}}));

  calls_.clear();
  for (const LoadedVisual& v : VisualLoader::load_all(visuals(), false)) EXPECT_FALSE(v.theme_layers.has_value());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(VisualLoaderTest, ContainmentFollowsTheReportFolderInThePath) {
  EXPECT_EQ(VisualLoader::load(visuals() / "v1" / "visual.json", {.apply_theme = false}).name, "v1");
  EXPECT_TRUE(VisualLoader::load_all(tmp_ / "gone" / "visuals").empty());

  io_fixture::put(tmp_ / "loose" / "v" / "visual.json", Json{{"name", "loose"}});
  fs::create_directory_symlink(tmp_ / "loose" / "v", visuals() / "linked");
  expect_value_error([&] { VisualLoader::load(visuals() / "linked"); },
                     "visual_folder must stay inside " + report().string() + ": " + (visuals() / "linked").string());
  fs::remove(visuals() / "linked");

  // The folder inside, its files linked out.
  write_file(tmp_ / "loose" / "mobile.json", "{}");
  fs::create_symlink(tmp_ / "loose" / "mobile.json", visuals() / "v1" / "mobile.json.tmp");
  fs::remove(visuals() / "v1" / "mobile.json");
  fs::rename(visuals() / "v1" / "mobile.json.tmp", visuals() / "v1" / "mobile.json");
  expect_value_error([&] { VisualLoader::load(visuals() / "v1"); },
                     "mobile_json_path must stay inside " + report().string() + ": " +
                         (visuals() / "v1" / "mobile.json").string());
  fs::remove(visuals() / "v1" / "mobile.json");
  fs::create_directories(visuals() / "v9");
  fs::create_symlink(tmp_ / "loose" / "v" / "visual.json", visuals() / "v9" / "visual.json");
  expect_value_error([&] { VisualLoader::load_all(visuals()); },
                     "visual_json_path must stay inside " + report().string() + ": " +
                         (visuals() / "v9" / "visual.json").string());

  // Without a ".Report" ancestor in the path as given there is nothing to test against.
  ravok_test::ScopedCwd cwd(tmp_ / "loose");
  EXPECT_EQ(VisualLoader::load("v", {.apply_theme = false}).name, "loose");
  io_fixture::put(tmp_ / "lower.report" / "v" / "visual.json", Json{{"name", "lower"}});
  EXPECT_EQ(VisualLoader::load(tmp_ / "lower.report" / "v", {.apply_theme = false}).name, "lower");

  try {
    VisualLoader::load(visuals() / "missing");
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_NE(e.message().find((visuals() / "missing" / "visual.json").string()), std::string::npos);
  }
}

TEST_F(LoaderTest, EveryFixtureReportLoadsWhole) {
  const fs::path sample = tmp_ / "Sample.Report";
  ravok_test::write_report(sample, ravok_test::sample_report_spec());
  io_fixture::write_report(report());
  for (const fs::path& folder : {sample, report()}) {
    SCOPED_TRACE(folder.string());
    const LoadedReport loaded = ReportLoader::load(folder);
    std::size_t visual_count = 0;
    for (const LoadedPage& page : PageLoader::load_all(loaded.definition_folder / "pages", loaded))
      visual_count += VisualLoader::load_all(page.path / "visuals", false).size();
    std::size_t expected = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename() == "visual.json") ++expected;
    EXPECT_EQ(visual_count, expected);
  }
}

// Saves everything a load read, through the writers, without an edit.
void save_all(const fs::path& report_folder, ravok_object_model::ValidationMode mode) {
  const io::WriteOptions options{.validation_mode = mode};
  const LoadedReport loaded = ReportLoader::load(report_folder);
  io::ReportWriter::save(loaded.documents(), options);
  for (const LoadedPage& page : PageLoader::load_all(loaded.definition_folder / "pages", loaded)) {
    io::PageWriter::save(page.documents(), options);
    for (const LoadedVisual& visual : VisualLoader::load_all(page.path / "visuals", false))
      io::VisualWriter::save(visual.documents(page.report_dir), std::nullopt, options);
  }
}

TEST_F(LoaderTest, LoadThenSaveWithoutEditsKeepsEveryByte) {
  const fs::path sample = tmp_ / "Sample.Report";
  ravok_test::write_report(sample, ravok_test::sample_report_spec());
  io_fixture::write_report(report());
  for (const fs::path& folder : {report(), sample}) {
    SCOPED_TRACE(folder.string());
    const auto before = io_fixture::files_below(folder);
    const auto inode = [&] {
      struct stat st {};
      ::stat((folder / "definition" / "report.json").c_str(), &st);
      return st.st_ino;
    };
    const auto first = inode();
    save_all(folder, ravok_object_model::ValidationMode::DISABLED);
    EXPECT_NE(inode(), first) << "report.json was not written again";
    EXPECT_EQ(io_fixture::files_below(folder), before);
    {
      const core::ScopedWarningCapture capture;
      save_all(folder, ravok_object_model::ValidationMode::LENIENT);
    }
    EXPECT_EQ(io_fixture::files_below(folder), before);
  }
}

}  // namespace
