// The validation entry, schema status and schema upgrade of a report, with a
// fake report validator that describes the declarations held in memory.

#include <gtest/gtest.h>

#include "field_work_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "support/fake_http.hpp"

namespace ravok_object_model {
namespace {

using namespace field_work;

std::string address(const std::string& type, const std::string& version) {
  return schemas::build_schema_url(type, version);
}

/// A schema record per declaring file, as a schema-only run would give it:
/// declared type and version from "$schema", the known latest version, and
/// "supported" for every file that declares a known type.
SchemaFileValidation record_of(const std::string& location, const Json& document) {
  SchemaFileValidation file{.location = location, .schema_source = "bundled", .schema_status = "exact"};
  const Json* declared = core::find(document, "$schema");
  if (declared != nullptr && declared->is_string()) file.schema_url = declared->get<std::string>();
  const auto [type, version] = schemas::parse_schema_url(declared != nullptr ? *declared : Json());
  file.declared_schema_type = type;
  file.declared_schema_version = version;
  if (type) {
    if (const std::string* latest = schemas::KNOWN_UPSTREAM_LATEST_VERSIONS.find(*type)) {
      file.latest_known_schema_version = *latest;
      file.policy_state = "supported";
    }
  } else {
    file.schema_source = "none";
    file.schema_status = "unresolved";
  }
  return file;
}

ReportValidationResult describe_declarations(Report& report, const ReportValidateOptions&) {
  ReportValidationResult result;
  result.schema_files.push_back(record_of("definition/report.json", report._json()));
  for (const auto& page : report.pages()) {
    const std::string base = "definition/pages/" + page->name();
    result.schema_files.push_back(record_of(base + "/page.json", page->_json()));
    for (const auto& visual : page->visuals()) {
      result.schema_files.push_back(record_of(base + "/visuals/" + visual->name() + "/visual.json", visual->_data()));
    }
  }
  return result;
}

class SchemaStatusTest : public ReportTest {
protected:
  SchemaStatusTest() { previous_ = set_report_validator(describe_declarations); }
  ~SchemaStatusTest() override { set_report_validator(previous_); }

  /// report 1.0.0; page "p1" 2.0.0 with visuals at visualContainer 2.10.0,
  /// 1.6.0 and a foreign address; page "p2" without "$schema"; page "p3"
  /// with an empty one.
  std::shared_ptr<Report> mixed_report() {
    write_pbir(report_dir(),
               Json{{"$schema", address("report", "1.0.0")}, {"themeCollection", Json::object()}},
               {PageFiles{"p1",
                          Json{{"$schema", address("page", "2.0.0")}, {"name", "p1"}, {"displayName", "One"}},
                          {{"v1", visual_doc("v1", "card", {}, address("visualContainer", "2.10.0"))},
                           {"v2", visual_doc("v2", "card", {}, address("visualContainer", "1.6.0"))},
                           {"v3", visual_doc("v3", "card", {}, "https://example.com/visualContainer/1.0.0/schema.json")}}},
                PageFiles{"p2", Json{{"name", "p2"}, {"displayName", "Two"}}},
                PageFiles{"p3", Json{{"$schema", ""}, {"name", "p3"}, {"displayName", "Three"}}}});
    return Report::load_from_dir(report_dir());
  }

  ReportValidatorFunction previous_;
};

TEST_F(SchemaStatusTest, WithoutAValidatorValidationIsNotImplemented) {
  set_report_validator({});
  auto report = mixed_report();
  try {
    report->validate();
    ADD_FAILURE() << "no NotImplementedError";
  } catch (const core::NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Report validation is not available: no report validator is installed");
  }
  EXPECT_THROW(report->schema_status(), core::NotImplementedError);
}

TEST_F(SchemaStatusTest, ValidateHandsTheReportAndEveryOptionToTheValidatorAndReturnsItsResult) {
  auto report = mixed_report();
  std::vector<std::string> seen;
  set_report_validator([&](Report& target, const ReportValidateOptions& options) {
    EXPECT_EQ(&target, report.get());
    seen.push_back(std::string(options.structure ? "structure " : "") + (options.schema ? "schema " : "") +
                   (options.fields ? "fields " : "") + (options.qa ? "qa " : "") +
                   (options.semantic ? "semantic " : "") + (options.strict_fields ? "strict_fields " : "") +
                   (options.strict_qa ? "strict_qa " : "") + (options.strict_semantic ? "strict_semantic " : "") +
                   (options.allow_download ? "allow_download " : "") +
                   (options.skip_schema_version ? "skip_schema_version " : "") + options.page_name.value_or("-") +
                   "/" + options.visual_name.value_or("-") + " " + options.qa_thresholds.value_or(Json()).dump());
    if (options.on_progress) options.on_progress(1, 2, "page");
    ReportValidationResult result;
    result.error_count = 3;
    result.schema_files.push_back({.location = "x", .schema_source = "bundled", .schema_status = "exact"});
    return result;
  });
  std::vector<std::string> progress;
  const ReportValidationResult plain = report->validate();
  const ReportValidationResult strict = report->validate(
      {.fields = false,
       .semantic = true,
       .qa_thresholds = Json{{"max_pages", 3}},
       .strict_fields = true,
       .strict_qa = true,
       .strict_semantic = true,
       .page_name = "Nope",
       .visual_name = "v1",
       .on_progress = [&](std::int64_t current, std::int64_t total,
                          const std::string& item) { progress.push_back(std::to_string(current) + "/" +
                                                                         std::to_string(total) + " " + item); },
       .allow_download = true,
       .skip_schema_version = true});
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "structure schema fields qa -/- null",
                      "structure schema qa semantic strict_fields strict_qa strict_semantic allow_download "
                      "skip_schema_version Nope/v1 {\"max_pages\":3}",
                  }));
  EXPECT_EQ(progress, std::vector<std::string>{"1/2 page"});
  EXPECT_EQ(plain.error_count, 3);
  EXPECT_EQ(strict.schema_files.size(), 1u);
}

TEST_F(SchemaStatusTest, StatusComparesVersionsNumericallyAndCountsPolicyStatesInFirstSeenOrder) {
  auto report = mixed_report();
  const auto file = [](std::string location, std::optional<std::string> declared, std::optional<std::string> latest,
                       std::optional<std::string> policy, std::string source = "bundled") {
    return SchemaFileValidation{.location = std::move(location),
                                .declared_schema_version = std::move(declared),
                                .schema_source = std::move(source),
                                .schema_status = "exact",
                                .latest_known_schema_version = std::move(latest),
                                .policy_state = std::move(policy)};
  };
  set_report_validator([&](Report&, const ReportValidateOptions& options) {
    EXPECT_FALSE(options.structure || options.fields || options.qa || options.semantic);
    EXPECT_TRUE(options.schema);
    EXPECT_TRUE(options.allow_download);
    ReportValidationResult result;
    result.schema_files = {file("a", "2.9.0", "2.10.0", "degraded"), file("b", "3.3", "3.3.0", "supported"),
                           file("c", std::nullopt, "1.0.0", std::nullopt, "none"),
                           file("d", "not a version", "1.0.0", "supported"), file("e", "2.1.0", "2.0.0", "degraded")};
    result.schema_files[4].display_location = "E";
    result.warning_count = 2;
    result.info_count = 1;
    return result;
  });
  const Json status = report->schema_status({.allow_download = true});
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"allow_download", "file_count", "update_available_count", "schema_files",
                                            "policy_state_counts", "schema_status_counts", "schema_source_counts",
                                            "error_count", "warning_count", "info_count"}));
  std::vector<bool> available;
  for (const Json& entry : status["schema_files"]) available.push_back(entry["update_available"].get<bool>());
  EXPECT_EQ(available, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(status["schema_files"][4].items().begin().key(), "location");
  EXPECT_EQ((--status["schema_files"][4].end()).key(), "update_available");
  EXPECT_EQ(status["schema_files"][4]["display_location"], "E");
  EXPECT_FALSE(status["schema_files"][0].contains("display_location"));
  EXPECT_EQ(status["allow_download"], true);
  EXPECT_EQ(status["file_count"], 5);
  EXPECT_EQ(status["update_available_count"], 1);
  EXPECT_EQ(status["policy_state_counts"].dump(), R"({"degraded":2,"supported":2})");
  EXPECT_EQ(status["schema_status_counts"].dump(), R"({"exact":5})");
  EXPECT_EQ(status["schema_source_counts"].dump(), R"({"bundled":4,"none":1})");
  EXPECT_EQ(status["error_count"], 0);
  EXPECT_EQ(status["warning_count"], 2);
  EXPECT_EQ(status["info_count"], 1);
}

TEST_F(SchemaStatusTest, UpgradeMovesDeclarationsForwardOnlyAndMarksTheirEntities) {
  auto report = mixed_report();
  const Json result = report->upgrade_schemas();

  const Json expected_updates = Json::array(
      {Json{{"location", "report.json"}, {"schema_type", "report"}, {"from", "1.0.0"}, {"to", "3.3.0"},
            {"schema_url", address("report", "3.3.0")}, {"updated", true}},
       Json{{"location", "p1/page.json"}, {"schema_type", "page"}, {"from", "2.0.0"}, {"to", "2.1.0"},
            {"schema_url", address("page", "2.1.0")}, {"updated", true}},
       Json{{"location", "p1/v2/visual.json"}, {"schema_type", "visualContainer"}, {"from", "1.6.0"},
            {"to", "2.9.0"}, {"schema_url", address("visualContainer", "2.9.0")}, {"updated", true}}});
  EXPECT_EQ(result["updates"], expected_updates);
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"allow_download", "upgraded", "updates", "saved", "is_dirty",
                                            "schema_files", "file_count", "update_available_count",
                                            "policy_state_counts", "schema_status_counts", "schema_source_counts"}));
  EXPECT_EQ(result["upgraded"], 3);
  EXPECT_EQ(result["saved"], false);
  EXPECT_EQ(result["is_dirty"], true);
  EXPECT_EQ(result["update_available_count"], 0);
  EXPECT_EQ(result["file_count"], 7);

  const auto page = report->get_page("p1");
  EXPECT_EQ(page->_json()["$schema"], address("page", "2.1.0"));
  EXPECT_EQ(page->_json().items().begin().key(), "$schema");
  EXPECT_EQ(page->get_visual("v1")->_data()["$schema"], address("visualContainer", "2.10.0"));
  EXPECT_EQ(page->get_visual("v3")->_data()["$schema"], "https://example.com/visualContainer/1.0.0/schema.json");
  EXPECT_EQ(report->get_page("p3")->_json()["$schema"], "");
  EXPECT_FALSE(report->get_page("p2")->is_dirty());
  EXPECT_FALSE(page->get_visual("v1")->is_dirty());
  EXPECT_EQ(page->get_visual("v2")->dirty_fields(), std::set<std::string>{"$schema"});
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"$schema", "child.$schema"}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"$schema", "child.$schema", "child.child.$schema"}));

  // Nothing was written, and a second run finds nothing left to do.
  EXPECT_EQ(core::read_json_file(definition() / "report.json")["$schema"], address("report", "1.0.0"));
  const Json again = report->upgrade_schemas();
  EXPECT_EQ(again["upgraded"], 0);
  EXPECT_EQ(again["updates"], Json::array());
}

TEST_F(SchemaStatusTest, UpgradeOfAnUpToDateReportLeavesItClean) {
  write_pbir(report_dir(), Json{{"$schema", address("report", "3.3.0")}},
             {PageFiles{"p1", Json{{"$schema", address("page", "2.1")}, {"name", "p1"}},
                        {{"v1", visual_doc("v1", "card", {}, address("visualContainer", "2.9.0"))}}}});
  auto report = Report::load_from_dir(report_dir());
  const Json result = report->upgrade_schemas();
  EXPECT_EQ(result["upgraded"], 0);
  EXPECT_EQ(result["is_dirty"], false);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(SchemaStatusTest, AnUnreadableDeclaredVersionEndsTheUpgradeWithEarlierFilesRewritten) {
  write_pbir(report_dir(), Json{{"$schema", address("report", "1.0.0")}},
             {PageFiles{"p1", Json{{"$schema", address("page", "2.0.0")}, {"name", "p1"}}}});
  auto report = Report::load_from_dir(report_dir());
  std::string page_address = address("page", "2.0.0");
  page_address.replace(page_address.find("2.0.0"), 5, "2.x.0");
  report->get_page("p1")->_json()["$schema"] = page_address;
  ASSERT_EQ(schemas::parse_schema_url(Json(page_address)).second, "2.x.0");
  EXPECT_THROW(report->upgrade_schemas(), core::InvalidVersion);
  EXPECT_EQ(report->_json()["$schema"], address("report", "3.3.0"));
  EXPECT_TRUE(report->dirty_fields().contains("$schema"));
}

// Upgrades that ask the remote listing, served by a fake GitHub.
class RemoteUpgradeTest : public SchemaStatusTest {
protected:
  RemoteUpgradeTest() {
    schemas::reset_remote_schema_memo();
    fake_ = std::make_shared<ravok_test::FakeHttpTransport>();
    fake_->add_repository("microsoft/json-schemas", tmp_ / "repo");
    transport_ = std::make_unique<ravok_test::ScopedDefaultTransport>(fake_);
  }
  ~RemoteUpgradeTest() override {
    transport_.reset();
    schemas::reset_remote_schema_memo();
  }

  void publish(const std::string& type, const std::string& version) {
    ravok_test::write_json(tmp_ / "repo" / "fabric/item/report/definition" / type / version / "schema.json",
                           Json::object());
  }

  std::size_t listings_of(const std::string& type) const {
    const std::string url =
        "https://api.github.com/repos/microsoft/json-schemas/contents/fabric/item/report/definition/" + type;
    std::size_t count = 0;
    for (const std::string& asked : fake_->urls()) count += asked == url ? 1 : 0;
    return count;
  }

  std::shared_ptr<ravok_test::FakeHttpTransport> fake_;
  std::unique_ptr<ravok_test::ScopedDefaultTransport> transport_;
};

TEST_F(RemoteUpgradeTest, EachSchemaTypeIsListedOnceHoweverManyFilesDeclareIt) {
  PageFiles page{"p1", Json{{"$schema", address("page", "2.0.0")}, {"name", "p1"}}};
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string("v").append(std::to_string(i));
    page.visuals.emplace_back(name, visual_doc(name, "card", {}, address("visualContainer", "1.6.0")));
  }
  write_pbir(report_dir(), Json{{"$schema", address("report", "3.3.0")}}, {page});
  for (const char* v : {"2.9.0", "2.11.0", "2.10.0"}) publish("visualContainer", v);
  publish("page", "2.1.0");
  publish("report", "3.3.0");
  auto report = Report::load_from_dir(report_dir());

  const Json result = report->upgrade_schemas({.allow_download = true});
  EXPECT_EQ(result["upgraded"], 13);
  EXPECT_EQ(result["allow_download"], true);
  EXPECT_EQ(result["updates"][1]["to"], "2.11.0");
  EXPECT_EQ(listings_of("visualContainer"), 1u);
  EXPECT_EQ(listings_of("page"), 1u);
  EXPECT_EQ(listings_of("report"), 1u);
}

TEST_F(RemoteUpgradeTest, AFailedListingEndsTheUpgradeWithEarlierFilesRewritten) {
  write_pbir(report_dir(), Json{{"$schema", address("report", "1.0.0")}},
             {PageFiles{"p1", Json{{"$schema", address("page", "2.0.0")}, {"name", "p1"}}}});
  publish("report", "3.3.0");
  ravok_test::FakeReply failure;
  failure.status = 500;
  failure.body = "{}";
  fake_->set_reply("https://api.github.com/repos/microsoft/json-schemas/contents/fabric/item/report/definition/page",
                   failure);
  auto report = Report::load_from_dir(report_dir());
  EXPECT_THROW(report->upgrade_schemas({.allow_download = true}), schemas::SchemaFetchError);
  EXPECT_EQ(report->_json()["$schema"], address("report", "3.3.0"));
  EXPECT_TRUE(report->is_dirty());
  EXPECT_EQ(report->get_page("p1")->_json()["$schema"], address("page", "2.0.0"));
}

}  // namespace
}  // namespace ravok_object_model
