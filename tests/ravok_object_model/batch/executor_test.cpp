#include "ravok_object_model/batch/executor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "tests/ravok_object_model/batch/batch_test_support.hpp"
#include "tests/support/report_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::batch;
using ravok_batch_test::corpus_src;
using ravok_batch_test::j;
using ravok_batch_test::thrown_message;
using ravok_object_model::Json;
using ravok_object_model::Report;
using ravok_object_model::core::read_json_file;
using ravok_test::TempDir;

constexpr const char* kSalesPage = "ReportSection89a9619c7025093ade1c";
constexpr const char* kTitledVisual = "3641d5ce63678e76a370";

Json without_timing(Json value) {
  for (Json& step : value["steps"]) step.erase("timing_ms");
  return value;
}

// Restores the process-wide handler table after a test puts its own in.
class HandlerGuard {
public:
  HandlerGuard() : saved_(executor_handlers()) {}
  ~HandlerGuard() { executor_handlers() = saved_; }
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

private:
  ExecutorHandlers saved_;
};

class CorpusRun : public ::testing::Test {
protected:
  void SetUp() override {
    auto src = corpus_src();
    if (!src) GTEST_SKIP() << "corpus absent";
    ravok_object_model::core::copy_tree(*src / "RP_Report01.Report", dir_ / "RP_Report01.Report");
  }
  fs::path report_dir() const { return dir_ / "RP_Report01.Report"; }
  fs::path page_file() const { return report_dir() / "definition" / "pages" / kSalesPage / "page.json"; }
  fs::path visual_file() const {
    return report_dir() / "definition" / "pages" / kSalesPage / "visuals" / kTitledVisual / "visual.json";
  }
  BatchRunResult run(const std::string& spec_text, RunBatchOptions options = {}) {
    if (!options.report) options.base_dir = dir_.path();
    return run_batch(parse_batch_spec(j(spec_text)), options);
  }
  TempDir dir_;
};

TEST_F(CorpusRun, SetChangesExactlyTheNamedValues) {
  const auto before = ravok_test::tree_files(report_dir());
  const Json page_before = read_json_file(page_file());
  const Json visual_before = read_json_file(visual_file());
  BatchRunResult result = run(std::string(R"({"version":2,"name":"edit","steps":[
    {"id":"r","op":"set","select":["RP_Report01.Report"],"set":{"displayName":"Renamed","settings.hideVisualContainerHeader":true}},
    {"id":"p","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"width":1600.9}},
    {"id":"v","op":"set","select":["RP_Report01.Report/Sales.Page/)") + kTitledVisual + R"(.Visual"],"set":{"title.fontSize":14}}]})");
  Json dict = without_timing(result.to_dict());
  dict.erase("plan_digest_used");
  EXPECT_EQ(dict, j(R"({"version":2,"name":"edit","dry_run":false,"stop_on_error":true,"steps":[
    {"id":"r","op":"set","status":"ok","target_count":1,"result":{"targets":[{"modified":1}]}},
    {"id":"p","op":"set","status":"ok","target_count":1,"result":{"targets":[{"modified":1}]}},
    {"id":"v","op":"set","status":"ok","target_count":1,"result":{"targets":[{"modified":1}]}}]})"));
  EXPECT_EQ(result.plan_digest_used.size(), 64U);

  Json page_after = read_json_file(page_file());
  EXPECT_EQ(page_after["width"], 1600);
  page_after["width"] = page_before["width"];
  EXPECT_EQ(page_after, page_before);
  auto reloaded = Report::load_from_dir(report_dir());
  EXPECT_EQ(reloaded->display_name(), "Renamed");
  EXPECT_EQ(reloaded->get_setting("hideVisualContainerHeader"), true);
  Json visual_after = read_json_file(visual_file());
  EXPECT_NE(visual_after, visual_before);
  EXPECT_NE(visual_after.dump().find("14D"), std::string::npos) << visual_after.dump();
  // Only the report's own files, the page and the visual were written.
  const auto after = ravok_test::tree_files(report_dir());
  ASSERT_EQ(before.size(), after.size());
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(after[i].first);
  }
  for (const std::string& name : changed) {
    EXPECT_TRUE(name == ".platform" || name == "definition/report.json" ||
                name.find(kSalesPage + std::string("/page.json")) != std::string::npos ||
                name.find(kTitledVisual) != std::string::npos)
        << name;
  }
}

TEST_F(CorpusRun, DigestRule) {
  const std::string spec = R"({"version":2,"name":"d","defaults":{"require_plan_hash":true},"steps":[
    {"id":"s1","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"height":700}}]})";
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { run(spec); }), "This spec requires a matching plan_digest");
  EXPECT_EQ(read_json_file(page_file())["height"], 720);
  const std::string digest = plan_batch(parse_batch_spec(j(spec)), {.base_dir = dir_.path()}).plan_digest;
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { run(spec, {.plan_digest = "abc"}); }),
            "Plan digest mismatch. Expected 'abc', resolved '" + digest + "'");
  BatchRunResult result = run(spec, {.plan_digest = digest});
  EXPECT_EQ(result.plan_digest_used, digest);
  EXPECT_EQ(read_json_file(page_file())["height"], 700);
  EXPECT_EQ(thrown_message<BatchValidationError>([&] {
              run_batch(parse_batch_spec(j(spec)), {.base_dir = dir_.path(), .report = Report::load_from_dir(report_dir()),
                                                    .report_path = "RP_Report01.Report"});
            }),
            "Provide exactly one execution source: base_dir or report");
}

TEST_F(CorpusRun, LaterStepsReadEarlierResults) {
  BatchRunResult result = run(R"({"version":2,"name":"i","steps":[
    {"id":"s1","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"height":700}},
    {"id":"s2","op":"set","select":["RP_Report01.Report"],"set":{"displayName":"${steps.s1.status}"}},
    {"id":"s3","op":"assert","assert":{"left":"${steps.s2.target_count}","op":"eq","right":1}}]})");
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.steps[2].result, j(R"({"asserted":true})"));
  EXPECT_EQ(Report::load_from_dir(report_dir())->display_name(), "ok");

  EXPECT_EQ(thrown_message<BatchValidationError>([&] {
              run(R"({"version":2,"name":"i","steps":[
                {"id":"s1","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"height":710}},
                {"id":"s2","op":"set","select":["RP_Report01.Report"],"set":{"displayName":"${steps.s1.failures}"}}]})");
            }),
            "Step 's2': Unresolved interpolation '${steps.s1.failures}'");
  // The first step ran and saved before the run ended.
  EXPECT_EQ(read_json_file(page_file())["height"], 710);

  BatchRunResult failed = run(R"({"version":2,"name":"i","stop_on_error":false,"steps":[
    {"id":"a","op":"assert","assert":{"left":"${batch.name}","op":"eq","right":"other"}},
    {"id":"b","op":"audit","select":["RP_Report01.Report"],"summary":["x"]}]})");
  ASSERT_EQ(failed.failures.size(), 2U);
  EXPECT_EQ(failed.failures[0].message, "Assertion failed");
  EXPECT_EQ(failed.failures[0].code, "step_execution_failed");
  EXPECT_EQ(failed.steps[1].result, Json::object());
  EXPECT_EQ(failed.failures[1].message, "Batch operation 'audit' is not available in this build");
}

TEST_F(CorpusRun, DryRunsWorkOnACopyOrWriteNothing) {
  // Workspaces are counted in a temporary folder of this test's own, so
  // tests running beside it cannot change the count.
  ravok_test::TempDir scratch;
  ravok_test::ScopedEnv env;
  env.set("TMPDIR", scratch.path().string());
  const auto before = ravok_test::tree_files(report_dir());
  const std::string steps = R"("steps":[
    {"id":"s1","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"height":650}},
    {"id":"s2","op":"assert","assert":{"left":"${steps.s1.status}","op":"eq","right":"dry-run"}}]})";
  const auto temp_entries = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
      if (entry.path().filename().string().starts_with("ravok-batch-runtime-")) names.push_back(entry.path().string());
    }
    return names;
  };
  const auto workspaces = temp_entries();

  // A loaded report: the copy is written, the caller's report is not.
  auto report = Report::load_from_dir(report_dir());
  BatchRunResult loaded = run_batch(parse_batch_spec(j(R"({"version":2,"name":"dry",)" + steps)),
                                    {.report = report, .report_path = "RP_Report01.Report", .dry_run = true});
  EXPECT_TRUE(loaded.failures.empty()) << loaded.to_dict().dump();
  EXPECT_EQ(loaded.steps[0].status, "dry-run");
  EXPECT_EQ(report->get_page("Sales")->height(), 720);

  // A root naming the report folder: the same on a copy loaded from disk.
  BatchRunResult rooted = run(R"({"version":2,"name":"dry","root":"RP_Report01.Report",)" + steps, {.dry_run = true});
  EXPECT_TRUE(rooted.failures.empty()) << rooted.to_dict().dump();
  EXPECT_EQ(rooted.root, "RP_Report01.Report");

  // A logical root: nothing is saved, so later steps see the loaded state.
  BatchRunResult logical = run(R"({"version":2,"name":"dry","steps":[
    {"id":"s1","op":"set","select":["RP_Report01.Report/Sales.Page"],"set":{"height":650}}]})",
                               {.dry_run = true});
  EXPECT_EQ(logical.steps[0].status, "dry-run");
  EXPECT_EQ(ravok_test::tree_files(report_dir()), before);
  EXPECT_EQ(temp_entries(), workspaces);
}

TEST_F(CorpusRun, ReplanningSeesARemovedVisual) {
  HandlerGuard guard;
  executor_handlers().target_ops["remove"] = [](const BatchRuntime& source, const PlannedTarget& target,
                                                const std::string&, const Json&, bool persist) -> Json {
    auto [report, page, visual] = _load_visual(source, target);
    const fs::path file = *visual->path();
    if (persist) fs::remove_all(file.filename() == "visual.json" ? file.parent_path() : file);
    return Json{{"removed", target.raw}};
  };
  const std::string visual = std::string("RP_Report01.Report/Sales.Page/") + kTitledVisual + ".Visual";
  BatchRunResult result = run(R"({"version":2,"name":"rm","steps":[
    {"id":"s0","op":"set","select":["RP_Report01.Report/Sales.Page/*.Visual"],"set":{}},
    {"id":"s1","op":"remove","select":[")" + visual + R"("]},
    {"id":"s2","op":"set","select":["RP_Report01.Report/Sales.Page/*.Visual"],"set":{},"expect":{"left":"${steps.s0.target_count}","op":"gt","right":0}}]})");
  ASSERT_EQ(result.steps.size(), 3U) << result.to_dict().dump();
  EXPECT_TRUE(result.failures.empty()) << result.to_dict().dump();
  EXPECT_EQ(result.steps[2].target_count, result.steps[0].target_count - 1);
}

// Three pages set one after another; the second refuses its value.
class ContinueRule : public ::testing::TestWithParam<std::tuple<std::optional<bool>, bool>> {};

TEST_P(ContinueRule, DecidesWhatRunsNext) {
  const auto [continue_on_error, stop_on_error] = GetParam();
  TempDir dir;
  ravok_test::ReportSpec spec;
  spec.pages = {{.folder = "p1", .name = "p1", .display_name = "P1"},
                {.folder = "p2", .name = "p2", .display_name = "P2"},
                {.folder = "p3", .name = "p3", .display_name = "P3"}};
  spec.page_order = std::vector<std::string>{"p1", "p2", "p3"};
  ravok_test::write_report(dir / "R.Report", spec);
  Json report_json = read_json_file(dir / "R.Report" / "definition" / "report.json");
  report_json["layoutOptimization"] = "None";
  ravok_test::write_json(dir / "R.Report" / "definition" / "report.json", report_json);
  const auto page_file = [&](const char* name) { return dir / "R.Report" / "definition" / "pages" / name / "page.json"; };
  const auto bytes = [](const fs::path& path) { return ravok_object_model::core::read_text_file(path); };
  for (const char* name : {"p1", "p2", "p3"}) {
    Json page = Json{{"$schema", "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/1.3.0/schema.json"},
                     {"name", name}, {"displayName", std::string("P") + name[1]}, {"displayOption", "FitToPage"},
                     {"height", 720}, {"width", 1280}};
    // P2's stored display option is outside its set, so P2 alone fails.
    if (std::string(name) == "p2") page["displayOption"] = "Bogus";
    ravok_test::write_json(page_file(name), page);
  }
  const std::string p2_broken = bytes(page_file("p2"));
  const std::string p3_before = bytes(page_file("p3"));
  Json step = j(R"({"id":"s1","op":"set","select":["R.Report/P1.Page","R.Report/P2.Page","R.Report/P3.Page"],"set":{"width":500}})");
  if (continue_on_error) step["continue_on_error"] = *continue_on_error;
  Json spec_doc = Json{{"version", 2}, {"name", "c"}, {"stop_on_error", stop_on_error}, {"steps", Json::array({step})}};
  spec_doc["steps"].push_back(j(R"({"id":"s2","op":"set","select":["R.Report/P1.Page"],"set":{"height":333}})"));

  BatchRunResult result = run_batch(parse_batch_spec(spec_doc), {.base_dir = dir.path()});
  const bool goes_on = continue_on_error ? *continue_on_error : !stop_on_error;
  ASSERT_EQ(result.failures.size(), 1U) << result.to_dict().dump();
  EXPECT_EQ(result.failures[0].code, "target_execution_failed");
  EXPECT_EQ(result.failures[0].target_path, "R.Report/P2.Page");
  EXPECT_EQ(result.steps[0].status, "error");
  EXPECT_EQ(result.steps[0].result["targets"].size(), goes_on ? 2U : 1U);
  EXPECT_EQ(result.steps.size(), goes_on ? 2U : 1U);
  EXPECT_EQ(read_json_file(page_file("p1"))["width"], 500);
  EXPECT_EQ(bytes(page_file("p2")), p2_broken);
  EXPECT_EQ(read_json_file(page_file("p1"))["height"] == 333, goes_on);
  if (goes_on) {
    EXPECT_EQ(read_json_file(page_file("p3"))["width"], 500);
  } else {
    EXPECT_EQ(bytes(page_file("p3")), p3_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ContinueRule,
                         ::testing::Combine(::testing::Values(std::optional<bool>(true), std::optional<bool>(false),
                                                              std::optional<bool>()),
                                            ::testing::Bool()));

TEST(TargetDispatch, RowsAndSeams) {
  TempDir dir;
  BatchRuntime runtime(BatchRuntimeArgs{.base_dir = dir.path()});
  const PlannedTarget page{.raw = "R.Report/P.Page", .path_type = "Page", .report_name = "R", .page_name = "P"};
  for (const char* op : {"move", "assert", "backup", "nope"}) {
    EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>([&] { _execute_target_step(runtime, page, op, Json::object()); }),
              std::string("Unsupported target step op: ") + op);
  }
  EXPECT_EQ(thrown_message<ravok_object_model::core::NotImplementedError>(
                [&] { _execute_target_step(runtime, page, "theme_apply", Json::object()); }),
            "Batch operation 'theme_apply' is not available in this build");
  const PlannedTarget filter{.raw = "R.Report/filters/F.Filter", .path_type = "Filter"};
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>(
                [&] { _execute_target_step(runtime, filter, "set", Json{{"set", Json::object()}}); }),
            "Unsupported target type for set: Filter");
  EXPECT_EQ(_failure_message(ravok_object_model::core::KeyError("x")), "'x'");
  EXPECT_EQ(_failure_message(ravok_object_model::core::KeyError("it's")), "\"it's\"");

  HandlerGuard guard;
  std::vector<std::string> seen;
  executor_handlers().target_ops["filter_add"] = [&seen](const BatchRuntime&, const PlannedTarget&, const std::string& op,
                                                         const Json&, bool persist) -> Json {
    seen.push_back(op + (persist ? "+" : "-"));
    return Json{{"ok", true}};
  };
  executor_handlers().target_ops["filter_set_hidden"] = executor_handlers().target_ops["filter_add"];
  executor_handlers().preflight_create_visual = [&seen](const BatchRuntime&, const PlannedTarget&, const std::string&,
                                                        const Json&, bool) -> Json {
    seen.push_back("preflight");
    return Json::object();
  };
  _execute_target_step(runtime, page, "filter_set_hidden", Json::object(), false);
  _execute_target_step(runtime, page, "create_visual", Json::object(), false);
  EXPECT_EQ(seen, (std::vector<std::string>{"filter_set_hidden-", "preflight"}));
}

TEST(TargetLoading, PathsAndGuards) {
  const PlannedTarget sales{.raw = "Sales.Report", .path_type = "Report", .report_name = "Sales"};
  EXPECT_EQ(_resolve_path("Chart.Visual", sales), "Sales.Report/Chart.Visual");
  EXPECT_EQ(_resolve_path("//Overview.Page/Chart.Visual", sales), "Sales.Report/Overview.Page/Chart.Visual");
  for (const char* kept : {"Other.REPORT/P.Page/V.Visual", "Book.pbix/P.Page/V.Visual", "Q1.Reporting.Page/V.Visual"}) {
    EXPECT_EQ(_resolve_path(kept, sales), kept);
  }
  EXPECT_EQ(_resolve_path("Chart.Visual", PlannedTarget{.raw = "x", .path_type = "Page"}), "Chart.Visual");

  PlannedTarget hydrated = _hydrate_target(PlannedTarget{.raw = "Sales.Report/P.Page", .path_type = "Visual"});
  EXPECT_EQ(hydrated.path_type, "Page");
  EXPECT_EQ(hydrated.page_name, "P");
  EXPECT_EQ(hydrated.visual_name, std::nullopt);

  TempDir dir;
  EXPECT_EQ(_resolve_local_path(dir.path(), "/abs/../x.png"), fs::path("/abs/../x.png"));
  EXPECT_EQ(_resolve_local_path(dir.path(), "img/../img/logo.png"), fs::weakly_canonical(dir / "img" / "logo.png"));
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>([&] {
              _require_page_target(PlannedTarget{.raw = "a", .path_type = "Visual"}, "page_background");
            }),
            "page_background supports page targets only");
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>(
                [&] { _require_report_target(PlannedTarget{.raw = "a", .path_type = "Page"}, "measure_add"); }),
            "measure_add supports report targets only");

  ravok_test::write_report(dir / "Sales.Report", ravok_test::sample_report_spec());
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>([&] { _load_page(dir.path(), sales); }),
            "Target 'Sales.Report' is not a page");
  EXPECT_NE(_load_report(dir.path(), sales), _load_report(dir.path(), sales));
  auto report = Report::load_from_dir(dir / "Sales.Report");
  BatchRuntime held(BatchRuntimeArgs{.report = report, .report_path = "Sales.Report"});
  EXPECT_EQ(_load_report(held, sales), _load_report(held, sales));
}

TEST(SetOperation, ReportAndPageKeys) {
  TempDir dir;
  ravok_test::write_report(dir / "Sales.Report", ravok_test::sample_report_spec());
  auto report = Report::load_from_dir(dir / "Sales.Report");
  BatchRuntime held(BatchRuntimeArgs{.report = report, .report_path = "Sales.Report"});
  const PlannedTarget sales{.raw = "Sales.Report", .path_type = "Report", .report_name = "Sales"};
  _save_property_target(held, sales, j(R"({"displayName":"A","display_name":"B"})"), false);
  EXPECT_EQ(report->display_name(), "B");
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>(
                [&] { _save_property_target(held, sales, j(R"({"theme":1})"), false); }),
            "Unknown report property 'theme'");

  auto page = report->pages().front();
  const std::string page_name = page->display_name();
  const PlannedTarget target{.raw = "Sales.Report/" + page_name + ".Page", .path_type = "Page", .report_name = "Sales",
                             .page_name = page_name};
  _save_property_target(held, target, j(R"({"width":1280.9,"height":"700","isHidden":"false"})"), false);
  EXPECT_EQ(page->width(), 1280);
  EXPECT_EQ(page->height(), 700);
  EXPECT_EQ(page->is_hidden(), true);
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>(
                [&] { _save_property_target(held, target, j(R"({"Ordinal":1})"), false); }),
            "Unknown page property 'Ordinal'. Valid page properties: display_name, display_option, height, is_hidden, "
            "page_type, visibility, width");
  EXPECT_EQ(thrown_message<ravok_object_model::core::ValueError>(
                [&] { _save_property_target(held, target, j(R"({"width":0})"), false); }),
            "Page width must be greater than 0, got 0");
}

}  // namespace
