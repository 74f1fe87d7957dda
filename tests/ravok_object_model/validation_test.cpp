#include "ravok_object_model/validation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/io/pages_schema_services.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "tests/ravok_object_model/schema_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using ravok_test::bundled;
using ravok_test::report_schema_url;
using schemas::SchemaResolutionResult;
using Fields = SchemaValidator::ResolutionFields;
using js_path = schemas::json_schema::Path;

// ---- resolutions and findings built by hand ---------------------------------------

SchemaResolutionResult supported() {
  return SchemaValidator::_build_resolution_result({.fallback_type = "page",
                                                    .resolved_schema = Json::object(),
                                                    .resolved_schema_type = "page",
                                                    .resolved_schema_version = "2.1.0",
                                                    .source = "bundled",
                                                    .status = "exact",
                                                    .is_authoritative = true,
                                                    .is_exact_match = true,
                                                    .message = "Validated against declared schema."});
}

SchemaResolutionResult degraded(std::optional<std::string> declared, std::optional<std::string> bundled_version,
                                std::string reason = "declared_schema_unavailable") {
  return SchemaValidator::_build_resolution_result({.fallback_type = "page",
                                                    .declared_schema_version = std::move(declared),
                                                    .resolved_schema = Json::object(),
                                                    .source = "bundled",
                                                    .status = "degraded",
                                                    .bundled_schema_version = std::move(bundled_version),
                                                    .should_report_issue = true,
                                                    .message = "fell back",
                                                    .fallback_reason = std::move(reason)});
}

SchemaResolutionResult without_schema(std::string status) {
  return SchemaValidator::_build_resolution_result({.fallback_type = "page",
                                                    .source = "none",
                                                    .status = std::move(status),
                                                    .should_report_issue = true,
                                                    .message = "no schema"});
}

SchemaValidationDetail error(std::string keyword, std::string message, js_path instance = {},
                             js_path schema = {}) {
  if (schema.empty()) schema = {keyword};
  return SchemaValidationDetail{.path = schemas::json_schema::dotted_path(instance),
                                .message = std::move(message),
                                .validator = std::move(keyword),
                                .validator_value = Json(false),
                                .instance_path = std::move(instance),
                                .schema_path = std::move(schema),
                                .context_messages = {},
                                .schema_url = std::nullopt,
                                .declared_schema_type = std::nullopt,
                                .declared_schema_version = std::nullopt,
                                .resolved_schema_type = "page",
                                .resolved_schema_version = "2.1.0",
                                .schema_source = "bundled",
                                .schema_status = "exact",
                                .is_authoritative = true,
                                .is_exact_match = true,
                                .schema_family = "report_raw",
                                .bundled_schema_version = "2.1.0",
                                .latest_known_schema_version = "2.1.0"};
}

SchemaValidationDetail extra(std::string name) {
  return error("additionalProperties", "Additional properties are not allowed ('" + name + "' was unexpected)");
}

StructuredSchemaValidationResult result_of(std::vector<SchemaValidationDetail> details,
                                           SchemaResolutionResult resolution = supported(),
                                           std::string type = "page") {
  return {std::move(type), std::move(resolution), std::move(details)};
}

// ---- records ------------------------------------------------------------------------

TEST(StructuredResultTest, EmptyResult) {
  auto result = result_of({});
  EXPECT_TRUE(result.messages().empty());
  EXPECT_TRUE(result.error_messages().empty());
  EXPECT_EQ(result.formatted_error_message(), "");
  EXPECT_FALSE(result.has_errors());
}

TEST(StructuredResultTest, DiagnosticsAreMessagesButNotErrors) {
  auto note = SchemaValidator::_build_resolution_detail(degraded("1.0.0", "2.1.0"));
  auto only_note = result_of({note});
  EXPECT_EQ(only_note.messages(), std::vector<std::string>{"$schema: fell back"});
  EXPECT_TRUE(only_note.error_messages().empty());
  EXPECT_FALSE(only_note.has_errors());

  auto mixed = result_of({note, extra("a"), error("required", "'name' is a required property", {"x"})});
  EXPECT_EQ(mixed.messages().size(), 3u);
  EXPECT_EQ(mixed.error_messages(),
            (std::vector<std::string>{"(root): Additional properties are not allowed ('a' was unexpected)",
                                      "x: 'name' is a required property"}));
  EXPECT_EQ(mixed.formatted_error_message(),
            "(root): Additional properties are not allowed ('a' was unexpected)\nx: 'name' is a required property");
  EXPECT_TRUE(mixed.has_errors());
}

TEST(StructuredResultTest, DetailDictionary) {
  SchemaValidationDetail detail = error("required", "'name' is a required property", {"visual", std::size_t{0}});
  Json dict = detail.to_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "path", "message", "validator", "validator_value", "instance_path", "schema_path", "context",
                      "schema_url", "declared_schema_type", "declared_schema_version", "resolved_schema_type",
                      "resolved_schema_version", "schema_source", "schema_status", "is_authoritative",
                      "is_exact_match", "schema_family", "bundled_schema_version", "latest_known_schema_version",
                      "policy_state", "save_eligibility", "recommended_action", "source_label", "processed_support",
                      "processed_support_message", "fallback_reason", "is_validation_error"}));
  EXPECT_EQ(dict["path"], "visual.0");
  EXPECT_EQ(dict["instance_path"], Json::array({"visual", 0}));
  EXPECT_EQ(dict["context"], Json::array());
  EXPECT_TRUE(dict["policy_state"].is_null());
  EXPECT_TRUE(dict["fallback_reason"].is_null());
  EXPECT_EQ(dict["is_validation_error"], true);
}

TEST(StructuredResultTest, ResolutionDetail) {
  SchemaResolutionResult resolution = degraded("1.0.0", "2.1.0");
  auto detail = SchemaValidator::_build_resolution_detail(resolution);
  EXPECT_EQ(detail.path, "$schema");
  EXPECT_EQ(detail.instance_path, js_path{std::string("$schema")});
  EXPECT_FALSE(detail.validator);
  EXPECT_FALSE(detail.is_validation_error);
  EXPECT_EQ(detail.policy_state, "degraded");
  EXPECT_EQ(detail.save_eligibility, "non_authoritative");
  EXPECT_EQ(detail.source_label, "fallback_bundled");
  EXPECT_EQ(detail.fallback_reason, "declared_schema_unavailable");
  EXPECT_EQ(SchemaValidator::_build_resolution_detail(resolution, "given").message, "given");
  resolution.message = "";
  EXPECT_EQ(SchemaValidator::_build_resolution_detail(resolution).message, "Schema resolution failed.");
}

// ---- save policy ----------------------------------------------------------------------

using Action = ValidationPolicyAction;

TEST(SavePolicyTest, DisabledSkipsWhateverTheResult) {
  auto result = result_of({extra("a"), error("required", "x")});
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::DISABLED, result), (SaveValidationOutcome{Action::SKIP, {}}));
}

TEST(SavePolicyTest, SupportedAndCleanIsAllowed) {
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({})),
            (SaveValidationOutcome{Action::ALLOW, {}}));
  auto notes_only = result_of({SchemaValidator::_build_resolution_detail(supported())});
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, notes_only).action, Action::ALLOW);
}

TEST(SavePolicyTest, ErrorsOfOtherKeywordsAreNeverExcused) {
  auto required = error("required", "'name' is a required property");
  const auto baseline = result_of({required});
  auto outcome = evaluate_save_validation("page", ValidationMode::STRICT, result_of({required}), &baseline);
  EXPECT_EQ(outcome, (SaveValidationOutcome{
                         Action::RAISE, {"Page schema validation failed:\n(root): 'name' is a required property"}}));
}

TEST(SavePolicyTest, BaselineExcusesEachUnknownPropertyErrorOnce) {
  const auto baseline = result_of({extra("a")});
  auto outcome = evaluate_save_validation("page", ValidationMode::STRICT, result_of({extra("a"), extra("a")}), &baseline);
  const std::string line = "(root): Additional properties are not allowed ('a' was unexpected)";
  EXPECT_EQ(outcome, (SaveValidationOutcome{Action::RAISE,
                                            {"Page schema validation failed:\n" + line,
                                             "Page save preserved pre-existing schema validation diagnostics:\n" + line}}));

  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({extra("a")}), &baseline),
            (SaveValidationOutcome{Action::WARN,
                                   {"Page save preserved pre-existing schema validation diagnostics:\n" + line}}));
}

TEST(SavePolicyTest, BaselineOfAnotherTypeOrAnotherMessageDoesNotCount) {
  const auto other_type = result_of({extra("a")}, supported(), "visual");
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({extra("a")}), &other_type).action,
            Action::RAISE);
  const auto other_text = result_of({extra("b")});
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({extra("a")}), &other_text).action,
            Action::RAISE);
}

TEST(SavePolicyTest, VersionFallbackWarnsOnlyWhenTheVersionsDiffer) {
  struct Case {
    std::optional<std::string> declared, bundled_version;
    std::string reason;
    Action action;
  };
  for (const Case& c : std::vector<Case>{{"1.0.0", "2.1.0", "declared_schema_unavailable", Action::WARN},
                                         {"3.0.0", "2.1.0", "declared_schema_unavailable", Action::WARN},
                                         {"2.1.0", "2.1.0", "declared_schema_unavailable", Action::RAISE},
                                         {std::nullopt, "2.1.0", "declared_schema_unavailable", Action::RAISE},
                                         {"1.0.0", "", "declared_schema_unavailable", Action::RAISE},
                                         {"1.0.0", "2.1.0", "declared_schema_unsafe", Action::RAISE}}) {
    auto outcome = evaluate_save_validation("page", ValidationMode::STRICT,
                                            result_of({}, degraded(c.declared, c.bundled_version, c.reason)));
    EXPECT_EQ(outcome, (SaveValidationOutcome{c.action, {"fell back"}}))
        << c.declared.value_or("none") << " / " << c.bundled_version.value_or("none") << " / " << c.reason;
  }
}

TEST(SavePolicyTest, StrictRefusesResolutionsWithoutSupport) {
  for (const char* status : {"unavailable", "unresolved"}) {
    EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({}, without_schema(status))),
              (SaveValidationOutcome{Action::RAISE, {"no schema"}}))
        << status;
    EXPECT_EQ(evaluate_save_validation("page", ValidationMode::LENIENT, result_of({}, without_schema(status))),
              (SaveValidationOutcome{Action::WARN, {"no schema"}}));
  }
}

TEST(SavePolicyTest, ProcessedSupportNoteWarns) {
  SchemaResolutionResult resolution = supported();
  resolution.processed_support = schemas::ProcessedSupport::UNSUPPORTED;
  resolution.processed_support_message = "processed support unavailable";
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::STRICT, result_of({}, resolution)),
            (SaveValidationOutcome{Action::WARN, {"processed support unavailable"}}));
}

TEST(SavePolicyTest, LenientNeverRaises) {
  auto outcome = evaluate_save_validation("bookmarksMetadata", ValidationMode::LENIENT, result_of({extra("a")}));
  EXPECT_EQ(outcome, (SaveValidationOutcome{Action::WARN,
                                            {"Bookmarksmetadata schema validation failed:\n(root): Additional "
                                             "properties are not allowed ('a' was unexpected)"}}));
  EXPECT_EQ(evaluate_save_validation("page", ValidationMode::LENIENT, result_of({})),
            (SaveValidationOutcome{Action::ALLOW, {}}));
}

TEST(SavePolicyTest, EntityLabels) {
  for (auto [type, label] : std::vector<std::pair<std::string, std::string>>{
           {"report", "Report"}, {"pagesMetadata", "Pagesmetadata"},
           {"visualContainerMobileState", "Visualcontainermobilestate"}}) {
    auto outcome = evaluate_save_validation(type, ValidationMode::STRICT, result_of({extra("a")}));
    EXPECT_EQ(outcome.messages[0].rfind(label + " schema validation failed:\n", 0), 0u) << outcome.messages[0];
  }
}

TEST(SavePolicyTest, RaiseRuleOfTheValidationEntryPoints) {
  EXPECT_TRUE(_should_raise_on_structured_result(result_of({extra("a")})));
  EXPECT_FALSE(_should_raise_on_structured_result(result_of({})));
  auto fallback = degraded("1.0.0", "2.1.0");
  EXPECT_FALSE(_should_raise_on_structured_result(result_of({SchemaValidator::_build_resolution_detail(fallback)}, fallback)));
  auto unsafe = degraded("1.0.0", "2.1.0", "declared_schema_unsafe");
  EXPECT_TRUE(_should_raise_on_structured_result(result_of({SchemaValidator::_build_resolution_detail(unsafe)}, unsafe)));
}

// ---- the validator over a built-in folder of small schemas ---------------------------------

class ValidatorTest : public ravok_test::SchemaFixture {
protected:
  fs::path cache_dir() const { return schemas::get_schemas_dir(); }
  void write_cached_report_schema(const std::string& type, const std::string& version, const Json& schema) {
    ravok_test::write_file(cache_dir() / "report" / type / version / "schema.json", core::dumps_json(schema));
  }
  SchemaValidator validator_{schemas_dir()};
};

TEST_F(ValidatorTest, TablesOfFriendlyTypes) {
  EXPECT_EQ(SchemaValidator::SCHEMAS().size(), 11u);
  EXPECT_EQ(SchemaValidator::SCHEMAS().front(),
            (std::pair<std::string, std::string>{"report", "report/report/" + bundled("report") + "/schema.json"}));
  EXPECT_EQ(SchemaValidator::SCHEMAS().back().first, "theme");
  EXPECT_EQ(SchemaValidator::map_schema_type("visual"), "visualContainer");
  EXPECT_EQ(SchemaValidator::map_schema_type("editorSettings"), "editorSettings");
  EXPECT_EQ(validator_._get_bundled_schema_version("visual"), bundled("visualContainer"));
  EXPECT_EQ(validator_._get_bundled_schema_version("theme"), schemas::get_bundled_version("theme", "theme"));
}

TEST_F(ValidatorTest, BuiltInSchemaOfAFriendlyType) {
  EXPECT_EQ(validator_._get_schema("definition"), nullptr);
  EXPECT_NE(validator_._get_schema("definitionProperties"), nullptr);
  SchemaDocument theme = validator_._get_schema("theme");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ((*theme)["required"], Json::array({"name"}));
  EXPECT_TRUE(validator_.is_available("visual"));
  EXPECT_FALSE(validator_.is_available("definition"));
}

TEST_F(ValidatorTest, ExactVersionsAreReadOnceAndAbsenceIsNotRemembered) {
  auto [first, source] = validator_._get_schema_by_version("page", bundled("page"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(source, "bundled");
  fs::remove(schemas_dir() / "report" / "page" / bundled("page") / "schema.json");
  auto [second, again] = validator_._get_schema_by_version("page", bundled("page"));
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(again, "bundled");
  EXPECT_FALSE(validator_._schema_cache_contains("semanticModel:page@" + bundled("page")));

  auto missing = validator_._get_schema_by_version("page", "1.0.0");
  EXPECT_EQ(missing.first, nullptr);
  EXPECT_EQ(missing.second, std::nullopt);
  EXPECT_FALSE(validator_._schema_cache_contains("report:page@1.0.0"));
  write_cached_report_schema("page", "1.0.0", Json{{"type", "object"}});
  auto cached = validator_._get_schema_by_version("page", "1.0.0");
  ASSERT_NE(cached.first, nullptr);
  EXPECT_EQ(cached.second, "cached");
}

TEST_F(ValidatorTest, CachedCopyWinsOverTheBuiltInOne) {
  write_cached_report_schema("page", bundled("page"), Json{{"title", "cached"}});
  auto [schema, source] = validator_._get_schema_by_version("page", bundled("page"));
  EXPECT_EQ(source, "cached");
  EXPECT_EQ((*schema)["title"], "cached");
}

TEST_F(ValidatorTest, BrokenLocalSchemaFailsAndIsReadAgainNextTime) {
  ravok_test::write_file(cache_dir() / "report" / "page" / "1.2.0" / "schema.json", "{ broken");
  try {
    validator_._get_schema_by_version("page", "1.2.0");
    FAIL() << "answered";
  } catch (const schemas::SchemaFetchError& e) {
    EXPECT_EQ(e.diagnostic().kind(), schemas::SchemaFetchFailureKind::INVALID_CONTENT);
  }
  EXPECT_FALSE(validator_._schema_cache_contains("report:page@1.2.0"));
  write_cached_report_schema("page", "1.2.0", Json{{"type", "object"}});
  EXPECT_NE(validator_._get_schema_by_version("page", "1.2.0").first, nullptr);
}

// ---- resolution outcomes ----

TEST_F(ValidatorTest, NothingDeclaredUsesTheImplicitBaseline) {
  for (const Json& data : {Json{{"name", "v"}}, Json{{"$schema", 5}}, Json::array(), Json{{"$schema", nullptr}}}) {
    SchemaResolutionResult r = validator_.resolve_schema(data, "visual");
    EXPECT_EQ(r.status, "implicit");
    EXPECT_EQ(r.source, "bundled");
    EXPECT_FALSE(r.declared_schema_url);
    EXPECT_EQ(r.resolved_schema_type, "visualContainer");
    EXPECT_EQ(r.fallback_type, "visual");
    EXPECT_EQ(r.policy_state, schemas::SchemaPolicyState::SUPPORTED);
    EXPECT_EQ(r.message, "No declared $schema; validated against bundled schema support.");
  }
  Json declared{{"$schema", report_schema_url("page", bundled("page"))}};
  EXPECT_EQ(validator_.resolve_schema(declared, "page", {.use_declared_schema = false}).status, "implicit");
}

TEST_F(ValidatorTest, RejectedAddressIsOutcomeU) {
  for (const std::string& url : {std::string(""), std::string("http://developer.microsoft.com/x.json"),
                                 std::string("https://example.com/json-schemas/fabric/item/report/x.json")}) {
    SchemaResolutionResult r = validator_.resolve_schema(Json{{"$schema", url}}, "page");
    EXPECT_EQ(r.status, "unavailable") << url;
    EXPECT_EQ(r.fallback_reason, "declared_schema_unsafe");
    EXPECT_EQ(r.declared_schema_url, url);
    ASSERT_TRUE(r.fetch_diagnostic);
    EXPECT_EQ(r.message, r.fetch_diagnostic->message());
    EXPECT_TRUE(r.should_report_issue);
    EXPECT_EQ(r.policy_state, schemas::SchemaPolicyState::UNSUPPORTED);
  }
}

TEST_F(ValidatorTest, ThemeMarkerIsANonDeclarationForThemesOnly) {
  const std::string marker = "https://powerbi.microsoft.com/product/schema#reportTheme";
  SchemaResolutionResult theme = validator_.resolve_schema(Json{{"$schema", marker}, {"name", "t"}}, "theme");
  EXPECT_EQ(theme.status, "implicit");
  EXPECT_FALSE(theme.declared_schema_url);
  EXPECT_EQ(theme.resolved_schema_type, "reportThemeSchema");
  EXPECT_EQ(validator_.resolve_schema(Json{{"$schema", marker}}, "report").status, "unavailable");
}

TEST_F(ValidatorTest, FamilyMismatchIsOutcomeM) {
  SchemaResolutionResult r =
      validator_.resolve_schema(Json{{"$schema", report_schema_url("report", bundled("report"))}}, "theme");
  EXPECT_EQ(r.status, "unavailable");
  EXPECT_EQ(r.fallback_reason, "declared_schema_family_mismatch");
  EXPECT_EQ(r.message, "Declared schema family 'report' does not match the expected 'theme' family for 'theme'.");
}

TEST_F(ValidatorTest, ExactVersionsAreOutcomeE) {
  SchemaResolutionResult bundled_exact =
      validator_.resolve_schema(Json{{"$schema", report_schema_url("page", bundled("page"))}}, "page");
  EXPECT_EQ(bundled_exact.status, "exact");
  EXPECT_EQ(bundled_exact.source, "bundled");
  EXPECT_EQ(bundled_exact.source_label, schemas::SchemaSourceLabel::EXACT_BUNDLED);
  EXPECT_EQ(bundled_exact.message, "Validated against declared schema.");

  write_cached_report_schema("page", "1.4.0", Json{{"type", "object"}});
  SchemaResolutionResult cached =
      validator_.resolve_schema(Json{{"$schema", report_schema_url("page", "1.4.0")}}, "page");
  EXPECT_EQ(cached.source, "cached");
  EXPECT_EQ(cached.source_label, schemas::SchemaSourceLabel::EXACT_CACHED);
  EXPECT_EQ(cached.resolved_schema_version, "1.4.0");

  // Only the family is checked: a page address on a visual is validated as a page.
  SchemaResolutionResult other_type =
      validator_.resolve_schema(Json{{"$schema", report_schema_url("page", bundled("page"))}}, "visual");
  EXPECT_EQ(other_type.resolved_schema_type, "page");
}

TEST_F(ValidatorTest, MissingVersionFallsBackForReportsOnly) {
  SchemaResolutionResult report =
      validator_.resolve_schema(Json{{"$schema", report_schema_url("page", "1.0.0")}}, "page");
  EXPECT_EQ(report.status, "degraded");
  EXPECT_EQ(report.resolved_schema_version, bundled("page"));
  EXPECT_EQ(report.policy_state, schemas::SchemaPolicyState::DEGRADED);
  EXPECT_EQ(report.message, "Declared schema 'page' version '1.0.0' is not available locally; validation used "
                            "bundled fallback schema 'page'.");
  EXPECT_TRUE(_is_version_fallback_resolution(report));

  // An empty local copy counts as missing.
  write_cached_report_schema("page", "1.1.0", Json::object());
  EXPECT_EQ(validator_.resolve_schema(Json{{"$schema", report_schema_url("page", "1.1.0")}}, "page").status,
            "degraded");

  const std::string model_url =
      "https://developer.microsoft.com/json-schemas/fabric/item/semanticModel/editorSettings/9.0.0/schema.json";
  ravok_test::write_file(schemas_dir() / "semanticModel" / "editorSettings" / "1.0.0" / "schema.json", "{}");
  SchemaResolutionResult model =
      validator_.resolve_schema(Json{{"$schema", model_url}}, "editorSettings", {.item_kind = "semanticModel"});
  EXPECT_EQ(model.status, "unavailable");
  EXPECT_EQ(model.message, "Declared schema 'editorSettings' version '9.0.0' is not available locally, and no "
                           "bundled fallback schema 'editorSettings' exists.");
}

TEST_F(ValidatorTest, OutdatedExactVersionWarnsWhenAsked) {
  write_cached_report_schema("page", "1.4.0", Json{{"type", "object"}});
  write_cached_report_schema("page", "2.1", Json{{"type", "object"}});
  SchemaValidator warning(schemas_dir(), /*warn_outdated=*/true);
  core::ScopedWarningCapture capture;
  warning.resolve_schema(Json{{"$schema", report_schema_url("page", "1.4.0")}}, "page");
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"Schema page version 1.4.0 is outdated (latest: " + bundled("page") +
                                     "). Update your cached schemas to the latest version."});
  warning.resolve_schema(Json{{"$schema", report_schema_url("page", "2.1")}}, "page");
  warning.resolve_schema(Json{{"$schema", report_schema_url("page", bundled("page"))}}, "page");
  EXPECT_EQ(capture.messages().size(), 1u);
}

// ---- the run ----

TEST_F(ValidatorTest, ErrorLocationsAndDetails) {
  Json schema = core::parse_json(R"({
    "type": "object",
    "properties": {
      "name": {"type": "string"},
      "visual": {"type": "object", "properties": {"objects": {
        "type": "object",
        "additionalProperties": {"type": "array", "items": {"type": "object", "required": ["properties"]}}}}}
    },
    "required": ["name"]
  })");
  write_report_schema("visualContainer", bundled("visualContainer"), schema);
  SchemaValidator validator(schemas_dir());
  Json visual = core::parse_json(R"({"visual": {"objects": {"general": [{}]}}})");
  auto result = validator.validate_structured(visual, "visual");
  ASSERT_EQ(result.details.size(), 2u);
  EXPECT_EQ(result.details[0].path, "visual.objects.general.0");
  EXPECT_EQ(result.details[0].message, "'properties' is a required property");
  EXPECT_EQ(result.details[0].instance_path, (js_path{std::string("visual"), std::string("objects"),
                                                      std::string("general"), std::size_t{0}}));
  EXPECT_EQ(result.details[0].resolved_schema_type, "visualContainer");
  EXPECT_EQ(result.details[0].schema_status, "implicit");
  EXPECT_EQ(result.details[0].policy_state, "supported");
  EXPECT_EQ(result.details[1].path, "(root)");
  EXPECT_EQ(result.details[1].validator, "required");
  EXPECT_EQ(result.details[1].validator_value, Json::array({"name"}));
}

TEST_F(ValidatorTest, FallbackAdmitsTheDeclaredAddressOnly) {
  Json page{{"$schema", report_schema_url("page", "1.0.0")}, {"name", "p"}, {"displayName", "P"}};
  auto clean = validator_.validate_structured(page, "page");
  ASSERT_EQ(clean.details.size(), 1u);
  EXPECT_FALSE(clean.details[0].is_validation_error);
  EXPECT_TRUE(validator_.validate(page, "page").empty());
  EXPECT_EQ(validator_.validate_detailed(page, "page").size(), 1u);

  page["bogus"] = 1;
  auto messages = validator_.validate(page, "page");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("$schema: Declared schema 'page' version '1.0.0'", 0), 0u);
  EXPECT_EQ(messages[1], "(root): Additional properties are not allowed ('bogus' was unexpected)");
  EXPECT_THROW(validator_.validate(page, "page", {.raise_on_error = true}), SchemaValidationError);
}

TEST_F(ValidatorTest, RuntimeSchemaWidening) {
  Json schema{{"properties", {{"$schema", {{"const", "a"}, {"enum", Json::array({"b", 1})}}}, {"x", {}}}}};
  auto fields = [&](std::optional<std::string> declared_version) {
    return Fields{.fallback_type = "page",
                  .declared_schema_url = "declared",
                  .declared_schema_version = std::move(declared_version),
                  .resolved_schema = schema,
                  .source = "bundled",
                  .status = "degraded",
                  .bundled_schema_version = "2.1.0",
                  .fallback_reason = "declared_schema_unavailable"};
  };
  SchemaDocument widened = validator_._build_runtime_validation_schema(SchemaValidator::_build_resolution_result(fields("1.0.0")));
  EXPECT_EQ((*widened)["properties"]["$schema"], (Json{{"enum", Json::array({"a", "b", "declared"})}}));
  SchemaDocument same = validator_._build_runtime_validation_schema(SchemaValidator::_build_resolution_result(fields("2.1.0")));
  EXPECT_EQ(*same, schema);
}

TEST_F(ValidatorTest, UnresolvableReferenceGivesOneUnresolvedFinding) {
  Json schema = ravok_test::object_schema(
      report_schema_url("page", bundled("page")),
      Json{{"name", {{"type", "integer"}}},
           {"displayName", {{"type", "integer"}}},
           {"filterConfig", {{"$ref", "../../filterConfiguration/9.9.9/schema.json#/definitions/x"}}}});
  write_report_schema("page", bundled("page"), schema);
  SchemaValidator validator(schemas_dir());
  Json page{{"$schema", report_schema_url("page", bundled("page"))},
            {"name", "p"},
            {"displayName", "P"},
            {"filterConfig", Json::object()}};
  auto result = validator.validate_structured(page, "page");
  ASSERT_EQ(result.details.size(), 1u);
  EXPECT_EQ(result.resolution.status, "unresolved");
  EXPECT_FALSE(result.resolution.is_authoritative);
  EXPECT_EQ(result.resolution.fallback_reason, "local_ref_unresolved");
  EXPECT_EQ(result.resolution.policy_state, schemas::SchemaPolicyState::UNRESOLVED);
  EXPECT_EQ(result.details[0].message,
            "Failed to resolve schema references locally for validation. Validated against declared schema.");
  ASSERT_TRUE(result.resolution.fetch_diagnostic);
  EXPECT_EQ(result.resolution.fetch_diagnostic->kind(), schemas::SchemaFetchFailureKind::NOT_FOUND);
  try {
    validator.validate_structured(page, "page", {.raise_on_error = true});
    FAIL() << "answered";
  } catch (const SchemaValidationError& e) {
    EXPECT_EQ(e.schema_type, "page");
    EXPECT_EQ(e.errors, result.messages());
  }
}

TEST_F(ValidatorTest, RegistriesAndValidatorsAreReused) {
  validator_.validate_structured(Json{{"name", "v"}}, "visual");
  EXPECT_TRUE(validator_._registry_cache_contains("offline:__no_seed__"));
  const std::string url = report_schema_url("visualContainer", bundled("visualContainer"));
  validator_.validate_structured(Json{{"$schema", url}, {"name", "a"}}, "visual");
  const std::size_t validators = validator_._validator_cache_size();
  const std::size_t registries = validator_._registry_cache_size();
  validator_.validate_structured(Json{{"$schema", url}, {"name", "b"}}, "visual");
  EXPECT_EQ(validator_._validator_cache_size(), validators);
  EXPECT_EQ(validator_._registry_cache_size(), registries);
  EXPECT_TRUE(validator_._registry_cache_contains("offline:" + url));

  SchemaValidator downloading(schemas_dir(), false, /*allow_download=*/true);
  downloading.validate_structured(Json{{"$schema", url}, {"name", "a"}}, "visual");
  EXPECT_TRUE(downloading._registry_cache_contains(url));
}

TEST_F(ValidatorTest, NoSchemaFoundIsOneFindingThatRaises) {
  Json page{{"$schema", "https://example.com/page.json"}};
  auto messages = validator_.validate(page, "page");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("$schema: ", 0), 0u);
  EXPECT_THROW(validator_.validate(page, "page", {.raise_on_error = true}), SchemaValidationError);
}

TEST_F(ValidatorTest, UnavailableLibraryReportsNothing) {
  _set_jsonschema_available(false);
  Json page{{"bogus", 1}};
  EXPECT_TRUE(validator_.validate_structured(page, "page", {.raise_on_error = true}).details.empty());
  EXPECT_FALSE(validator_.is_available("visual"));
  _set_jsonschema_available(std::nullopt);
  EXPECT_FALSE(validator_.validate(page, "page").empty());
}

// ---- entry points ----

TEST_F(ValidatorTest, SharedValidators) {
  auto first = get_validator();
  EXPECT_EQ(get_validator(), first);
  auto downloading = get_validator(true);
  EXPECT_NE(downloading, first);
  EXPECT_TRUE(downloading->_allow_download());
  EXPECT_FALSE(first->_allow_download());
  EXPECT_EQ(first->_schemas_dir(), schemas_dir());
}

TEST_F(ValidatorTest, ModuleFunctionsPickTheirSchema) {
  EXPECT_TRUE(validate_page(Json{{"name", "p"}, {"displayName", "P"}}).empty());
  EXPECT_EQ(validate_page(Json{{"name", "p"}}), std::vector<std::string>{"(root): 'displayName' is a required property"});
  EXPECT_THROW(validate_bookmark(Json{{"bogus", 1}}, true), SchemaValidationError);
  EXPECT_EQ(validate_pages_metadata(Json{{"pageOrder", Json::array({1})}}),
            std::vector<std::string>{"pageOrder.0: 1 is not of type 'string'"});
  // mobile.json: its own declaration is ignored, so no resolution notice.
  Json mobile{{"$schema", report_schema_url("visualContainerMobileState", "1.0.0")}};
  auto messages = validate_visual_mobile_state(mobile);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("$schema: ", 0), 0u);
  EXPECT_EQ(messages[0].find("Declared schema"), std::string::npos);
}

TEST_F(ValidatorTest, DefinitionPropertiesOfReportsAndModelsAreDifferentSchemas) {
  ravok_test::write_file(schemas_dir() / "semanticModel" / "definitionProperties" / "1.0.0" / "schema.json",
                         core::dumps_json(Json{{"type", "object"}, {"required", {"modelOnly"}}}));
  Json data{{"version", "4.0"}};
  EXPECT_TRUE(validate_definition_properties(data).empty());
  EXPECT_EQ(validate_semantic_model_definition_properties(data),
            std::vector<std::string>{"(root): 'modelOnly' is a required property"});
}

TEST_F(ValidatorTest, PageListUpkeepUsesTheRealValidator) {
  EXPECT_EQ(io::validate_pages_metadata_document(Json{{"pageOrder", Json::array({"p1"})}, {"extra", 1}}),
            std::vector<std::string>{"(root): Additional properties are not allowed ('extra' was unexpected)"});
}

}  // namespace

// ---- every file of a report folder ----

namespace {

// What the file-by-file entry points find for one file of a report folder.
StructuredSchemaValidationResult one_by_one(SchemaValidator& validator, const fs::path& file, const std::string& type) {
  StructuredSchemaValidationResult result = validator.validate_structured(core::read_json_file(file), type);
  // The report-wide run does not repeat the schema document in every result.
  if (result.resolution.resolved_schema) result.resolution.resolved_schema = Json();
  return result;
}

}  // namespace

TEST_F(ValidatorTest, EveryFileOfAReportFolderAsItsOwnEntryPointFindsIt) {
  const fs::path report = tmp_ / "Sales.Report";
  const fs::path definition = report / "definition";
  ravok_test::write_file(report / "definition.pbir", R"({"version": "4.0", "datasetReference": {}})");
  ravok_test::write_file(definition / "report.json",
                         Json{{"$schema", report_schema_url("report", bundled("report"))}, {"layoutOptimization", 1}}.dump());
  ravok_test::write_file(definition / "pages" / "pages.json", R"({"pageOrder": ["p1", 2]})");
  ravok_test::write_file(definition / "pages" / "p1" / "page.json",
                         Json{{"$schema", report_schema_url("page", "9.9.9")}, {"name", "p1"}}.dump());
  const fs::path visual = definition / "pages" / "p1" / "visuals" / "v1";
  ravok_test::write_file(visual / "visual.json",
                         Json{{"$schema", report_schema_url("visualContainer", bundled("visualContainer"))},
                              {"position", 3}}.dump());
  ravok_test::write_file(visual / "mobile.json", Json{{"$schema", "https://example.com/x.json"}, {"position", {}}}.dump());
  ravok_test::write_file(definition / "bookmarks" / "b1.bookmark.json", R"({"name": "b1", "displayName": 4})");
  // Not read as a report file: no schema declared, or not JSON at all.
  ravok_test::write_file(definition / "version.json", R"({"version": "2.0.0"})");
  ravok_test::write_file(report / "notes.txt", "{");
  ravok_test::write_file(report / "StaticResources" / "broken.json", "{\"a\": }");
  ravok_test::write_file(report / "StaticResources" / "theme.json",
                         Json{{"$schema", report_schema_url("pagesMetadata", bundled("pagesMetadata"))},
                              {"activePageName", false}}.dump());

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"StaticResources/broken.json", ""},
      {"StaticResources/theme.json", "pagesMetadata"},
      {"definition.pbir", "definitionProperties"},
      {"definition/bookmarks/b1.bookmark.json", "bookmark"},
      {"definition/pages/p1/page.json", "page"},
      {"definition/pages/p1/visuals/v1/mobile.json", "visualContainerMobileState"},
      {"definition/pages/p1/visuals/v1/visual.json", "visual"},
      {"definition/pages/pages.json", "pagesMetadata"},
      {"definition/report.json", "report"},
  };
  std::vector<ReportFileValidation> serial = validator_.validate_report_files(report, {.threads = 1});
  ASSERT_EQ(serial.size(), expected.size());
  std::size_t findings = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ReportFileValidation& entry = serial[i];
    EXPECT_EQ(entry.relative_path, expected[i].first);
    if (expected[i].second.empty()) {
      EXPECT_FALSE(entry.result);
      EXPECT_EQ(entry.error, (report / entry.relative_path).string() + ": Expecting value: line 1 column 7 (char 6)");
      continue;
    }
    EXPECT_EQ(entry.schema_type, expected[i].second) << entry.relative_path;
    EXPECT_FALSE(entry.error) << *entry.error;
    ASSERT_TRUE(entry.result) << entry.relative_path;
    EXPECT_EQ(*entry.result, one_by_one(validator_, report / entry.relative_path, entry.schema_type))
        << entry.relative_path;
    findings += entry.result->details.size();
  }
  EXPECT_GE(findings, 6u);
  for (std::size_t threads : {2u, 3u, 16u}) {
    EXPECT_EQ(validator_.validate_report_files(report, {.threads = threads}), serial) << threads;
  }
}

// Folders longer than one read of the listing, links to files (read) and links
// to folders (not followed, or their files would come twice).
TEST(ReportFilesValidation, ListingFindsEveryFileOfLongFoldersAndFollowsOnlyLinksToFiles) {
  ravok_test::TempDir tmp;
  const fs::path report = tmp / "Long.Report";
  const fs::path bookmarks = report / "definition" / "bookmarks";
  std::vector<std::string> expected;
  const std::string padding(60, 'x');
  for (int i = 0; i < 1200; ++i) {
    std::string name = padding + std::to_string(i) + ".bookmark.json";
    ravok_test::write_file(bookmarks / name, "{}");
    expected.push_back("definition/bookmarks/" + name);
  }
  ravok_test::write_file(report / "elsewhere" / "real.txt", "{}");
  fs::create_symlink("../../elsewhere/real.txt", bookmarks / "linked.bookmark.json");
  expected.push_back("definition/bookmarks/linked.bookmark.json");
  fs::create_symlink("../../elsewhere/missing.txt", bookmarks / "dangling.bookmark.json");
  fs::create_directory_symlink("bookmarks", report / "definition" / "again");
  std::sort(expected.begin(), expected.end());

  SchemaValidator validator;
  std::vector<ReportFileValidation> results = validator.validate_report_files(report, {.threads = 4});
  std::vector<std::string> found;
  for (const ReportFileValidation& entry : results) {
    found.push_back(entry.relative_path);
    EXPECT_EQ(entry.schema_type, "bookmark") << entry.relative_path;
  }
  EXPECT_EQ(found, expected);
}

TEST(ReportFilesValidation, MissingFolderRaisesTheOsErrorKind) {
  ravok_test::TempDir tmp;
  EXPECT_THROW(SchemaValidator().validate_report_files(tmp / "missing"), core::FileNotFoundError);
}

TEST(ReportFilesValidation, CorpusReportsGiveTheSameFindingsOnAnyNumberOfThreads) {
  std::optional<fs::path> shared = ravok_test::shared_dir();
  if (!shared || !fs::is_directory(*shared / "corpus")) GTEST_SKIP() << "the shared corpus is not on this machine";
  std::vector<fs::path> reports;
  for (const auto& entry : fs::recursive_directory_iterator(*shared / "corpus")) {
    if (entry.is_directory() && entry.path().extension() == ".Report") reports.push_back(entry.path());
  }
  ASSERT_FALSE(reports.empty());
  SchemaValidator validator;
  for (const fs::path& report : reports) {
    auto serial = validator.validate_report_files(report, {.threads = 1});
    EXPECT_EQ(validator.validate_report_files(report, {.threads = 8}), serial) << report;
    for (const ReportFileValidation& entry : serial) {
      if (!entry.result) continue;
      EXPECT_EQ(*entry.result, one_by_one(validator, report / entry.relative_path, entry.schema_type))
          << report / entry.relative_path;
    }
  }
}
