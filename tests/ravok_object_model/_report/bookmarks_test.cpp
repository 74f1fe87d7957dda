#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_file;
using ravok_test::write_json;

const std::string kBookmarkSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/bookmark/2.1.0/schema.json";
const std::string kMetadataSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/bookmarksMetadata/1.0.0/schema.json";

Json bookmark_doc(const std::string& name, const std::string& display_name = "") {
  return Json{{"$schema", kBookmarkSchema},
              {"displayName", display_name.empty() ? "Display " + name : display_name},
              {"name", name},
              {"explorationState", {{"version", "1.3"}, {"activeSection", ""}, {"sections", Json::object()}}}};
}

Json item(const std::string& name) { return Json{{"name", name}}; }
// Power BI's form of a group: members by bare name.
Json group(const std::string& name, Json children) {
  return Json{{"name", name}, {"displayName", name}, {"children", std::move(children)}};
}

std::vector<std::string> names_of(const std::vector<std::shared_ptr<Bookmark>>& listed) {
  std::vector<std::string> out;
  for (const auto& bookmark : listed) out.push_back(bookmark->name());
  return out;
}

using ravok_test::tree_files;

bool has_backup(const fs::path& root) {
  static const std::regex backup(R"(\..+\.ravok-backup-[0-9a-f]{16})");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (std::regex_match(entry.path().filename().string(), backup)) return true;
  }
  return false;
}

// The write-back tracker runs first in every atomic JSON write: throwing for
// one destination makes exactly that write fail.
struct FailingWrite {
  static inline fs::path target;
  static void track(const fs::path& path) {
    if (path == target) throw core::OSError("injected write failure");
  }
};

class FailingWriteGuard {
public:
  explicit FailingWriteGuard(fs::path target) {
    FailingWrite::target = std::move(target);
    previous_ = core::set_pbix_writeback_tracker(&FailingWrite::track);
  }
  ~FailingWriteGuard() { core::set_pbix_writeback_tracker(previous_); }

private:
  core::PbixWritebackTracker previous_ = nullptr;
};

class ReportBookmarksTest : public ReportTest {
protected:
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "run").string());
    auto spec = ravok_test::sample_report_spec();
    spec.bookmarks.clear();
    report_ = write_and_load(spec);
  }

  fs::path folder() const { return definition() / "bookmarks"; }
  void put(const std::string& file_stem, const Json& document) {
    write_json(folder() / (file_stem + ".bookmark.json"), document);
  }
  void put_metadata(const Json& items) {
    write_json(folder() / "bookmarks.json", Json{{"$schema", kMetadataSchema}, {"items", items}});
  }
  std::vector<std::string> listed() { return names_of(_report::bookmarks(*report_)); }

  std::shared_ptr<Report> report_;
};

// ---- listing -----------------------------------------------------------------------

TEST_F(ReportBookmarksTest, NoFolderAndNoLegacyDocumentListsNothing) {
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(_report::has_bookmark(*report_, "x"));
  EXPECT_EQ(_report::get_bookmark(*report_, "x"), nullptr);
}

TEST_F(ReportBookmarksTest, MetadataDecidesTheOrderAndUnlistedFilesFollowByCodePoint) {
  for (const std::string name : {"p", "q", "x", "y", "z", "B", "a"}) put(name, bookmark_doc(name));
  put_metadata(Json::array({item("p"), group("g", Json::array({"x", group("h", Json::array({item("y"), "z"}))})),
                            item("q"), item("p"), item("missing")}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"p", "x", "y", "z", "q", "B", "a"}));
}

TEST_F(ReportBookmarksTest, WithoutUsableMetadataTheOrderIsByName) {
  put("b", bookmark_doc("b"));
  put("a", bookmark_doc("a"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b"}));
  put_metadata(Json::array({item("b"), item("a")}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"b", "a"}));
  write_file(folder() / "bookmarks.json", "{not json");
  EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ReportBookmarksTest, ListingIdentityComesFromTheDocument) {
  put("x", bookmark_doc("y", "Why"));
  write_file(folder() / "broken.bookmark.json", "{");
  write_json(folder() / "X.Bookmark.JSON", bookmark_doc("upper"));
  fs::create_directories(folder() / "z.bookmark.json");
  EXPECT_EQ(listed(), (std::vector<std::string>{"y"}));
  auto found = _report::get_bookmark(*report_, "y");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->_path(), folder() / "x.bookmark.json");
  EXPECT_EQ(found->parent(), report_);
  EXPECT_EQ(_report::get_bookmark(*report_, "Why")->name(), "y");

  put("a", bookmark_doc("a"));
  put_metadata(Json::array({item("y"), item("a")}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"y", "a"}));
}

TEST_F(ReportBookmarksTest, TheFileNamedAfterTheBookmarkWinsOverAStaleCopy) {
  put("k", bookmark_doc("k", "current"));
  put("zz_stale", bookmark_doc("k", "stale"));
  const auto all = _report::bookmarks(*report_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->display_name(), "current");
  EXPECT_EQ(all[0]->_path(), folder() / "k.bookmark.json");
}

TEST_F(ReportBookmarksTest, LookupTakesTheFirstBookmarkWhoseNameOrDisplayNameMatches) {
  put("a", bookmark_doc("a", "K"));
  put("b", bookmark_doc("K", "other"));
  put_metadata(Json::array({item("a"), item("K")}));
  EXPECT_EQ(_report::get_bookmark(*report_, "K")->name(), "a");
  EXPECT_EQ(_report::get_bookmark(*report_, "k"), nullptr);
}

TEST_F(ReportBookmarksTest, LegacyDocumentIsReadOnlyWithoutTheFolder) {
  write_json(definition() / "bookmarks.json",
             Json{{"bookmarks", Json::array({bookmark_doc("m"), bookmark_doc("n"), Json{{"displayName", "anon"}}})}});
  const auto legacy = _report::bookmarks(*report_);
  EXPECT_EQ(names_of(legacy), (std::vector<std::string>{"m", "n", ""}));
  const fs::path runtime = core::get_app_paths().runtime_dir;
  EXPECT_EQ(legacy[0]->_path(), runtime / "m.bookmark.json");
  EXPECT_EQ(legacy[2]->_path(), runtime / "bookmark.bookmark.json");
  EXPECT_FALSE(fs::exists(runtime));

  fs::create_directories(folder());
  EXPECT_TRUE(listed().empty());
}

TEST_F(ReportBookmarksTest, WronglyShapedDocumentsFailTheListing) {
  fs::create_directories(folder());
  write_json(folder() / "bookmarks.json", Json::array());
  expect_throw_msg<core::ValueError>([&] { listed(); },
                                     "Expected bookmark metadata JSON object at " + (folder() / "bookmarks.json").string());
  write_json(folder() / "bookmarks.json", Json{{"items", "text"}});
  put("a", bookmark_doc("a"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"a"}));
  write_json(folder() / "b.bookmark.json", Json::array());
  expect_throw_msg<core::ValueError>([&] { listed(); },
                                     "Expected bookmark JSON object at " + (folder() / "b.bookmark.json").string());
}

TEST_F(ReportBookmarksTest, QuerySetFiltersTheListedBookmarks) {
  put("a", bookmark_doc("a", "Alpha"));
  put("b", bookmark_doc("b", "Beta"));
  auto set = _report::query_bookmarks(*report_).filter({{"display_name", "Beta"}});
  ASSERT_EQ(set.count(), 1u);
  EXPECT_EQ(set.first()->name(), "b");
}

// ---- the ordering helpers --------------------------------------------------------------

TEST(BookmarkItems, ContainsAndWithoutSelectedRespectGroups) {
  const Json items = Json::array({item("a"), group("g", Json::array({item("b"), 7, "c"})), group("a2", Json::array()),
                                  "x"});
  EXPECT_TRUE(_report::contains_id(items, "b"));
  EXPECT_TRUE(_report::contains_id(items, "c"));
  EXPECT_FALSE(_report::contains_id(items, "g"));
  EXPECT_FALSE(_report::contains_id(items, "x"));
  EXPECT_EQ(_report::iter_ids(items), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(_report::without_selected(items, {"a", "b", "c", "g"}),
            Json::array({group("g", Json::array({7})), group("a2", Json::array()), "x"}));
}

// ---- saving and adding ---------------------------------------------------------------------

TEST_F(ReportBookmarksTest, SavingIntoAReportWithoutTheFolderCreatesFileAndMetadata) {
  auto bookmark = Bookmark::create("Sales");
  _report::add_bookmark(*report_, bookmark);
  const fs::path file = folder() / (bookmark->name() + ".bookmark.json");
  EXPECT_EQ(bookmark->_path(), file);
  EXPECT_EQ(core::read_json_file(file), bookmark->_json());
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json"),
            (Json{{"$schema", kMetadataSchema}, {"items", Json::array({item(bookmark->name())})}}));
  EXPECT_EQ(bookmark->parent(), report_);
  EXPECT_TRUE(report_->dirty_fields().contains("bookmarks"));
  EXPECT_EQ(listed(), (std::vector<std::string>{bookmark->name()}));
}

TEST_F(ReportBookmarksTest, SavingAListedBookmarkKeepsItsPlace) {
  put("b", bookmark_doc("b"));
  const Json items = Json::array({item("a"), group("g", Json::array({"b"}))});
  put_metadata(items);
  auto bookmark = _report::get_bookmark(*report_, "b");
  bookmark->set_display_name("Renamed");
  bookmark->save();
  EXPECT_FALSE(bookmark->is_dirty());
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json")["items"], items);
  EXPECT_EQ(core::read_json_file(folder() / "b.bookmark.json")["displayName"], "Renamed");
}

TEST_F(ReportBookmarksTest, SavingABookmarkNamedLikeAGroupAddsATopLevelEntry) {
  put_metadata(Json::array({group("g", Json::array())}));
  auto bookmark = Bookmark::from_document(bookmark_doc("g"), "elsewhere.json");
  _report::save_bookmark_to_file(*report_, *bookmark);
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json")["items"],
            Json::array({group("g", Json::array()), item("g")}));
}

TEST_F(ReportBookmarksTest, InvalidMetadataIsReplacedOnlyWithoutValidation) {
  put("a", bookmark_doc("a"));
  write_file(folder() / "bookmarks.json", "{broken");
  const auto before = tree_files(report_dir());
  auto bookmark = Bookmark::from_document(bookmark_doc("n"), "n.json");
  EXPECT_THROW(_report::save_bookmark_to_file(*report_, *bookmark), core::JSONDecodeError);
  EXPECT_EQ(tree_files(report_dir()), before);

  _report::save_bookmark_to_file(*report_, *bookmark, {.validation_mode = ValidationMode::DISABLED});
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json"),
            (Json{{"$schema", kMetadataSchema}, {"items", Json::array({item("n")})}}));
}

TEST_F(ReportBookmarksTest, ItemsThatAreNoListAreReplaced) {
  write_json(folder() / "bookmarks.json", Json{{"$schema", kMetadataSchema}, {"items", {{"a", 1}}}});
  auto bookmark = Bookmark::from_document(bookmark_doc("n"), "n.json");
  _report::save_bookmark_to_file(*report_, *bookmark);
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json")["items"], Json::array({item("n")}));
}

TEST_F(ReportBookmarksTest, SaveModesAndUnsafeNames) {
  auto bookmark = Bookmark::from_document(bookmark_doc("n"), "n.json");
  expect_throw_msg<core::ValueError>(
      [&] { _report::save_bookmark_to_file(*report_, *bookmark, {.validation_mode = std::string("Strict")}); },
      "Invalid validation_mode: 'Strict'. Must be one of: strict, lenient, disabled");
  EXPECT_FALSE(fs::exists(folder()));
  {
    core::ScopedWarningCapture capture;
    _report::save_bookmark_to_file(*report_, *bookmark, {.validate = false});
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"}));
  }
  auto unsafe = Bookmark::from_document(bookmark_doc("../x"), "x.json");
  expect_throw_msg<core::ValueError>([&] { _report::save_bookmark_to_file(*report_, *unsafe); },
                                     "bookmark name contains filesystem-unsafe characters: '../x'");
}

TEST_F(ReportBookmarksTest, StrictSaveOfAnInvalidDocumentWritesNothing) {
  Json document = bookmark_doc("n");
  document.erase("displayName");
  auto bookmark = Bookmark::from_document(document, "n.json");
  EXPECT_THROW(_report::add_bookmark(*report_, bookmark), SchemaValidationError);
  EXPECT_FALSE(fs::exists(folder() / "n.bookmark.json"));
  EXPECT_FALSE(fs::exists(folder() / "bookmarks.json"));
  EXPECT_EQ(bookmark->parent(), nullptr);
  EXPECT_FALSE(report_->dirty_fields().contains("bookmarks"));
}

// ---- removing ------------------------------------------------------------------------------

TEST_F(ReportBookmarksTest, RemovalSelectsByNameOrDisplayNameOnceInRequestOrder) {
  for (const std::string name : {"a", "b", "c"}) put(name, bookmark_doc(name, "D" + name));
  put_metadata(Json::array({item("a"), group("g", Json::array({"b"})), item("c")}));
  EXPECT_TRUE(_report::remove_bookmarks(*report_, std::nullopt).empty());
  EXPECT_TRUE(_report::remove_bookmarks(*report_, std::vector<std::string>{"nothing"}).empty());
  EXPECT_FALSE(report_->is_dirty());

  const auto removed = _report::remove_bookmarks(*report_, std::vector<std::string>{"Dc", "b", "Db", "c"});
  EXPECT_EQ(names_of(removed), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json")["items"],
            Json::array({item("a"), group("g", Json::array())}));
  EXPECT_FALSE(fs::exists(folder() / "b.bookmark.json"));
  EXPECT_FALSE(fs::exists(folder() / "c.bookmark.json"));
  EXPECT_TRUE(fs::exists(folder() / "a.bookmark.json"));
  EXPECT_FALSE(has_backup(report_dir()));
  EXPECT_TRUE(report_->dirty_fields().contains("bookmarks"));
  EXPECT_FALSE(_report::remove_bookmark(*report_, "b"));
}

TEST_F(ReportBookmarksTest, RemovingAllTakesUnlistedFilesAndGroups) {
  put("a", bookmark_doc("a"));
  put("u", bookmark_doc("u"));
  put_metadata(Json::array({group("g", Json::array({"a"}))}));
  EXPECT_EQ(_report::remove_bookmarks(*report_, std::nullopt, {.all_bookmarks = true}).size(), 2u);
  const auto files = tree_files(folder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "bookmarks.json");
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json"),
            (Json{{"$schema", kMetadataSchema}, {"items", Json::array()}}));
}

TEST_F(ReportBookmarksTest, RemovalTakesEveryFileOfTheRemovedName) {
  put("k", bookmark_doc("k"));
  put("old", bookmark_doc("k"));
  put_metadata(Json::array({item("k")}));
  EXPECT_TRUE(_report::remove_bookmark(*report_, "k"));
  EXPECT_FALSE(fs::exists(folder() / "k.bookmark.json"));
  EXPECT_FALSE(fs::exists(folder() / "old.bookmark.json"));
  EXPECT_TRUE(listed().empty());
}

TEST_F(ReportBookmarksTest, RemovalWithoutMetadataWritesAnEmptyList) {
  put("a", bookmark_doc("a"));
  put("b", bookmark_doc("b"));
  EXPECT_TRUE(_report::remove_bookmark(*report_, "a"));
  EXPECT_FALSE(fs::exists(folder() / "a.bookmark.json"));
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json"),
            (Json{{"$schema", kMetadataSchema}, {"items", Json::array()}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"b"}));
}

TEST_F(ReportBookmarksTest, LegacyRemovalRewritesTheDocumentWithoutBackups) {
  write_json(definition() / "bookmarks.json",
             Json{{"bookmarks", Json::array({bookmark_doc("m"), 5, bookmark_doc("n")})}, {"other", true}});
  EXPECT_TRUE(_report::remove_bookmark(*report_, "m"));
  EXPECT_EQ(core::read_json_file(definition() / "bookmarks.json"),
            (Json{{"bookmarks", Json::array({5, bookmark_doc("n")})}, {"other", true}}));
  EXPECT_FALSE(has_backup(report_dir()));
}

TEST_F(ReportBookmarksTest, MalformedMetadataRefusesTheRemoval) {
  put("a", bookmark_doc("a"));
  write_json(folder() / "bookmarks.json", Json{{"$schema", kMetadataSchema}});
  const auto before = tree_files(report_dir());
  expect_throw_msg<core::ValueError>([&] { _report::remove_bookmark(*report_, "a"); },
                                     "Expected bookmark metadata items list at " +
                                         (folder() / "bookmarks.json").string());
  EXPECT_EQ(tree_files(report_dir()), before);
}

TEST_F(ReportBookmarksTest, AFailedMetadataWriteLeavesEveryFileAsItWas) {
  for (const std::string name : {"a", "b", "c"}) put(name, bookmark_doc(name));
  put_metadata(Json::array({item("a"), item("b"), item("c")}));
  const auto before = tree_files(report_dir());
  const std::vector<std::vector<std::string>> selections = {{"a"}, {"a", "b"}, {"a", "b", "c"}};
  for (const auto& selection : selections) {
    SCOPED_TRACE(selection.size());
    FailingWriteGuard guard(folder() / "bookmarks.json");
    expect_throw_msg<core::OSError>([&] { _report::remove_bookmarks(*report_, selection); },
                                    "injected write failure");
    EXPECT_EQ(tree_files(report_dir()), before);
    EXPECT_FALSE(has_backup(report_dir()));
    EXPECT_FALSE(report_->dirty_fields().contains("bookmarks"));
  }
}

TEST_F(ReportBookmarksTest, UndoHooksRemoveAndRecreateThroughTheReport) {
  put("a", bookmark_doc("a", "Alpha"));
  put("b", bookmark_doc("b"));
  put_metadata(Json::array({group("g", Json::array({"a"})), item("b")}));
  std::vector<Json> snapshots;
  report_->track_history([&](Report& report) {
    EXPECT_EQ(_report::remove_bookmarks(report, std::vector<std::string>{"a", "b"}).size(), 2u);
    const auto history = report.history();
    ASSERT_EQ(history.size(), 2u);
    for (const auto& entry : history) {
      const auto& change = std::get<core::history::Change>(*entry);
      EXPECT_EQ(change.change_type, core::history::ChangeType::DeleteChild);
      snapshots.push_back(change.old_value);
    }
    EXPECT_EQ(std::get<core::history::Change>(*history[0]).target_path, "bookmarks[a]");
  });
  ASSERT_EQ(snapshots.size(), 2u);
  // What undoing the last removal does: the bookmark comes back at the end.
  _report::bookmark_hook_recreate(*report_, snapshots[1]);
  _report::bookmark_hook_recreate(*report_, snapshots[0]);
  EXPECT_EQ(core::read_json_file(folder() / "bookmarks.json")["items"],
            Json::array({group("g", Json::array()), item("b"), item("a")}));
  EXPECT_EQ(_report::bookmark_hook_get(*report_, "Alpha")->name(), "a");
  EXPECT_EQ(_report::bookmark_hook_children(*report_).size(), 2u);
  EXPECT_TRUE(_report::bookmark_hook_remove(*report_, "b"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"a"}));
}

TEST_F(ReportBookmarksTest, ReportUndoAndRedoOfARemoval) {
  put("a", bookmark_doc("a", "Alpha"));
  put("b", bookmark_doc("b"));
  put_metadata(Json::array({item("a"), item("b")}));
  report_->track_history([&](Report& report) {
    EXPECT_TRUE(_report::remove_bookmark(report, "a"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(report.undo(), 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(report.redo(), 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b"}));
  });
}

// ---- the corpus ---------------------------------------------------------------------------

TEST_F(ReportBookmarksTest, RemovingBookmarkOneOfRpReport02AndBringingItBack) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source =
      *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" / "src" / "RP_Report02.Report";
  const fs::path copy = tmp_ / "corpus" / "RP_Report02.Report";
  fs::create_directories(copy);
  fs::copy(source, copy, fs::copy_options::recursive);
  auto report = Report::load_from_dir(copy);
  const fs::path bookmarks = copy / "definition" / "bookmarks";
  EXPECT_EQ(names_of(_report::bookmarks(*report)),
            (std::vector<std::string>{"Bookmark7c19b7211ada7de10c30", "Bookmarkd2402dab4df672d2c479"}));

  Json snapshot;
  report->track_history([&](Report& r) {
    EXPECT_TRUE(_report::remove_bookmark(r, "Bookmark 1"));
    snapshot = std::get<core::history::Change>(*r.history().at(0)).old_value;
  });
  EXPECT_FALSE(fs::exists(bookmarks / "Bookmark7c19b7211ada7de10c30.bookmark.json"));
  EXPECT_EQ(core::read_json_file(bookmarks / "bookmarks.json")["items"],
            Json::array({item("Bookmarkd2402dab4df672d2c479")}));
  EXPECT_FALSE(has_backup(copy));

  _report::bookmark_hook_recreate(*report, snapshot);
  EXPECT_EQ(core::read_json_file(bookmarks / "Bookmark7c19b7211ada7de10c30.bookmark.json"),
            core::read_json_file(source / "definition" / "bookmarks" / "Bookmark7c19b7211ada7de10c30.bookmark.json"));
  EXPECT_EQ(core::read_json_file(bookmarks / "bookmarks.json")["items"],
            Json::array({item("Bookmarkd2402dab4df672d2c479"), item("Bookmark7c19b7211ada7de10c30")}));
}

}  // namespace
}  // namespace ravok_object_model
