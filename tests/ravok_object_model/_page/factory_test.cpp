#include "ravok_object_model/_page/factory.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/page_fixture.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace factory = ravok_object_model::_page::factory;
using factory::CreateVisualOptions;
using factory::SpecEntry;
using factory::VisualSpec;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Page;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

const fs::path kReport = fs::path("RuiRomano__fabric-cli-powerbi-cicd-sample") / "src" / "RP_Report02.Report";
const std::string kPage = "definition/pages/ReportSection6687c48ea8a9b7740002";

Field column(const std::string& table, const std::string& name) { return Field(table, name, std::nullopt, Json(0)); }
Field measure(const std::string& table, const std::string& name) { return Field(table, name, std::nullopt, Json(1)); }

/// Catches the failure of `body`, which must fail.
std::exception_ptr failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    return std::current_exception();
  }
  ADD_FAILURE() << "no failure";
  return nullptr;
}

/// Turns the add step hook on for one test.
class StepHookScope {
public:
  explicit StepHookScope(factory::StepHook hook) : previous_(factory::_set_add_visual_step_hook_for_testing(std::move(hook))) {}
  ~StepHookScope() { factory::_set_add_visual_step_hook_for_testing(std::move(previous_)); }

private:
  factory::StepHook previous_;
};

/// A copy of one corpus page (three visuals) under a stand-in report that
/// keeps undo history while a test body runs inside `tracked`.
class PageFactory : public ::testing::Test {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED("corpus");
    const fs::path source = *ravok_test::shared_dir() / "corpus" / kReport;
    fs::create_directories(report_dir() / kPage);
    fs::copy(source / "definition" / "report.json", report_dir() / "definition" / "report.json");
    fs::copy(source / kPage, page_dir(), fs::copy_options::recursive);
    report_ = std::make_shared<ravok_test::PageRootFake>();
    page_ = load(kPage);
    report_->page = page_;
  }

  fs::path report_dir() const { return tmp_ / "RP_Report02.Report"; }
  fs::path page_dir() const { return report_dir() / kPage; }

  std::shared_ptr<Page> load(const std::string& folder, std::shared_ptr<core::DirtyTracker> parent = nullptr) {
    ravok_object_model::io::LoadedReport loaded;
    loaded.report_folder = report_dir();
    return Page::from_loaded(ravok_object_model::io::PageLoader::load(report_dir() / folder, loaded),
                             parent ? parent : report_);
  }

  /// An empty page folder (no `visuals` folder) under the same report.
  std::shared_ptr<Page> blank_page(std::shared_ptr<core::DirtyTracker> parent = nullptr) {
    const std::string folder = "definition/pages/blank";
    ravok_test::write_file(report_dir() / folder / "page.json",
                           core::dumps_json(Json{{"name", "blank"}, {"displayName", "Blank"}, {"width", 1280},
                                                 {"height", 720}}));
    return load(folder, std::move(parent));
  }

  void tracked(const std::function<void()>& body) { report_->track(body); }
  core::history::HistoryManager& history() { return *report_->manager; }

  /// Every path under the page folder with the bytes of its files.
  std::map<std::string, std::string> tree(const fs::path& root) const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string key = fs::relative(entry.path(), root).generic_string();
      out[key] = entry.is_regular_file() ? ravok_test::read_file(entry.path()) : std::string("/");
    }
    return out;
  }

  ravok_test::TempDir tmp_;
  std::shared_ptr<ravok_test::PageRootFake> report_;
  std::shared_ptr<Page> page_;
};

// ---- add_visual ----------------------------------------------------------------------------------

TEST_F(PageFactory, AddWritesTheVisualAndPutsTheCallersObjectIntoAFreshCache) {
  tracked([&] {
    auto visual = Visual::new_("card", {.x = 5, .y = 6, .name = "kpi"});
    ASSERT_FALSE(page_->_visuals_cache());
    EXPECT_EQ(page_->add_visual(visual), visual);
    const fs::path file = page_dir() / "visuals" / "kpi" / "visual.json";
    EXPECT_EQ(core::read_json_file(file), visual->_data());
    EXPECT_EQ(visual->_visual_path(), file);
    EXPECT_EQ(visual->parent(), page_);
    EXPECT_FALSE(visual->is_dirty());
    ASSERT_TRUE(page_->_visuals_cache());
    EXPECT_EQ(page_->_visuals_cache()->size(), 4u);
    EXPECT_EQ(page_->get_visual("kpi"), visual);
    EXPECT_EQ(history().undo_count(), 1u);
    EXPECT_FALSE(page_->is_dirty());

    // With the cache loaded, the visual is appended.
    auto second = Visual::new_("card", {.name = "kpi2"});
    page_->add_visual(second, std::pair<std::int64_t, std::int64_t>{50, 60});
    EXPECT_EQ(page_->visuals().back(), second);

    // The undo step holds the placed visual; replaying it writes the folder again.
    const auto& added = std::get<core::history::Change>(*history().history().back());
    EXPECT_EQ(added.change_type, core::history::ChangeType::AddChild);
    EXPECT_EQ(added.new_value["data"]["position"]["x"], 50);
    fs::remove_all(page_dir() / "visuals" / "kpi2");
    page_->invalidate_visuals_cache();
    history()._redo_single(added);
    EXPECT_EQ(core::read_json_file(page_dir() / "visuals" / "kpi2" / "visual.json"), second->_data());
  });
}

TEST_F(PageFactory, ATypeOnlyCreationWritesOnceAndABindingWritesAgain) {
  // An atomic write replaces the file, so a second write shows as a new file.
  const auto identity = [](const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  for (const bool with_fields : {false, true}) {
    SCOPED_TRACE(with_fields ? "with fields" : "type only");
    const std::string name = with_fields ? "bound" : "bare";
    const fs::path file = page_dir() / "visuals" / name / "visual.json";
    ino_t after_add = 0;
    StepHookScope hook([&](std::string_view step) {
      if (step == "cache") after_add = identity(file);
    });
    std::optional<factory::CreationFields> fields;
    if (with_fields) fields = factory::CreationFields{{"Y", measure("Sales", "Revenue")}};
    page_->create_visual("clusteredBarChart", {.name = name, .fields = fields});
    ASSERT_NE(after_add, 0u);
    EXPECT_EQ(identity(file) != after_add, with_fields);
  }
}

TEST_F(PageFactory, AddPlacesAutomaticallyOrAtAPairAndIgnoresOtherTexts) {
  auto blank = blank_page();
  auto first = blank->add_visual(Visual::new_("card", {.x = 100, .y = 100, .width = 200, .height = 100}), "auto");
  EXPECT_EQ(first->x(), 0);
  EXPECT_EQ(first->y(), 0);
  auto second = blank->add_visual(Visual::new_("card", {.x = 7, .y = 8, .width = 200, .height = 100}),
                                  std::pair<std::int64_t, std::int64_t>{300, 40});
  EXPECT_EQ(second->x(), 300);
  EXPECT_EQ(second->y(), 40);
  auto third = blank->add_visual(Visual::new_("card", {.x = 7, .y = 8}), "elsewhere");
  EXPECT_EQ(third->x(), 7);
  EXPECT_EQ(third->y(), 8);
  // No free region: the visual keeps its own position and is still added.
  auto huge = blank->add_visual(Visual::new_("card", {.x = 1, .y = 2, .width = 2000, .height = 100}), "auto");
  EXPECT_EQ(huge->x(), 1);
  EXPECT_TRUE(fs::exists(*huge->_visual_path()));
}

TEST_F(PageFactory, AddRefusesDuplicatesNullsAndPagesWithoutAFolder) {
  const std::string display = page_->display_name();
  const auto duplicate_message = [&](const std::string& name) {
    return "Visual with name '" + name + "' already exists on page '" + display +
           "'. Use a unique name or visual.clone() to create a copy with a new name.";
  };
  // The lookup loads the cache; a refused add leaves it unloaded.
  expect_throw_msg<core::ValueError>([&] { page_->add_visual(Visual::new_("card", {.name = "4ebf2d5595cb5ae43396"})); },
                                     duplicate_message("4ebf2d5595cb5ae43396"));
  EXPECT_FALSE(page_->_visuals_cache());
  // A visual whose folder name differs from its name is found by either.
  const auto cached = page_->visuals();
  fs::rename(page_dir() / "visuals" / "92658440a6c902ba3d82", page_dir() / "visuals" / "folder-b");
  page_->invalidate_visuals_cache();
  page_->visuals();
  expect_throw_msg<core::ValueError>([&] { page_->add_visual(Visual::new_("card", {.name = "folder-b"})); },
                                     duplicate_message("folder-b"));
  EXPECT_EQ(page_->visuals().size(), cached.size());

  expect_throw_msg<core::TypeError>([&] { page_->add_visual(nullptr); },
                                    "add_visual() requires a Visual instance, got NoneType. Use Visual.new() or "
                                    "page.create_visual() to create visuals.");
  auto detached = Page::new_({.display_name = "Loose", .name = "loose"});
  expect_throw_msg<core::ValueError>([&] { detached->add_visual(Visual::new_("card")); },
                                     "Page 'loose' has no folder yet; add it to a report before adding visuals");
}

TEST_F(PageFactory, ALeftoverFolderGivesTheVisualAFolderOfItsOwn) {
  ravok_test::write_file(page_dir() / "visuals" / "kpi" / "notes.txt", "left over");
  auto visual = page_->add_visual(Visual::new_("card", {.name = "kpi"}));
  EXPECT_EQ(visual->name(), "kpi");
  const std::string folder = visual->_visual_path()->parent_path().filename().string();
  EXPECT_TRUE(RE2::FullMatch(folder, "card-[0-9a-f]{8}")) << folder;
  EXPECT_EQ(ravok_test::read_file(page_dir() / "visuals" / "kpi" / "notes.txt"), "left over");
  EXPECT_FALSE(fs::exists(page_dir() / "visuals" / "kpi" / "visual.json"));
}

TEST_F(PageFactory, FolderNamesAreDrawnUntilOneIsFreeAndNeverReused) {
  std::vector<std::string> suffixes{"00000000", "00000000", "0000000a"};
  std::size_t draws = 0;
  const auto previous = factory::_set_folder_suffix_source_for_testing([&] { return suffixes[draws++ % 3]; });
  fs::create_directories(page_dir() / "visuals" / "kpi");
  fs::create_directories(page_dir() / "visuals" / "card-00000000");
  auto visual = page_->add_visual(Visual::new_("card", {.name = "kpi"}));
  EXPECT_EQ(visual->_visual_path(), page_dir() / "visuals" / "card-0000000a" / "visual.json");
  EXPECT_EQ(draws, 3u);

  // Every draw taken: nothing is written into a folder that was there.
  suffixes = {"00000000", "00000000", "00000000"};
  draws = 0;
  auto again = Visual::new_("card", {.name = "kpi2"});
  fs::create_directories(page_dir() / "visuals" / "kpi2");
  const auto with_leftover = tree(report_dir());
  expect_throw_msg<core::FileExistsError>(
      [&] { page_->add_visual(again); },
      "No free folder for visual 'kpi2' in " + core::py_repr((page_dir() / "visuals").string()) +
          " after 100 attempts");
  EXPECT_EQ(draws, 100u);
  EXPECT_EQ(tree(report_dir()), with_leftover);
  EXPECT_FALSE(again->_visual_path());
  factory::_set_folder_suffix_source_for_testing(previous);
}

TEST_F(PageFactory, AFailureAtAnyStepPutsEverythingBack) {
  for (const bool fresh_page : {false, true}) {
    for (const char* failing : {"position", "record", "visuals_folder", "visual_folder", "save", "cache"}) {
      SCOPED_TRACE(std::string(failing) + (fresh_page ? " on a page without visuals folder" : ""));
      auto page = fresh_page ? blank_page() : page_;
      report_->page = page;
      const auto before = tree(report_dir());
      auto visual = Visual::new_("card", {.x = 3, .y = 4, .name = "kpi"});
      visual->set_x(Json(9));  // dirty, with an original state
      page->invalidate_visuals_cache();
      tracked([&] {
        visual->set_y(Json(10));
        const auto steps_before = history().undo_count();
        StepHookScope hook([&](std::string_view step) {
          EXPECT_TRUE(core::in_critical_section());
          if (step == failing) throw core::RuntimeError("injected");
        });
        expect_throw_msg<core::RuntimeError>(
            [&] { page->add_visual(visual, std::pair<std::int64_t, std::int64_t>{50, 60}); }, "injected");
        EXPECT_EQ(history().undo_count(), steps_before);
        EXPECT_EQ(history().history().size(), steps_before);
      });
      EXPECT_EQ(tree(report_dir()), before);
      EXPECT_FALSE(page->_visuals_cache());
      EXPECT_FALSE(visual->_visual_path());
      EXPECT_EQ(visual->parent(), nullptr);
      EXPECT_EQ(visual->x(), 9);
      EXPECT_EQ(visual->y(), 10);
      EXPECT_TRUE(visual->is_dirty());
      EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"position"}));
    }
  }
}

TEST_F(PageFactory, AFailingRemovalSurfacesWithTheOriginalFailureAsItsContext) {
  auto blank = blank_page();
  int removals = 0;
  StepHookScope hook([&](std::string_view step) {
    if (step == "save") throw core::ValueError("bad document");
    if (step == "remove" && ++removals == 1) throw core::PermissionError("locked");
    if (step == "remove") throw core::FileNotFoundError("gone");
  });
  auto visual = Visual::new_("card", {.name = "kpi"});
  const auto error = failure_of([&] { blank->add_visual(visual); });
  try {
    std::rethrow_exception(error);
  } catch (const core::PermissionError& failure) {
    EXPECT_EQ(failure.message(), "locked");
    EXPECT_EQ(core::exception_repr(failure.context()), "ValueError('bad document')");
    EXPECT_EQ(failure.notes(), (std::vector<std::string>{"also failed to clean up: FileNotFoundError('gone')"}));
  } catch (...) {
    ADD_FAILURE() << "the removal failure did not surface: " << core::exception_repr(error);
  }
  // The rest of the rollback still ran.
  EXPECT_FALSE(visual->_visual_path());
  EXPECT_EQ(visual->parent(), nullptr);
}

TEST_F(PageFactory, UnsafeFolderNamesAndFoldersOutsideTheReportAreRefusedAndRolledBack) {
  const auto unsafe = failure_of([] { core::validate_addressable_component("bad[1]", "visual name"); });
  tracked([&] {
    const auto before = tree(report_dir());
    auto visual = Visual::new_("card", {.name = "bad[1]"});
    const auto refused = failure_of([&] { page_->add_visual(visual); });
    EXPECT_EQ(core::exception_repr(refused), core::exception_repr(unsafe));
    EXPECT_EQ(history().undo_count(), 0u);
    EXPECT_EQ(tree(report_dir()), before);
  });

  fs::create_directories(tmp_ / "outside");
  auto blank = blank_page();
  const fs::path visuals = report_dir() / "definition/pages/blank/visuals";
  fs::create_directory_symlink(tmp_ / "outside", visuals);
  expect_throw_msg<core::ValueError>([&] { blank->add_visual(Visual::new_("card", {.name = "kpi"})); },
                                     "visuals_folder must stay inside " + core::resolve_path(report_dir()).string() +
                                         ": " + visuals.string());
  EXPECT_TRUE(fs::is_empty(tmp_ / "outside"));
}

TEST_F(PageFactory, ADocumentTheSchemaRefusesLeavesNoFolder) {
  auto blank = blank_page();
  auto visual = Visual::new_("card", {.name = "kpi"});
  visual->_data()["unexpected"] = 1;
  EXPECT_THROW(blank->add_visual(visual), ravok_object_model::SchemaValidationError);
  EXPECT_FALSE(fs::exists(report_dir() / "definition/pages/blank/visuals"));
}

TEST_F(PageFactory, ReplayWritesIntoTheFolderOfTheNameAndKeepsAnUnloadedCacheUnloaded) {
  auto visual = Visual::new_("card", {.name = "kpi"});
  const Json snapshot = visual->_create_snapshot_data();
  ravok_test::write_file(page_dir() / "visuals" / "kpi" / "visual.json", "{}");
  page_->_recreate_child(core::ChildKind::Visual, snapshot);
  EXPECT_FALSE(page_->_visuals_cache());
  EXPECT_EQ(core::read_json_file(page_dir() / "visuals" / "kpi" / "visual.json"), visual->_data());
  page_->visuals();
  page_->_recreate_child(core::ChildKind::Visual, Visual::new_("card", {.name = "kpi2"})->_create_snapshot_data());
  EXPECT_EQ(page_->visuals().back()->name(), "kpi2");
  EXPECT_EQ(page_->visuals().back()->parent(), page_);

  auto detached = Page::new_({.display_name = "Loose", .name = "loose"});
  expect_throw_msg<core::ValueError>([&] { detached->_add_visual_from_snapshot(Visual::new_("card")); },
                                     "Page 'loose' has no folder yet; add it to a report before adding visuals");
}

TEST_F(PageFactory, UpsertAddsANewNameAndMergesAnExistingOne) {
  tracked([&] {
    auto fresh = Visual::new_("card", {.name = "kpi"});
    EXPECT_EQ(page_->upsert_visual(fresh), fresh);
    const auto steps = history().undo_count();

    auto update = Visual::new_("slicer", {.x = 400, .name = "kpi"});
    update->_data().erase("$schema");
    auto result = page_->upsert_visual(update);
    EXPECT_EQ(result, fresh);
    EXPECT_EQ(result->visual_type(), "slicer");
    EXPECT_EQ(result->x(), 400);
    EXPECT_EQ(result->_data()["$schema"], fresh->_data()["$schema"]);
    EXPECT_EQ(core::read_json_file(page_dir() / "visuals" / "kpi" / "visual.json"), result->_data());
    EXPECT_EQ(history().undo_count(), steps);
    EXPECT_EQ(update->parent(), nullptr);

    // Without a "visual" member the type stays.
    auto position_only = Visual::new_("card", {.x = 1, .name = "kpi"});
    position_only->_data().erase("visual");
    EXPECT_EQ(page_->upsert_visual(position_only)->visual_type(), "slicer");
  });
}

// ---- create_visual -----------------------------------------------------------------------------

TEST_F(PageFactory, CreatingWithOnlyATypeWritesADefaultCardOnce) {
  auto visual = page_->create_visual("card");
  EXPECT_EQ(visual->x(), 20);
  EXPECT_EQ(visual->y(), 20);
  const auto defaults = core::get_visual_defaults("card");
  EXPECT_EQ(visual->width(), defaults.width);
  EXPECT_EQ(visual->height(), defaults.height);
  EXPECT_TRUE(RE2::FullMatch(visual->name(), "card-[0-9a-f]{8}")) << visual->name();
  EXPECT_EQ(core::read_json_file(*visual->_visual_path()), visual->_data());
  EXPECT_EQ(page_->visuals().back(), visual);
}

TEST_F(PageFactory, CreatingWithFieldsBindsAndSortsOnTheFirstMeasure) {
  tracked([&] {
    auto visual = page_->create_visual(
        "clusteredBarChart",
        {.fields = factory::CreationFields{{"Category", column("Products", "Category")},
                                           {"Y", std::vector<Field>{measure("Sales", "Revenue"),
                                                                    measure("Sales", "Quantity")}}}});
    const Json written = core::read_json_file(*visual->_visual_path());
    EXPECT_EQ(written, visual->_data());
    const Json& query = written["visual"]["query"];
    EXPECT_EQ(query["queryState"]["Y"]["projections"].size(), 2u);
    EXPECT_EQ(query["queryState"]["Category"]["projections"].size(), 1u);
    ASSERT_EQ(query["sortDefinition"]["sort"].size(), 1u);
    EXPECT_EQ(query["sortDefinition"]["sort"][0]["direction"], "Descending");
    EXPECT_EQ(query["sortDefinition"]["sort"][0]["field"]["Measure"]["Property"], "Revenue");
    EXPECT_FALSE(visual->is_dirty());
  });
  // Only columns: no sort.
  auto plain = page_->create_visual("clusteredBarChart",
                                    {.fields = factory::CreationFields{{"Category", column("Products", "Category")}}});
  EXPECT_FALSE(plain->_data()["visual"]["query"].contains("sortDefinition"));
}

/// A report root that offers a loaded model: Sales with the column Region
/// and the measure Revenue.
class ModelReport final : public core::DirtyTracker, public ravok_object_model::VisualReportContext {
public:
  explicit ModelReport(fs::path folder) : folder_(std::move(folder)) {
    ravok_object_model::Table& sales = model_->_table_map().put("Sales", ravok_object_model::Table("Sales"));
    sales.add_column("Region", "string");
    sales.add_measure("Revenue", "#,##0", false, {.expression = "SUM ( Sales[Amount] )"});
    model_->_set_loaded();
  }
  std::string class_name() const override { return "Report"; }
  std::optional<fs::path> _report_folder() override { return folder_; }
  bool _has_extension_measure(std::string_view, std::string_view) override { return false; }
  std::shared_ptr<ravok_object_model::SemanticModel> _semantic_model() override { return model_; }

private:
  fs::path folder_;
  std::shared_ptr<ravok_object_model::SemanticModel> model_ = std::make_shared<ravok_object_model::SemanticModel>("m");
};

TEST_F(PageFactory, TheLoadedModelDecidesWhatIsAMeasure) {
  auto report = std::make_shared<ModelReport>(report_dir());
  auto page = blank_page(report);
  // The caller's Field says column; the model knows Revenue as a measure.
  auto visual = page->create_visual(
      "clusteredBarChart",
      {.fields = factory::CreationFields{
           {"Category", column("Sales", "Region")},
           {"Y", std::vector<Field>{column("Sales", "Revenue"), measure("Other", "Unknown")}}}});
  const Json written = core::read_json_file(*visual->_visual_path());
  const Json& query = written["visual"]["query"];
  EXPECT_EQ(query["queryState"]["Y"]["projections"].size(), 2u);
  EXPECT_EQ(query["sortDefinition"]["sort"][0]["field"]["Measure"]["Property"], "Revenue");
}

TEST_F(PageFactory, RefusedRolesAndFieldValuesWriteNothing) {
  const auto before = tree(report_dir());
  struct Case {
    const char* label;
    factory::CreationFields fields;
    std::string message;
    bool type_error;
  };
  const Case cases[] = {
      {"role", {{"Sideways", column("Products", "Category")}}, "", false},
      {"text", {{"Y", Json("Sales.Revenue")}}, "fields['Y'] must be Field or List[Field], got str", true},
      {"list of texts", {{"Y", Json::array({"Sales.Revenue"})}}, "fields['Y'] must be Field or List[Field], got str",
       true},
      {"number after a field", {{"Category", column("Products", "Category")}, {"Y", Json(3)}},
       "fields['Y'] must be Field or List[Field], got int", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto error = failure_of([&] { page_->create_visual("clusteredBarChart", {.fields = c.fields}); });
    if (c.type_error) {
      EXPECT_EQ(core::exception_repr(error), "TypeError(" + core::py_repr(c.message) + ")");
    } else {
      auto [valid, reason] = core::validate_role("clusteredBarChart", "Sideways");
      ASSERT_FALSE(valid);
      EXPECT_EQ(core::exception_repr(error), "ValueError(" + core::py_repr(reason) + ")");
    }
    EXPECT_EQ(tree(report_dir()), before);
  }
}

TEST_F(PageFactory, ARefusedBindingLeavesNoFolderNoUndoStepAndTheDocumentAsBefore) {
  page_->visuals();
  const auto before = tree(report_dir());
  const Json* address = &page_->_json();
  tracked([&] {
    page_->set_display_name("Renamed first");
    const auto steps = history().undo_count();
    const auto error = failure_of([&] {
      page_->create_visual("clusteredBarChart",
                           {.name = "bar",
                            .fields = factory::CreationFields{
                                {"Y", std::vector<Field>{measure("Sales", "Revenue"), Field("Sales", "Calendar", std::nullopt, Json(2))}}}});
    });
    EXPECT_EQ(core::exception_repr(error), "ValueError(\"Role 'Y' requires ['Measure'], but 'Calendar' is a Hierarchy\")");
    EXPECT_EQ(history().undo_count(), steps);
    EXPECT_EQ(page_->display_name(), "Renamed first");
  });
  EXPECT_FALSE(page_->_visuals_cache());
  EXPECT_FALSE(page_->has_visual("bar"));
  EXPECT_EQ(&page_->_json(), address);
  EXPECT_EQ(tree(report_dir()), before);
}

TEST_F(PageFactory, CreatingUnderATakenNameFailsInTheAddAndStillDropsTheCache) {
  page_->visuals();
  const auto before = tree(report_dir());
  expect_throw_msg<core::ValueError>(
      [&] { page_->create_visual("card", {.name = "c8211711ab5e5370e807"}); },
      "Visual with name 'c8211711ab5e5370e807' already exists on page '" + page_->display_name() +
          "'. Use a unique name or visual.clone() to create a copy with a new name.");
  EXPECT_FALSE(page_->_visuals_cache());
  EXPECT_EQ(tree(report_dir()), before);
}

// ---- the creation transaction --------------------------------------------------------------------

TEST_F(PageFactory, ATransactionRollbackRestoresHistoryAndDocumentInPlace) {
  page_->visuals();
  const Json document = page_->_json();
  const Json* address = &page_->_json();
  tracked([&] {
    const auto steps = history().undo_count();
    auto unwritten = Visual::new_("card", {.name = "never-written"});
    const auto error = failure_of([&] {
      page_->_creation_transaction([&](factory::CreatedVisuals& created) {
        created.push_back(unwritten);
        created.push_back(page_->add_visual(Visual::new_("card", {.name = "one"})));
        EXPECT_TRUE(core::in_critical_section());
        page_->set_display_name("Changed");
        throw core::KeyError("late");
      });
    });
    EXPECT_EQ(core::exception_repr(error), "KeyError('late')");
    EXPECT_EQ(history().undo_count(), steps);
  });
  EXPECT_EQ(&page_->_json(), address);
  EXPECT_EQ(page_->_json(), document);
  EXPECT_FALSE(page_->_visuals_cache());
  EXPECT_FALSE(fs::exists(page_dir() / "visuals" / "one"));
  EXPECT_FALSE(page_->has_visual("one"));

  // A block that ends normally keeps what it did.
  page_->_creation_transaction([&](factory::CreatedVisuals& created) {
    created.push_back(page_->add_visual(Visual::new_("card", {.name = "two"})));
  });
  EXPECT_TRUE(page_->has_visual("two"));
}

TEST_F(PageFactory, ADiscardThatCannotRemoveAFolderStopsTheRollback) {
  auto outside = Visual::new_("card", {.name = "outside"});
  outside->_visual_path() = tmp_ / "elsewhere" / "outside" / "visual.json";
  ravok_test::write_file(*outside->_visual_path(), "{}");
  tracked([&] {
    const auto steps = history().undo_count();
    const auto error = failure_of([&] {
      page_->_creation_transaction([&](factory::CreatedVisuals& created) {
        created.push_back(outside);
        page_->set_display_name("Changed");
        throw core::KeyError("late");
      });
    });
    try {
      std::rethrow_exception(error);
    } catch (const core::ValueError& failure) {
      EXPECT_TRUE(failure.message().starts_with("visual folder must stay inside ")) << failure.message();
      EXPECT_EQ(core::exception_repr(failure.context()), "KeyError('late')");
    } catch (...) {
      ADD_FAILURE() << core::exception_repr(error);
    }
    // History and document are not restored after a failed discard.
    EXPECT_EQ(history().undo_count(), steps + 1);
    EXPECT_EQ(page_->display_name(), "Changed");
  });
  EXPECT_TRUE(fs::exists(*outside->_visual_path()));
}

// ---- batches and grids ---------------------------------------------------------------------------

VisualSpec spec(const std::string& type, const std::optional<std::string>& name = std::nullopt) {
  return VisualSpec{.visual_type = type, .options = {.name = name}};
}

TEST_F(PageFactory, ABatchIsAllOrNothing) {
  page_->visuals();
  const auto before = tree(report_dir());
  const Json document = page_->_json();
  tracked([&] {
    const auto steps = history().undo_count();
    auto ready = Visual::new_("card", {.name = "ready"});
    // The third fails inside its own creation transaction, nested in the batch's.
    VisualSpec third = spec("clusteredBarChart", "third");
    third.options.fields = factory::CreationFields{{"Y", Field("Sales", "Calendar", std::nullopt, Json(2))}};
    const std::vector<SpecEntry> specs{ready, spec("card", "second"), third, spec("card", "fourth")};
    expect_throw_msg<core::ValueError>([&] { page_->create_visuals(specs); },
                                       "Role 'Y' requires ['Measure'], but 'Calendar' is a Hierarchy");
    EXPECT_EQ(history().undo_count(), steps);
    EXPECT_FALSE(ready->_visual_path());
  });
  EXPECT_EQ(tree(report_dir()), before);
  EXPECT_EQ(page_->_json(), document);
  EXPECT_FALSE(page_->_visuals_cache());
  EXPECT_EQ(page_->visuals().size(), 3u);

  auto created = page_->create_visuals({spec("card", "a"), spec("card"), spec("card")});
  EXPECT_EQ(created.size(), 3u);
  EXPECT_EQ(page_->visuals().size(), 6u);
  EXPECT_TRUE(page_->create_visuals({}).empty());
  const auto missing = failure_of([&] { page_->create_visuals({spec("card", "b"), VisualSpec{}}); });
  EXPECT_EQ(core::exception_repr(missing), "ValueError(\"Each spec dict must have 'visual_type' key\")");
  EXPECT_FALSE(page_->has_visual("b"));
}

TEST_F(PageFactory, BatchNamesAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  const Case cases[] = {
      {{"a", "b", "b", "a", "a"}, "Duplicate visual names in specs: 'b', 'a'"},
      {{"kpi", "kpi", "kpi"}, "Duplicate visual names in specs: 'kpi'"},
      {{"it's", "it's"}, "Duplicate visual names in specs: \"it's\""},
      {{"new", "c8211711ab5e5370e807", "4ebf2d5595cb5ae43396"},
       "Visual names already exist on page: 'c8211711ab5e5370e807', '4ebf2d5595cb5ae43396'"},
  };
  const auto before = tree(report_dir());
  for (const auto& c : cases) {
    std::vector<SpecEntry> specs;
    for (const auto& name : c.names) specs.emplace_back(spec("card", name));
    specs.emplace_back(spec("card"));
    expect_throw_msg<core::ValueError>([&] { page_->create_visuals(specs); }, c.message);
  }
  EXPECT_EQ(tree(report_dir()), before);
}

TEST_F(PageFactory, SpecsReadFromJson) {
  const VisualSpec read = VisualSpec::from_json(
      Json{{"visual_type", "card"}, {"x", 5}, {"title", "Revenue"}, {"fields", {{"Values", {{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Revenue"}}}}}}}});
  EXPECT_EQ(read.visual_type, "card");
  EXPECT_EQ(read.options.x, 5);
  EXPECT_EQ(read.options.y, 20);
  EXPECT_EQ(read.options.title, "Revenue");
  ASSERT_TRUE(read.options.fields);
  EXPECT_EQ(std::get<Field>(read.options.fields->at(0).second).full_name(), "Sales.Revenue");
  expect_throw_msg<core::TypeError>([] { VisualSpec::from_json(Json{{"visual_type", "card"}, {"colour", "red"}}); },
                                    "create_visual() got an unexpected keyword argument 'colour'");
  expect_throw_msg<core::TypeError>([] { VisualSpec::from_json(Json{{"title", 3}}); },
                                    "create_visual() argument 'title' must be str, got int");
}

TEST_F(PageFactory, GridCellsFollowTheirOwnSizes) {
  auto blank = blank_page();
  std::vector<SpecEntry> cards(5, spec("card"));
  auto placed = blank->create_grid(cards, {.cell_width = 200, .cell_height = 150});
  std::vector<std::pair<Json, Json>> corners;
  for (const auto& visual : placed) {
    corners.emplace_back(visual->x(), visual->y());
    EXPECT_EQ(visual->width(), 200);
    EXPECT_EQ(visual->height(), 150);
  }
  EXPECT_EQ(corners, (std::vector<std::pair<Json, Json>>{{20, 20}, {230, 20}, {440, 20}, {20, 180}, {230, 180}}));

  auto ready = Visual::new_("card", {.name = "ready"});
  auto grid = blank->create_grid({spec("card"), ready}, {.columns = 1, .start_x = 0, .start_y = 0, .gutter = 5});
  const auto defaults = core::get_visual_defaults("card");
  EXPECT_EQ(grid[1], ready);
  EXPECT_EQ(ready->x(), 0);
  EXPECT_EQ(ready->y(), defaults.height + 5);
  EXPECT_EQ(ready->width(), defaults.width);

  for (const std::int64_t columns : {0, -2}) {
    expect_throw_msg<core::ValueError>([&] { blank->create_grid(cards, {.columns = columns}); },
                                       "columns must be positive, got " + std::to_string(columns));
  }
  // Not one transaction: the cells before a failing one stay.
  const auto count = blank->visuals().size();
  expect_throw_msg<core::ValueError>(
      [&] { blank->create_grid({spec("card", "g1"), spec("card", "g2"), VisualSpec{}}); },
      "Each spec dict must have 'visual_type' key");
  EXPECT_EQ(blank->visuals().size(), count + 2);
}

// ---- action buttons ------------------------------------------------------------------------------

TEST_F(PageFactory, ButtonsCarryTextActionAndIcon) {
  auto blank = blank_page();
  struct Case {
    const char* label;
    std::function<std::shared_ptr<Visual>()> make;
    std::int64_t width;
    std::string text, action, icon;
    std::optional<std::string> target, tooltip;
  };
  const Case cases[] = {
      {"navigation", [&] { return blank->create_navigation_button("Details", {.icon = std::string("leftArrow")}); },
       120, "Next", "PageNavigation", "leftArrow", "Details", std::nullopt},
      {"bookmark", [&] { return blank->create_bookmark_button("bm1", {.tooltip = "Go"}); }, 120, "Apply", "Bookmark",
       "bookmarks", "bm1", "Go"},
      {"back", [&] { return blank->create_back_button(); }, 100, "Back", "Back", "back", std::nullopt, std::nullopt},
      {"apply", [&] { return blank->create_slicer_button("APPLY"); }, 120, "Apply All", "ApplyAllSlicers",
       "applyAllSlicers", std::nullopt, std::nullopt},
      {"clear",
       [&] { return blank->create_slicer_button("clear", {.text = "Reset", .icon = ravok_object_model::ButtonIcon::HELP}); },
       120, "Reset", "ClearAllSlicers", "help", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto button = c.make();
    EXPECT_EQ(button->visual_type(), "actionButton");
    EXPECT_EQ(button->x(), 0);
    EXPECT_EQ(button->y(), 0);
    EXPECT_EQ(button->width(), c.width);
    EXPECT_EQ(button->height(), 40);
    const Json written = core::read_json_file(*button->_visual_path());
    EXPECT_EQ(written, button->_data());
    const Json& objects = written["visual"]["objects"];
    EXPECT_EQ(objects["text"][0]["properties"]["text"]["expr"]["Literal"]["Value"], "'" + c.text + "'");
    EXPECT_EQ(objects["icon"][0]["properties"]["shapeType"]["expr"]["Literal"]["Value"], "'" + c.icon + "'");
    EXPECT_EQ(objects["icon"][0]["properties"]["show"]["expr"]["Literal"]["Value"], "true");
    ASSERT_TRUE(button->action_type());
    EXPECT_EQ(ravok_object_model::value(*button->action_type()), c.action);
    EXPECT_EQ(button->action_target(), c.target);
    EXPECT_EQ(button->action_tooltip(), c.tooltip);
  }
}

TEST_F(PageFactory, RefusedButtonsWriteNothing) {
  auto blank = blank_page();
  expect_throw_msg<core::ValueError>([&] { blank->create_slicer_button("Reset"); },
                                     "action must be 'apply' or 'clear', got 'Reset'");
  expect_throw_msg<core::ValueError>([&] { blank->create_navigation_button(""); },
                                     "Action type 'PageNavigation' requires a target");
  expect_throw_msg<core::ValueError>([&] { blank->create_bookmark_button(""); },
                                     "Action type 'Bookmark' requires a target");
  EXPECT_FALSE(fs::exists(report_dir() / "definition/pages/blank/visuals"));
}

}  // namespace
