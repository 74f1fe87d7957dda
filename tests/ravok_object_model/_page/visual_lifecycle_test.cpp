#include "ravok_object_model/_page/visual_lifecycle.hpp"

#include "ravok_object_model/_page/factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model;
namespace core = rom::core;
namespace lifecycle = rom::_page::visual_lifecycle;
using rom::Json;
using rom::Page;
using rom::Report;
using rom::Visual;

constexpr const char* kPageSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/1.3.0/schema.json";
constexpr const char* kVisualSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualContainer/2.9.0/schema.json";

struct VisualFile {
  std::string folder;
  std::string name;
  std::optional<std::string> title = std::nullopt;
  Json position = Json{{"x", 10}, {"y", 20}, {"z", 0}, {"width", 300}, {"height", 200}};
  std::optional<std::string> parent_group = std::nullopt;
  bool group = false;
};

struct PageFile {
  std::string folder;
  std::string display_name;
  std::vector<VisualFile> visuals;
  Json interactions = nullptr;  ///< null: no key
};

Json visual_document(const VisualFile& spec) {
  Json doc = Json{{"$schema", kVisualSchema}, {"name", spec.name}, {"position", spec.position}};
  if (spec.group) {
    doc["visualGroup"] = Json{{"displayName", "Group"}, {"groupMode", "ScaleMode"}};
  } else {
    Json inner = Json{{"visualType", "card"}};
    if (spec.title) {
      inner["visualContainerObjects"] = Json{
          {"title", Json::array({Json{{"properties",
                                       Json{{"text", Json{{"expr", Json{{"Literal", Json{{"Value", "'" + *spec.title + "'"}}}}}}}}}}})}};
    }
    doc["visual"] = inner;
  }
  if (spec.parent_group) doc["parentGroupName"] = *spec.parent_group;
  return doc;
}

/// A PBIR report folder whose documents pass strict validation.
fs::path write_report_folder(const fs::path& report_dir, const std::vector<PageFile>& pages) {
  const fs::path definition = report_dir / "definition";
  ravok_test::write_json(definition / "report.json",
                         Json{{"$schema",
                               "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/report/"
                               "1.0.0/schema.json"},
                              {"themeCollection", Json::object()}});
  ravok_test::write_json(definition / "version.json", Json{{"version", "2.0.0"}});
  Json order = Json::array();
  for (const PageFile& page : pages) {
    order.push_back(page.folder);
    Json doc = Json{{"$schema", kPageSchema},     {"name", page.folder},      {"displayName", page.display_name},
                    {"displayOption", "FitToPage"}, {"height", 720},           {"width", 1280}};
    if (!page.interactions.is_null()) doc["visualInteractions"] = page.interactions;
    ravok_test::write_json(definition / "pages" / page.folder / "page.json", doc);
    for (const VisualFile& visual : page.visuals) {
      ravok_test::write_json(definition / "pages" / page.folder / "visuals" / visual.folder / "visual.json",
                             visual_document(visual));
    }
  }
  ravok_test::write_json(definition / "pages" / "pages.json", Json{{"pageOrder", order}});
  return report_dir;
}

Json interaction(const std::string& source, const std::string& target, const std::string& type = "NoFilter") {
  return Json{{"source", source}, {"target", target}, {"type", type}};
}

std::vector<std::string> names_of(const std::vector<std::shared_ptr<Visual>>& visuals) {
  std::vector<std::string> out;
  for (const auto& visual : visuals) out.push_back(visual->name());
  return out;
}

std::vector<std::string> staging_leftovers(const fs::path& page_dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(page_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".visual-delete-", 0) == 0) found.push_back(name);
  }
  return found;
}

/// Installs a deletion fault for the scope.
class ScopedFault {
public:
  explicit ScopedFault(lifecycle::DeletionFault fault) : previous_(lifecycle::_set_deletion_fault(std::move(fault))) {}
  ~ScopedFault() { lifecycle::_set_deletion_fault(previous_); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

private:
  lifecycle::DeletionFault previous_;
};

/// Fails the named step once with OSError "injected <step>".
lifecycle::DeletionFault fail_at(std::string wanted) {
  return [wanted](std::string_view step, const fs::path&) {
    if (step == wanted) throw core::OSError("injected " + wanted);
  };
}

/// Everything the deletion's rollback must put back, taken before a call.
struct PageState {
  std::vector<std::pair<std::string, std::string>> files;
  std::string document;
  bool page_dirty;
  std::set<std::string> page_fields;
  bool report_dirty;
  std::set<std::string> report_fields;
  bool cache_loaded;
  std::vector<Visual*> cache;

  static PageState of(const fs::path& root, Page& page, Report& report) {
    PageState state{ravok_test::tree_files(root), core::dumps_json(page._json()), page.is_dirty(),
                    page.dirty_fields(), report.is_dirty(), report.dirty_fields(),
                    page._visuals_cache().has_value(), {}};
    if (page._visuals_cache()) {
      for (const auto& visual : *page._visuals_cache()) state.cache.push_back(visual.get());
    }
    return state;
  }
  void expect_equal(const PageState& other) const {
    EXPECT_EQ(files, other.files);
    EXPECT_EQ(document, other.document);
    EXPECT_EQ(page_dirty, other.page_dirty);
    EXPECT_EQ(page_fields, other.page_fields);
    EXPECT_EQ(report_dirty, other.report_dirty);
    EXPECT_EQ(report_fields, other.report_fields);
    EXPECT_EQ(cache_loaded, other.cache_loaded);
    EXPECT_EQ(cache, other.cache);
  }
};

template <typename Error>
void expect_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

class VisualLifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ravok_test::shared_dir()) GTEST_SKIP() << "the shared schemas are needed for strict page saves";
  }

public:
  std::shared_ptr<Report> load(const std::vector<PageFile>& pages, const std::string& name = "Sales") {
    fs::remove_all(tmp_ / (name + ".Report"));
    const fs::path folder = write_report_folder(tmp_ / (name + ".Report"), pages);
    return Report::load(folder.string());
  }
  fs::path report_dir(const std::string& name = "Sales") const { return tmp_ / (name + ".Report"); }
  fs::path page_dir(const std::string& page, const std::string& name = "Sales") const {
    return report_dir(name) / "definition" / "pages" / page;
  }

protected:
  ravok_test::TempDir tmp_;
};

// ---- deletion ----------------------------------------------------------------------------------

PageFile three_visual_page(Json interactions = nullptr) {
  return PageFile{"p1", "Overview", {{"a", "aaaa"}, {"b", "bbbb"}, {"c.Visual", "cccc"}}, std::move(interactions)};
}

TEST_F(VisualLifecycleTest, DeletionKeepsTheInteractionsThatDoNotNameTheVisual) {
  struct Case {
    const char* label;
    Json stored;     ///< null: no key
    Json expected;   ///< null: key removed
  };
  const std::vector<Case> cases{
      {"source and target, others keep order",
       Json::array({interaction("bbbb", "cccc"), interaction("aaaa", "bbbb"), interaction("cccc", "aaaa"),
                    interaction("cccc", "bbbb")}),
       Json::array({interaction("bbbb", "cccc"), interaction("cccc", "bbbb")})},
      {"every entry names it", Json::array({interaction("aaaa", "bbbb"), interaction("cccc", "aaaa")}), nullptr},
      {"folder name is not the name", Json::array({interaction("a", "bbbb")}), Json::array({interaction("a", "bbbb")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ravok_test::TempDir tmp;
    const fs::path folder = write_report_folder(tmp / "Sales.Report", {three_visual_page(c.stored)});
    auto report = Report::load(folder.string());
    auto page = report->get_page("p1");
    const bool changes = c.stored != c.expected;
    std::optional<Json> recorded;
    report->track_history([&](Report& r) {
      ASSERT_TRUE(page->delete_visual("a"));
      ASSERT_EQ(r.history().size(), 1u);
      const auto& step = std::get<core::history::CompoundChange>(*r.history().back());
      EXPECT_EQ(step.description, std::optional<std::string>("Delete visual"));
      ASSERT_EQ(step.changes.size(), changes ? 2u : 1u);
      if (changes) {
        EXPECT_EQ(step.changes[0].field, std::optional<std::string>("visualInteractions"));
        EXPECT_EQ(step.changes[0].old_value, c.stored);
        recorded = step.changes[0].new_value;
      }
      EXPECT_EQ(step.changes.back().target_path, "pages[p1].visuals[aaaa]");
    });
    const Json on_disk = core::read_json_file(folder / "definition/pages/p1/page.json");
    if (c.expected.is_null()) {
      EXPECT_FALSE(page->_json().contains("visualInteractions"));
      EXPECT_FALSE(on_disk.contains("visualInteractions"));
    } else {
      EXPECT_EQ(page->_json()["visualInteractions"], c.expected);
      EXPECT_EQ(on_disk["visualInteractions"], c.expected);
    }
    if (changes) {
      EXPECT_EQ(recorded, std::optional<Json>(c.expected));
    }
    EXPECT_FALSE(fs::exists(folder / "definition/pages/p1/visuals/a"));
    EXPECT_TRUE(staging_leftovers(folder / "definition/pages/p1").empty());
    EXPECT_EQ(names_of(page->visuals()), (std::vector<std::string>{"bbbb", "cccc"}));
    // The page wrote its own file; the report still owes its part.
    EXPECT_FALSE(page->is_dirty());
    EXPECT_EQ(report->is_dirty(), changes);
  }
}

TEST_F(VisualLifecycleTest, WithoutNamedInteractionsPageJsonIsNotWritten) {
  for (const Json& stored : {Json(nullptr), Json::array()}) {
    ravok_test::TempDir tmp;
    const fs::path folder = write_report_folder(tmp / "Sales.Report", {three_visual_page(stored)});
    const fs::path page_json = folder / "definition/pages/p1/page.json";
    auto report = Report::load(folder.string());
    auto page = report->get_page("p1");
    page->set_display_name("Pending");  // an unsaved change stays unsaved
    const std::string bytes = ravok_test::read_file(page_json);
    ASSERT_TRUE(page->delete_visual("c.Visual"));
    EXPECT_EQ(ravok_test::read_file(page_json), bytes);
    EXPECT_TRUE(page->is_dirty());
    EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"displayName"}));
    EXPECT_FALSE(fs::exists(folder / "definition/pages/p1/visuals/c.Visual"));
  }
}

TEST_F(VisualLifecycleTest, WithoutHistoryNothingIsRecordedAndTheAnswerIsTrue) {
  auto report = load({three_visual_page(Json::array({interaction("aaaa", "bbbb")}))});
  auto page = report->get_page("p1");
  EXPECT_TRUE(page->delete_visual("aaaa"));
  EXPECT_TRUE(report->history().empty());
}

TEST_F(VisualLifecycleTest, StagingUsesTheVisualsOwnNameInsideThePageFolder) {
  PageFile page_file{"p1", "Overview", {{"Sales Map-Visual", "abcdef123456"}, {"b", "bbbb"}}, nullptr};
  auto report = load({page_file});
  auto page = report->get_page("p1");
  std::vector<fs::path> renamed_to;
  ScopedFault fault([&](std::string_view step, const fs::path& path) {
    if (step == "remove") renamed_to.push_back(path);
  });
  ASSERT_TRUE(page->delete_visual("Sales Map-Visual"));
  ASSERT_EQ(renamed_to.size(), 1u);
  EXPECT_EQ(renamed_to[0].parent_path(), page_dir("p1"));
  const std::string staged = renamed_to[0].filename().string();
  EXPECT_EQ(staged.rfind(".visual-delete-abcdef123456-", 0), 0u) << staged;
  EXPECT_EQ(staged.size(), std::string(".visual-delete-abcdef123456-").size() + 8);
  EXPECT_EQ(staged.find_first_not_of("0123456789abcdef", staged.size() - 8), std::string::npos);
}

TEST_F(VisualLifecycleTest, RefusalsChangeNothing) {
  struct Case {
    const char* label;
    PageFile page;
    std::string target;
    std::function<void(Page&)> prepare;
    std::string type;
    std::string message;
  };
  const std::vector<Case> cases{
      {"group with children",
       PageFile{"p1", "Overview",
                {{"g", "gggg", std::nullopt, Json{{"x", 0}, {"y", 0}, {"z", 0}, {"width", 10}, {"height", 10}},
                  std::nullopt, true},
                 {"a", "aaaa", std::nullopt, Json{{"x", 0}, {"y", 0}, {"z", 0}, {"width", 10}, {"height", 10}},
                  std::string("gggg")}},
                nullptr},
       "gggg", nullptr, "ValueError",
       "Cannot delete visual 'gggg' while it has child visuals; ungroup or move the children first"},
      {"interactions not a list", three_visual_page(Json{{"source", "aaaa"}}), "aaaa", nullptr, "ValueError",
       "page visualInteractions must be a list"},
      {"interaction not an object", three_visual_page(Json::array({interaction("x", "y"), 5})), "aaaa", nullptr,
       "ValueError", "page visualInteractions[1] must be an object"},
      {"never saved", three_visual_page(), "nnnn",
       [](Page& page) {
         page.visuals();
         page._visuals_cache()->push_back(Visual::create("nnnn", "card"));
       },
       "FileNotFoundError", "Visual has no persisted folder: nnnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ravok_test::TempDir tmp;
    const fs::path folder = write_report_folder(tmp / "Sales.Report", {c.page});
    auto report = Report::load(folder.string());
    auto page = report->get_page("p1");
    if (c.prepare) c.prepare(*page);
    const PageState before = PageState::of(folder, *page, *report);
    try {
      page->delete_visual(c.target);
      ADD_FAILURE() << "not refused";
    } catch (const core::Exception& error) {
      EXPECT_EQ(std::string(error.type_name()), c.type);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    PageState::of(folder, *page, *report).expect_equal(before);
  }
}

TEST_F(VisualLifecycleTest, ARefusalPutsBackAnUnloadedCache) {
  auto report = load({three_visual_page(Json{{"bad", true}})});
  auto page = report->get_page("p1");
  ASSERT_FALSE(page->_visuals_cache().has_value());
  EXPECT_THROW(page->delete_visual("aaaa"), core::ValueError);
  EXPECT_FALSE(page->_visuals_cache().has_value());
}

TEST_F(VisualLifecycleTest, MissingFolderAndSelfParentedVisual) {
  VisualFile self{"s", "ssss"};
  self.parent_group = "ssss";
  auto report = load({PageFile{"p1", "Overview", {{"a", "aaaa"}, self}, nullptr}});
  auto page = report->get_page("p1");
  page->visuals();
  fs::remove_all(page_dir("p1") / "visuals" / "a");
  expect_error<core::FileNotFoundError>([&] { page->delete_visual("aaaa"); },
                                        "Visual folder not found: " + (page_dir("p1") / "visuals" / "a").string());
  EXPECT_TRUE(page->delete_visual("ssss"));
  EXPECT_FALSE(fs::exists(page_dir("p1") / "visuals" / "s"));
}

TEST_F(VisualLifecycleTest, UnknownNameIsVisualNotFound) {
  auto report = load({three_visual_page()});
  EXPECT_THROW(report->get_page("p1")->delete_visual("zzzz"), rom::VisualNotFoundError);
}

TEST_F(VisualLifecycleTest, NoFreeStagingNameAfterAHundredDraws) {
  auto report = load({three_visual_page()});
  auto page = report->get_page("p1");
  fs::create_directories(page_dir("p1") / ".visual-delete-aaaa-00000000");
  const auto previous = lifecycle::_set_staging_suffix_source([] { return std::string("00000000"); });
  const PageState before = PageState::of(report_dir(), *page, *report);
  expect_error<core::FileExistsError>([&] { page->delete_visual("aaaa"); },
                                      "Unable to allocate visual deletion staging directory");
  lifecycle::_set_staging_suffix_source(previous);
  PageState::of(report_dir(), *page, *report).expect_equal(before);
}

TEST_F(VisualLifecycleTest, AFailureAtEachStepPutsEverythingBack) {
  struct Case {
    const char* label;
    std::function<void(Page&)> prepare;  ///< makes the strict save fail when set
    std::string fault_step;
    std::string type;
    std::string message;
  };
  const std::vector<Case> cases{
      {"rename", nullptr, "rename", "OSError", "injected rename"},
      {"strict page save",
       [](Page& page) { page.unsafe([](Json& doc) { doc["notAPageKey"] = 1; }); }, "", "SchemaValidationError", ""},
      {"recursive delete", nullptr, "remove", "OSError", "injected remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ravok_test::TempDir tmp;
    const fs::path folder = write_report_folder(
        tmp / "Sales.Report", {three_visual_page(Json::array({interaction("aaaa", "bbbb"), interaction("bbbb", "cccc")}))});
    auto report = Report::load(folder.string());
    auto page = report->get_page("p1");
    page->visuals();
    if (c.prepare) {
      core::ScopedWarningCapture quiet;
      c.prepare(*page);
    }
    const PageState before = PageState::of(folder, *page, *report);
    ScopedFault fault(c.fault_step.empty() ? lifecycle::DeletionFault{} : fail_at(c.fault_step));
    try {
      page->delete_visual("aaaa");
      ADD_FAILURE() << "no failure";
    } catch (const core::Exception& error) {
      EXPECT_EQ(std::string(error.type_name()), c.type);
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
    PageState::of(folder, *page, *report).expect_equal(before);
    EXPECT_TRUE(staging_leftovers(folder / "definition/pages/p1").empty());
  }
}

TEST_F(VisualLifecycleTest, AFailedRollbackSaysSoAndStillRestoresMemory) {
  struct Case {
    const char* label;
    lifecycle::DeletionFault fault;
    std::string cause_type;
    std::function<std::string(const fs::path& staged)> cause;
  };
  const std::vector<Case> cases{
      {"rename back fails",
       [](std::string_view step, const fs::path&) {
         if (step == "remove" || step == "restore") throw core::OSError("injected " + std::string(step));
       },
       "OSError", [](const fs::path&) { return std::string("injected restore"); }},
      {"staged folder vanished",
       [](std::string_view step, const fs::path& path) {
         if (step != "remove") return;
         fs::remove_all(path);
         throw core::OSError("injected remove");
       },
       "FileNotFoundError",
       [](const fs::path& staged) { return "Staged visual folder disappeared during rollback: " + staged.string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ravok_test::TempDir tmp;
    const fs::path folder =
        write_report_folder(tmp / "Sales.Report", {three_visual_page(Json::array({interaction("aaaa", "bbbb")}))});
    auto report = Report::load(folder.string());
    auto page = report->get_page("p1");
    page->visuals();
    const PageState before = PageState::of(folder, *page, *report);
    fs::path staged;
    ScopedFault fault([&](std::string_view step, const fs::path& path) {
      if (step == "remove") staged = path;
      c.fault(step, path);
    });
    try {
      page->delete_visual("aaaa");
      ADD_FAILURE() << "no failure";
    } catch (const core::RuntimeError& error) {
      EXPECT_EQ(std::string(error.what()), "Visual deletion failed and rollback could not restore all artifacts");
      ASSERT_TRUE(error.cause());
      try {
        std::rethrow_exception(error.cause());
      } catch (const core::Exception& cause) {
        EXPECT_EQ(std::string(cause.type_name()), c.cause_type);
        EXPECT_EQ(std::string(cause.what()), c.cause(staged));
      }
      ASSERT_TRUE(error.context());
      EXPECT_EQ(core::exception_text(error.context()), "injected remove");
    }
    // page.json is back; the folder could not be.
    EXPECT_EQ(ravok_test::read_file(folder / "definition/pages/p1/page.json"),
              [&] {
                for (const auto& [name, content] : before.files) {
                  if (name == "definition/pages/p1/page.json") return content;
                }
                return std::string();
              }());
    EXPECT_EQ(core::dumps_json(page->_json()), before.document);
    EXPECT_EQ(page->is_dirty(), before.page_dirty);
    EXPECT_EQ(report->is_dirty(), before.report_dirty);
    EXPECT_EQ(report->dirty_fields(), before.report_fields);
    EXPECT_TRUE(page->_visuals_cache().has_value());
    EXPECT_EQ(page->_visuals_cache()->size(), 3u);
  }
}

TEST_F(VisualLifecycleTest, TheVisualQuerySetDeletesThroughThePage) {
  auto report = load({three_visual_page(Json::array({interaction("aaaa", "cccc")}))});
  auto page = report->get_page("p1");
  EXPECT_EQ(page->query_visuals().delete_(), 3);
  EXPECT_TRUE(page->visuals().empty());
  EXPECT_FALSE(page->_json().contains("visualInteractions"));
  EXPECT_TRUE(fs::is_empty(page_dir("p1") / "visuals"));
}

// ---- move: preparation -----------------------------------------------------------------------

TEST(SameReportFolder, ComparesWholeComponentsByPlatform) {
  struct Case {
    const char* first;
    const char* second;
    core::PathPlatform platform;
    bool same;
  };
  using enum core::PathPlatform;
  const std::vector<Case> cases{
      {"/r/Sales.Report", "/r/Sales.Report", Posix, true},
      {"/r/Sales.Report", "/r/sales.report", Posix, false},
      {"/r/Sales.Report", "/r/Sales.Report/x", Posix, false},
      {"/r/Sales", "/r/Sales.Report", Posix, false},
      {"C:\\r\\Sales.Report", "c:/R/sales.report", Windows, true},
      {"C:\\r\\Sales.Report", "D:\\r\\Sales.Report", Windows, false},
      {"C:\\r\\Sales.Report", "C:\\r\\Sales.Report\\pages", Windows, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lifecycle::same_report_folder(c.first, c.second, c.platform), c.same) << c.first << " | " << c.second;
    EXPECT_EQ(lifecycle::same_report_folder(c.second, c.first, c.platform), c.same) << c.second << " | " << c.first;
  }
}

TEST_F(VisualLifecycleTest, MovePreparationRefusesBeforeWriting) {
  auto report = load({three_visual_page(), PageFile{"p2", "Detail", {}, nullptr}});
  auto page = report->get_page("p1");
  const auto files = ravok_test::tree_files(report_dir());
  expect_error<core::ValueError>([&] { page->move_visual(std::string("aaaa"), *page); },
                                 "Cannot move visual to the same page. Use x, y properties to reposition.");
  EXPECT_THROW(page->move_visual(std::string("zzzz"), *report->get_page("p2")), rom::VisualNotFoundError);
  EXPECT_EQ(ravok_test::tree_files(report_dir()), files);
}

// ---- move across reports -----------------------------------------------------------------------

/// Copies the visual folder under a new id, as the report copier does, and
/// touches the target's report.json as a resource import would.
class FakeCopier {
public:
  FakeCopier()
      : previous_(lifecycle::_set_visual_copier([this](const fs::path& source_page, const std::string& folder,
                                                        const fs::path& target_page) {
          calls.push_back({source_page, folder, target_page});
          const std::string new_id = "copy" + std::to_string(calls.size());
          fs::copy(source_page / "visuals" / folder, target_page / "visuals" / new_id, fs::copy_options::recursive);
          const fs::path visual_json = target_page / "visuals" / new_id / "visual.json";
          Json doc = core::read_json_file(visual_json);
          doc["name"] = new_id;
          ravok_test::write_json(visual_json, doc);
          const fs::path report_json = target_page.parent_path().parent_path() / "report.json";
          Json report = core::read_json_file(report_json);
          report["resourcePackages"] = Json::array();
          ravok_test::write_json(report_json, report);
          return lifecycle::VisualCopyResult{new_id};
        })) {}
  ~FakeCopier() { lifecycle::_set_visual_copier(previous_); }
  FakeCopier(const FakeCopier&) = delete;
  FakeCopier& operator=(const FakeCopier&) = delete;

  struct Call {
    fs::path source_page;
    std::string folder;
    fs::path target_page;
  };
  std::vector<Call> calls;

private:
  lifecycle::VisualCopier previous_;
};

class CrossReportMoveTest : public VisualLifecycleTest {
public:
  void SetUp() override {
    VisualLifecycleTest::SetUp();
    if (IsSkipped()) return;
    VisualFile titled{"t.Visual", "tttt", std::string("Revenue")};
    source_ = load({PageFile{"p1", "Overview", {titled, {"a", "aaaa"}}, nullptr}}, "Source");
    VisualFile same_title{"old", "oldd", std::string("Revenue"),
                          Json{{"x", 0}, {"y", 0}, {"z", 0}, {"width", 1280}, {"height", 300}}};
    VisualFile lower{"low", "loww", std::nullopt,
                     Json{{"x", 0}, {"y", 310}, {"z", 0}, {"width", 1280}, {"height", 410}}};
    target_ = load({PageFile{"q1", "Target Page", {same_title, lower}, nullptr}}, "Target");
  }
  Page& source_page() { return *source_->get_page("p1"); }
  Page& target_page() { return *target_->get_page("q1"); }
  std::shared_ptr<Visual> move(const std::string& name, const lifecycle::MoveVisualOptions& options) {
    return source_page().move_visual(name, target_page(), options);
  }

  std::shared_ptr<Report> source_;
  std::shared_ptr<Report> target_;
};

TEST_F(CrossReportMoveTest, MovesTheCopyReadFromDiskAndReplacesTheSameTitledVisual) {
  FakeCopier copier;
  const auto moved = move("t.Visual", {.overwrite = true, .new_title = std::nullopt, .position = "auto"});
  ASSERT_EQ(copier.calls.size(), 1u);
  EXPECT_EQ(copier.calls[0].folder, "t.Visual");
  EXPECT_EQ(moved->name(), "copy1");
  ASSERT_TRUE(moved->_visual_path());
  EXPECT_EQ(*moved->_visual_path(), page_dir("q1", "Target") / "visuals" / "copy1" / "visual.json");
  // The replaced visual's band counts as free for "auto".
  EXPECT_EQ(moved->x(), Json(0));
  EXPECT_EQ(moved->y(), Json(0));
  EXPECT_FALSE(fs::exists(page_dir("q1", "Target") / "visuals" / "old"));
  EXPECT_FALSE(fs::exists(page_dir("p1", "Source") / "visuals" / "t.Visual"));
  EXPECT_EQ(names_of(target_page().visuals()), (std::vector<std::string>{"copy1", "loww"}));
  EXPECT_EQ(names_of(source_page().visuals()), (std::vector<std::string>{"aaaa"}));
  EXPECT_EQ(target_->_json(), core::read_json_file(report_dir("Target") / "definition" / "report.json"));
  EXPECT_TRUE(target_->_json().contains("resourcePackages"));
}

TEST_F(CrossReportMoveTest, NewTitleAndAPairBeyondThePageAreWrittenAsGiven) {
  FakeCopier copier;
  const auto moved = move("aaaa", {.overwrite = false, .new_title = "Fresh", .position = Json::array({2000, 900})});
  EXPECT_EQ(moved->x(), Json(2000));
  EXPECT_EQ(moved->y(), Json(900));
  EXPECT_EQ(lifecycle::_visual_title(*moved), std::optional<std::string>("Fresh"));
  const Json on_disk = core::read_json_file(page_dir("q1", "Target") / "visuals" / "copy1" / "visual.json");
  EXPECT_EQ(on_disk["position"]["x"], Json(2000));
}

TEST_F(CrossReportMoveTest, UnusablePositionsAndAFullPageKeepTheCoordinates) {
  for (const Json& position : {Json::array({1, 2, 3}), Json("middle"), Json("auto")}) {
    SCOPED_TRACE(position.dump());
    SetUp();
    FakeCopier copier;
    // Without overwrite the target page has no room for 300 by 200.
    const auto moved = move("aaaa", {.overwrite = false, .new_title = "T" + position.dump(), .position = position});
    EXPECT_EQ(moved->x(), Json(10));
    EXPECT_EQ(moved->y(), Json(20));
  }
}

TEST_F(CrossReportMoveTest, ADuplicateTitleIsRefusedAfterThePendingStateIsSaved) {
  FakeCopier copier;
  source_page().set_display_name("Renamed Overview");
  expect_error<core::ValueError>([&] { move("tttt", {}); },
                                 "Visual with title 'Revenue' already exists on target page. Use overwrite=True to "
                                 "replace it, or specify new_title.");
  EXPECT_TRUE(copier.calls.empty());
  EXPECT_EQ(core::read_json_file(page_dir("p1", "Source") / "page.json")["displayName"], Json("Renamed Overview"));
}

TEST_F(CrossReportMoveTest, ANeverWrittenVisualHasNoFolderToCopy) {
  FakeCopier copier;
  auto loose = Visual::create("llll", "card");
  expect_error<core::FileNotFoundError>([&] { source_page().move_visual(loose, target_page(), {}); },
                                        "Visual has no persisted folder: llll");
  EXPECT_TRUE(copier.calls.empty());
}

TEST_F(CrossReportMoveTest, WithoutAnInstalledCopierTheReportCopierCopies) {
  auto moved = move("aaaa", {});
  ASSERT_TRUE(moved);
  EXPECT_FALSE(fs::exists(page_dir("p1", "Source") / "visuals" / "a"));
  ASSERT_TRUE(moved->_visual_path());
  EXPECT_TRUE(fs::is_regular_file(*moved->_visual_path()));
  EXPECT_EQ(moved->_visual_path()->parent_path().parent_path(), page_dir("q1", "Target") / "visuals");
}

TEST_F(CrossReportMoveTest, ACopierFailureReachesTheCallerUnchanged) {
  const auto previous = lifecycle::_set_visual_copier(
      [](const fs::path&, const std::string&, const fs::path& target) -> lifecycle::VisualCopyResult {
        throw core::FileExistsError("Target visual directory already exists: " + target.string());
      });
  target_page().visuals();
  expect_error<core::FileExistsError>([&] { move("aaaa", {}); },
                                      "Target visual directory already exists: " + page_dir("q1", "Target").string());
  lifecycle::_set_visual_copier(previous);
  EXPECT_TRUE(fs::exists(page_dir("p1", "Source") / "visuals" / "a" / "visual.json"));
  // No partial move: the target was not reloaded.
  EXPECT_TRUE(target_page()._visuals_cache().has_value());
}

TEST_F(CrossReportMoveTest, FailuresAfterTheCopyAreReportedAsPartialMoves) {
  struct Case {
    const char* label;
    std::function<void(CrossReportMoveTest&)> prepare;
    lifecycle::MoveVisualOptions options;
    std::string message;
    std::string cause;
    bool replaced_kept;
  };
  const std::vector<Case> cases{
      {"finalization",
       [](CrossReportMoveTest& t) {
         // The replaced visual turns into a group with a child: its deletion,
         // the last step of finalization, is refused.
         const fs::path low = t.page_dir("q1", "Target") / "visuals" / "low" / "visual.json";
         Json child = core::read_json_file(low);
         child["parentGroupName"] = "oldd";
         ravok_test::write_json(low, child);
         t.target_ = Report::load(t.report_dir("Target").string());
       },
       {.overwrite = true, .new_title = std::nullopt, .position = Json::array({5, 6})},
       "Visual copy completed, but target finalization failed; the source and copied visual were kept as a safe "
       "duplicate (partial move)",
       "ValueError", true},
      {"source deletion",
       [](CrossReportMoveTest& t) {
         // A child that names the source as its group blocks the deletion.
         Json child = core::read_json_file(t.page_dir("p1", "Source") / "visuals" / "a" / "visual.json");
         child["parentGroupName"] = "tttt";
         ravok_test::write_json(t.page_dir("p1", "Source") / "visuals" / "a" / "visual.json", child);
       },
       {.overwrite = true, .new_title = std::nullopt, .position = nullptr},
       "Visual copy completed, but source deletion failed; the source and copied visual were kept as a safe "
       "duplicate (partial move)",
       "ValueError", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    if (c.prepare) c.prepare(*this);
    FakeCopier copier;
    target_page().visuals();
    try {
      move("tttt", c.options);
      ADD_FAILURE() << "no failure";
    } catch (const core::RuntimeError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      try {
        std::rethrow_exception(error.cause());
      } catch (const core::Exception& cause) {
        EXPECT_EQ(std::string(cause.type_name()), c.cause);
      }
    }
    EXPECT_TRUE(fs::exists(page_dir("p1", "Source") / "visuals" / "t.Visual" / "visual.json"));
    EXPECT_TRUE(fs::exists(page_dir("q1", "Target") / "visuals" / "copy1" / "visual.json"));
    EXPECT_EQ(fs::exists(page_dir("q1", "Target") / "visuals" / "old"), c.replaced_kept);
    // The copy is finalized on disk before the replaced visual's deletion.
    const Json copy = core::read_json_file(page_dir("q1", "Target") / "visuals" / "copy1" / "visual.json");
    EXPECT_EQ(copy["position"]["x"], c.replaced_kept ? Json(5) : Json(10));
    // The target reloads from disk.
    EXPECT_FALSE(target_page()._visuals_cache().has_value());
    EXPECT_EQ(target_->_json(), core::read_json_file(report_dir("Target") / "definition" / "report.json"));
  }
}

// ---- corpus ------------------------------------------------------------------------------------

TEST(VisualDeletionCorpus, DeletingRemovesFolderAndInteractionAndOneUndoBringsThemBack) {
  RAVOK_REQUIRE_SHARED("corpus");
  ravok_test::TempDir tmp;
  const fs::path source =
      *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" / "src" / "RP_Report02.Report";
  const fs::path copy = tmp / "RP_Report02.Report";
  fs::copy(source, copy, fs::copy_options::recursive);
  const fs::path page_dir = copy / "definition" / "pages" / "ReportSection6687c48ea8a9b7740002";
  const std::string deleted = "4ebf2d5595cb5ae43396";
  auto report = Report::load(copy.string());
  auto page = report->get_page("KPI");
  core::ScopedWarningCapture quiet;
  report->track_history([&](Report& r) {
    page->set_interaction(deleted, "92658440a6c902ba3d82", std::string("NoFilter"));
    page->save();
    const Json interactions = page->_json()["visualInteractions"];
    const auto others = [&] {
      auto files = ravok_test::tree_files(page_dir / "visuals");
      std::erase_if(files, [&](const auto& file) { return file.first.rfind(deleted + "/", 0) == 0; });
      return files;
    };
    const auto others_before = others();
    ASSERT_EQ(others_before.size(), 2u);

    ASSERT_TRUE(page->delete_visual(deleted));
    EXPECT_FALSE(fs::exists(page_dir / "visuals" / deleted));
    EXPECT_FALSE(core::read_json_file(page_dir / "page.json").contains("visualInteractions"));
    EXPECT_FALSE(page->_json().contains("visualInteractions"));
    EXPECT_TRUE(staging_leftovers(page_dir).empty());
    EXPECT_EQ(others(), others_before);

    EXPECT_EQ(r.undo(1), 1);
    EXPECT_TRUE(fs::exists(page_dir / "visuals" / deleted / "visual.json"));
    EXPECT_EQ(page->_json()["visualInteractions"], interactions);
    EXPECT_EQ(page->get_visual(deleted)->name(), deleted);
    EXPECT_EQ(others(), others_before);
  });
}

// ---- move within one report --------------------------------------------------------------------

class SameReportMoveTest : public VisualLifecycleTest {
public:
  void SetUp() override {
    VisualLifecycleTest::SetUp();
    if (IsSkipped()) return;
    // Folders named as their visuals: the undo history writes a visual back
    // into the folder of its name.
    VisualFile titled{"tttt", "tttt", std::string("Revenue")};
    VisualFile same_title{"oldd", "oldd", std::string("Revenue"),
                          Json{{"x", 0}, {"y", 0}, {"z", 0}, {"width", 1280}, {"height", 300}}};
    VisualFile lower{"loww", "loww", std::nullopt,
                     Json{{"x", 0}, {"y", 310}, {"z", 0}, {"width", 1280}, {"height", 410}}};
    report_ = load({PageFile{"p1", "Overview", {titled, {"aaaa", "aaaa"}}, nullptr},
                    PageFile{"p2", "Detail", {same_title, lower}, nullptr}});
  }
  Page& source_page() { return *report_->get_page("p1"); }
  Page& target_page() { return *report_->get_page("p2"); }
  std::vector<std::string> folders(const std::string& page) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(page_dir(page) / "visuals")) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<Report> report_;
};

TEST_F(SameReportMoveTest, OneUndoStepThatRestoresBothPages) {
  const auto source_folders = folders("p1");
  const auto target_folders = folders("p2");
  const std::string source_doc = core::dumps_json(source_page()._json());
  const std::string target_doc = core::dumps_json(target_page()._json());
  report_->track_history([&](Report& r) {
    const auto moved =
        source_page().move_visual(std::string("tttt"), target_page(),
                                  {.overwrite = true, .new_title = std::nullopt, .position = Json::array({40, 50})});
    EXPECT_NE(moved->name(), "tttt");
    EXPECT_EQ(moved->x(), Json(40));
    EXPECT_EQ(moved->y(), Json(50));
    EXPECT_EQ(target_page().get_visual(moved->name()), moved);
    EXPECT_EQ(names_of(source_page().visuals()), (std::vector<std::string>{"aaaa"}));
    EXPECT_EQ(names_of(target_page().visuals()), (std::vector<std::string>{"loww", moved->name()}));
    EXPECT_TRUE(fs::exists(*moved->_visual_path()));
    EXPECT_FALSE(fs::exists(page_dir("p2") / "visuals" / "oldd"));

    ASSERT_EQ(r.history().size(), 1u);
    EXPECT_EQ(core::history::to_string(*r.history().back()), "CompoundChange(Move visual 'tttt' to page 'Detail')");
    EXPECT_EQ(r.undo(1), 1);
    EXPECT_EQ(folders("p1"), source_folders);
    EXPECT_EQ(folders("p2"), target_folders);
    EXPECT_EQ(core::dumps_json(source_page()._json()), source_doc);
    EXPECT_EQ(core::dumps_json(target_page()._json()), target_doc);
  });
}

TEST_F(SameReportMoveTest, AutoTreatsTheReplacedVisualsAreaAsFreeAndANewTitleIsSet) {
  const auto moved = source_page().move_visual(std::string("aaaa"), target_page(),
                                               {.overwrite = true, .new_title = "Revenue", .position = "auto"});
  EXPECT_EQ(moved->x(), Json(0));
  EXPECT_EQ(moved->y(), Json(0));
  EXPECT_EQ(lifecycle::_visual_title(*moved), std::optional<std::string>("Revenue"));
  EXPECT_FALSE(fs::exists(page_dir("p2") / "visuals" / "oldd"));
  // Without a replaced visual "auto" is add_visual's own search, beside it.
  const auto second = source_page().move_visual(std::string("tttt"), target_page(),
                                                {.overwrite = false, .new_title = "Other", .position = "auto"});
  EXPECT_EQ(second->x(), Json(320));
  EXPECT_EQ(second->y(), Json(0));
}

TEST_F(SameReportMoveTest, AFailedMoveNeverLosesTheSourceNorTheVisualItWouldReplace) {
  struct Case {
    const char* label;
    std::function<void(SameReportMoveTest&)> prepare;
    std::string error_type;
    bool copy_left;
  };
  const std::vector<Case> cases{
      {"add_visual fails", nullptr, "OSError", false},
      {"source deletion refused",
       [](SameReportMoveTest& t) {
         const fs::path child = t.page_dir("p1") / "visuals" / "aaaa" / "visual.json";
         Json doc = core::read_json_file(child);
         doc["parentGroupName"] = "tttt";
         ravok_test::write_json(child, doc);
         t.report_ = Report::load(t.report_dir().string());
       },
       "ValueError", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const auto previous = rom::_page::factory::_set_add_visual_step_hook_for_testing(
        c.prepare ? rom::_page::factory::StepHook{} : [](std::string_view step) {
          if (step == "save") throw core::OSError("injected save");
        });
    if (c.prepare) c.prepare(*this);
    const auto before = folders("p2");
    report_->track_history([&](Report& r) {
      try {
        source_page().move_visual(std::string("tttt"), target_page(), {.overwrite = true});
        ADD_FAILURE() << "no failure";
      } catch (const core::Exception& error) {
        EXPECT_EQ(std::string(error.type_name()), c.error_type);
      }
      EXPECT_TRUE(fs::exists(page_dir("p1") / "visuals" / "tttt" / "visual.json"));
      EXPECT_TRUE(fs::exists(page_dir("p2") / "visuals" / "oldd" / "visual.json"));
      EXPECT_EQ(folders("p2").size(), before.size() + (c.copy_left ? 1 : 0));
      // What did happen stays one undo step.
      EXPECT_EQ(r.history().size(), c.copy_left ? 1u : 0u);
    });
    rom::_page::factory::_set_add_visual_step_hook_for_testing(previous);
  }
}

}  // namespace
