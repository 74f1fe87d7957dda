// Microsoft's published report, model, project and theme schemas: each is a
// valid draft-7 schema whose references resolve offline, and small documents
// written by hand validate against the schema they declare, while broken
// copies fail with the keyword and location one expects.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "offline_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/schemas/json_schema/validator.hpp"
#include "support/test_support.hpp"

namespace js = ravok_object_model::schemas::json_schema;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
namespace fs = std::filesystem;

namespace {

fs::path schemas_dir() { return *ravok_test::shared_dir() / "schemas"; }
fs::path fixtures_dir() { return ravok_test::source_dir() / "tests" / "fixtures" / "json_schema" / "report"; }

std::vector<fs::path> schema_files() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(schemas_dir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string describe(const std::vector<js::ValidationError>& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size() && i < 5; ++i) {
    out += "\n  " + js::dotted_path(errors[i].instance_path) + ": " + errors[i].message.substr(0, 300);
  }
  return out;
}

// The validator for the schema that `document` declares, from the shared copy.
js::Validator validator_for_document(const Json& document) {
  const std::string& address = document.at("$schema").get_ref<const std::string&>();
  auto path = offline_schemas::local_copy(schemas_dir(), address);
  EXPECT_TRUE(path && fs::exists(*path)) << address;
  return js::Validator(offline_schemas::read_json(*path),
                       {.registry = offline_schemas::registry(schemas_dir()), .base_uri = address});
}

TEST(MicrosoftSchemas, EveryFileIsAValidDraft7Schema) {
  RAVOK_REQUIRE_SHARED("schemas");
  js::Validator metaschema(js::draft7_metaschema());
  auto files = schema_files();
  ASSERT_GT(files.size(), 100u);
  for (const auto& file : files) {
    auto errors = metaschema.errors(offline_schemas::read_json(file));
    EXPECT_TRUE(errors.empty()) << file << describe(errors);
  }
}

TEST(MicrosoftSchemas, EveryReferenceResolvesOffline) {
  RAVOK_REQUIRE_SHARED("schemas");
  // One registry for all: documents retrieved for one schema serve the next.
  auto calls = std::make_shared<int>(0);
  auto registry = offline_schemas::registry(schemas_dir(), calls);
  for (const auto& file : schema_files()) {
    SCOPED_TRACE(file.string());
    std::string address = offline_schemas::published_address(schemas_dir(), file);
    js::Validator validator(offline_schemas::read_json(file), {.registry = registry, .base_uri = address});
    EXPECT_NO_THROW(validator.resolve_all());
  }
  // Each referenced document was read once, however many schemas use it.
  auto held = registry->uris();
  EXPECT_GT(held.size(), 10u);
  EXPECT_EQ(static_cast<std::size_t>(*calls),
            held.size() - std::count(held.begin(), held.end(), std::string(js::kDraft7MetaschemaUri)));
}

bool is_json_file(const fs::path& path) {
  std::string ext = path.extension().string();
  return ext == ".json" || ext == ".pbir" || ext == ".pbism" || ext == ".pbip" ||
         path.filename() == ".platform";
}

const js::ValidationError* find_error(const std::vector<js::ValidationError>& errors, const std::string& path,
                                      const std::string& keyword, const std::string& message) {
  for (const auto& error : errors) {
    if (js::dotted_path(error.instance_path) == path && error.keyword == keyword && error.message == message) {
      return &error;
    }
  }
  return nullptr;
}

// Every document under `folder` that declares a schema found in the shared
// folder validates against it, and copies broken in the three common ways
// fail where expected. Answers the number of documents checked.
std::size_t check_documents_under(const fs::path& folder) {
  std::size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !is_json_file(entry.path())) continue;
    Json document;
    try {
      document = offline_schemas::read_json(entry.path());
    } catch (const std::exception&) {
      continue;  // not JSON: nothing to validate
    }
    const Json* declared = core::find(document, "$schema");
    if (!declared || !declared->is_string()) continue;
    auto schema_path = offline_schemas::local_copy(schemas_dir(), declared->get<std::string>());
    if (!schema_path || !fs::is_regular_file(*schema_path)) continue;  // a version not in the snapshot
    SCOPED_TRACE(entry.path().string());
    ++checked;
    auto validator = validator_for_document(document);
    auto errors = validator.errors(document);
    EXPECT_TRUE(errors.empty()) << describe(errors);
    EXPECT_TRUE(validator.is_valid(document));
    const Json& schema = validator.schema();

    // A required member removed.
    if (const Json* required = core::find(schema, "required"); required && required->is_array()) {
      for (const auto& key : *required) {
        if (key == "$schema" || !document.contains(key.get<std::string>())) continue;
        Json broken = document;
        broken.erase(key.get<std::string>());
        auto found = validator.errors(broken);
        EXPECT_TRUE(find_error(found, "(root)", "required", "'" + key.get<std::string>() + "' is a required property"))
            << "removing " << key << describe(found);
        break;
      }
    }
    // A member of the wrong type.
    if (const Json* properties = core::find(schema, "properties"); properties && properties->is_object()) {
      for (auto it = document.begin(); it != document.end(); ++it) {
        const Json* property = core::find(*properties, it.key());
        if (it.key() == "$schema" || !property || core::find(*property, "$ref") ||
            core::get_or_null(*property, "type") != "string") {
          continue;
        }
        Json broken = document;
        broken[it.key()] = 12345;
        auto found = validator.errors(broken);
        EXPECT_TRUE(find_error(found, it.key(), "type", "12345 is not of type 'string'"))
            << "retyping " << it.key() << describe(found);
        break;
      }
    }
    // A member the schema does not declare.
    if (core::get_or_null(schema, "additionalProperties") == false) {
      Json broken = document;
      broken["ravokUnexpected"] = true;
      auto found = validator.errors(broken);
      EXPECT_TRUE(find_error(found, "(root)", "additionalProperties",
                             "Additional properties are not allowed ('ravokUnexpected' was unexpected)"))
          << describe(found);
    }
  }
  return checked;
}

TEST(MicrosoftSchemas, HandWrittenDocumentsValidateAndBrokenCopiesFail) {
  RAVOK_REQUIRE_SHARED("schemas");
  EXPECT_GE(check_documents_under(fixtures_dir()), 15u);
}

TEST(MicrosoftSchemas, CorpusDocumentsValidateAndBrokenCopiesFail) {
  RAVOK_REQUIRE_SHARED("schemas");
  RAVOK_REQUIRE_SHARED("corpus");
  EXPECT_GT(check_documents_under(*ravok_test::shared_dir() / "corpus"), 0u);
}

struct Mutation {
  const char* fixture;
  const char* description;
  std::function<void(Json&)> mutate;
  const char* keyword;
  const char* path;  // dotted instance path
  const char* message;
};

TEST(MicrosoftSchemas, MutatedDocumentsFailWithTheExpectedKeywordAndPath) {
  RAVOK_REQUIRE_SHARED("schemas");
  const Mutation mutations[] = {
      {"visual_card.json", "required key removed", [](Json& d) { d.erase("position"); }, "required",
       "(root)", "'position' is a required property"},
      {"visual_card.json", "nested required key removed",
       [](Json& d) { d["position"].erase("width"); }, "required", "position",
       "'width' is a required property"},
      {"visual_card.json", "wrong type", [](Json& d) { d["position"]["x"] = "40"; }, "type", "position.x",
       "'40' is not of type 'number'"},
      {"visual_card.json", "unknown property", [](Json& d) { d["colour"] = "red"; },
       "additionalProperties", "(root)", "Additional properties are not allowed ('colour' was unexpected)"},
      {"visual_card.json", "unknown property inside a referenced document",
       [](Json& d) { d["visual"]["query"]["queryState"]["Values"]["projections"][0]["extra"] = 1; },
       "additionalProperties", "visual.query.queryState.Values.projections.0",
       "Additional properties are not allowed ('extra' was unexpected)"},
      {"visual_card.json", "name too long", [](Json& d) { d["name"] = std::string(51, 'n'); }, "maxLength",
       "name", nullptr},
      {"visual_bar.json", "wrong type deep in a filter",
       [](Json& d) { d["filterConfig"]["filters"][0]["howCreated"] = 7; }, nullptr,
       "filterConfig.filters.0.howCreated", nullptr},
      {"page.json", "required key removed", [](Json& d) { d.erase("displayName"); }, "required", "(root)",
       "'displayName' is a required property"},
      {"page.json", "$schema of another version",
       [](Json& d) {
         d["$schema"] =
             "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.0.0/schema.json";
       },
       "const", "$schema",
       "'https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json' was "
       "expected"},
      {"page.json", "enumerated option misspelt", [](Json& d) { d["displayOption"] = "FitToPages"; }, nullptr,
       "displayOption", nullptr},
      {"report.json", "unknown property", [](Json& d) { d["themeCollection"]["extra"] = true; },
       "additionalProperties", "themeCollection", "Additional properties are not allowed ('extra' was unexpected)"},
      {"report.json", "required key removed", [](Json& d) { d.erase("themeCollection"); }, "required", "(root)",
       "'themeCollection' is a required property"},
      {"version.json", "pattern", [](Json& d) { d["version"] = "2.0.1"; }, "pattern", "version",
       "'2.0.1' does not match '^[1-9][0-9]*\\\\.(0|[1-9][0-9]*)\\\\.0$'"},
      {"definition.pbir", "wrong type", [](Json& d) { d["version"] = 4; }, "type", "version",
       "4 is not of type 'string'"},
      {"platform.json", "required key removed", [](Json& d) { d["config"].erase("logicalId"); }, "required",
       "config", "'logicalId' is a required property"},
  };
  for (const auto& m : mutations) {
    SCOPED_TRACE(std::string(m.fixture) + ": " + m.description);
    Json document = offline_schemas::read_json(fixtures_dir() / m.fixture);
    auto validator = validator_for_document(document);
    m.mutate(document);
    auto errors = validator.errors(document);
    ASSERT_FALSE(errors.empty());
    EXPECT_FALSE(validator.is_valid(document));
    auto match = std::find_if(errors.begin(), errors.end(), [&](const js::ValidationError& e) {
      return js::dotted_path(e.instance_path) == m.path;
    });
    ASSERT_NE(match, errors.end()) << describe(errors);
    if (m.keyword) {
      EXPECT_EQ(match->keyword, std::optional<std::string>(m.keyword));
    }
    if (m.message) {
      EXPECT_EQ(match->message, m.message);
    }
  }
}

}  // namespace

namespace {

// A valid visual whose filter condition is several hundred Not expressions
// deep: deep instances are findings or passes, never a schema failure.
TEST(MicrosoftSchemas, DeeplyNestedValidDocumentValidates) {
  constexpr int kDepth = 2400;
  RAVOK_REQUIRE_SHARED("schemas");
  Json document = offline_schemas::read_json(fixtures_dir() / "visual_bar.json");
  Json& where = document["filterConfig"]["filters"][0]["filter"]["Where"][0];
  Json condition = where["Condition"];
  for (int i = 0; i < kDepth; ++i) condition = Json{{"Not", Json{{"Expression", std::move(condition)}}}};
  where["Condition"] = condition;
  js::Validator validator = validator_for_document(document);
  EXPECT_TRUE(validator.errors(document).empty());

  // Broken at the bottom: reported as a finding with its full path.
  Json* bottom = &where["Condition"];
  for (int i = 0; i < kDepth; ++i) bottom = &(*bottom)["Not"]["Expression"];
  (*bottom)["In"]["Values"] = "not a list";
  EXPECT_FALSE(validator.errors(document).empty());
}

}  // namespace
