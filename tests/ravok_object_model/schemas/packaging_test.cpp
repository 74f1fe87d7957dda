// The built-in schemas the build copies: every built-in version resolves to a
// file, every "$ref" closure resolves offline, and declared addresses resolve
// with the policy state a save would see.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"
#include "ravok_object_model/schemas/json_schema/registry.hpp"
#include "ravok_object_model/schemas/json_schema/validator.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "schema_test_support.hpp"

namespace {

using namespace schema_test;
using namespace ravok_object_model::schemas;
using K = SchemaFetchFailureKind;

const std::string kFabric = "https://developer.microsoft.com/json-schemas/fabric/item/";

class PackagingTest : public SchemaTest {
protected:
  void SetUp() override {
    SchemaTest::SetUp();
    if (!ravok_test::shared_dir() || !fs::exists(*ravok_test::shared_dir() / "schemas")) {
      GTEST_SKIP() << "shared data folder 'schemas' is not available";
    }
    ASSERT_TRUE(fs::is_directory(BUNDLED_SCHEMAS_DIR)) << BUNDLED_SCHEMAS_DIR;
  }
  /// An empty cache in front of the built-in folder.
  MicrosoftSchemaFetcher builtin_fetcher() { return MicrosoftSchemaFetcher(cache(), BUNDLED_SCHEMAS_DIR); }
};

TEST_F(PackagingTest, EveryBuiltInVersionResolvesToAFile) {
  MicrosoftSchemaFetcher fetcher = builtin_fetcher();
  struct Table {
    const char* category;
    const TextTable* table;
  };
  for (const Table& t : {Table{"report", &REPORT_BUNDLED_SCHEMA_VERSIONS},
                         Table{"semanticModel", &SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS}}) {
    for (const auto& [type, version] : *t.table) {
      SCOPED_TRACE(std::string(t.category) + "/" + type + "/" + version);
      auto [doc, source] = fetcher.load_local_schema(t.category, normalize_schema_type(type), version);
      EXPECT_EQ(source, "bundled");
      EXPECT_TRUE(doc.is_object());
    }
  }
  for (const auto& [type, version] : THEME_BUNDLED_SCHEMA_VERSIONS) {
    fs::path path = fetcher.resolve_local_schema("theme", type, version, "reportThemeSchema-" + version + ".json");
    EXPECT_EQ(path, BUNDLED_SCHEMAS_DIR / "theme" / ("reportThemeSchema-" + version + ".json"));
  }
}

TEST_F(PackagingTest, BuiltInSummaryNamesCompleteVersions) {
  MicrosoftSchemaFetcher fetcher = builtin_fetcher();
  Json local = fetcher.get_local_versions();
  for (const auto& [type, version] : REPORT_BUNDLED_SCHEMA_VERSIONS) {
    std::string normalized = normalize_schema_type(type);
    EXPECT_EQ(local["report"].value(normalized, ""), version) << normalized;
  }
  for (const auto& [type, version] : SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS) {
    EXPECT_EQ(local["semanticModel"].value(type, ""), version) << type;
  }
  EXPECT_EQ(local["theme"]["reportThemeSchema"], "2.152");
  EXPECT_TRUE(fetcher.get_errors().empty());
}

// RFC 3986 reference resolution, enough for the relative references the
// published schemas use.
std::string resolve_reference(const std::string& base, const std::string& ref) {
  std::string base_doc = base.substr(0, base.find('#'));
  if (ref.starts_with("#")) return base_doc + ref;
  if (ref.find("://") != std::string::npos) return ref;
  std::size_t authority_end = base_doc.find('/', base_doc.find("://") + 3);
  std::string origin = base_doc.substr(0, authority_end);
  std::string path = ref.starts_with("/") ? ref : base_doc.substr(authority_end, base_doc.rfind('/') - authority_end + 1) + ref;
  std::string fragment;
  if (std::size_t hash = path.find('#'); hash != std::string::npos) {
    fragment = path.substr(hash);
    path.erase(hash);
  }
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
    } else if (segment != ".") {
      out.push_back(segment);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& s : out) joined += "/" + s;
  return origin + joined + fragment;
}

void collect_references(const Json& node, const std::string& base, std::vector<std::string>& out) {
  if (node.is_object()) {
    std::string here = base;
    if (auto id = node.find("$id"); id != node.end() && id->is_string()) here = resolve_reference(base, *id);
    if (auto ref = node.find("$ref"); ref != node.end() && ref->is_string()) {
      out.push_back(resolve_reference(here, *ref));
    }
    for (const auto& [key, child] : node.items()) {
      if (key != "enum" && key != "const" && key != "examples" && key != "default") collect_references(child, here, out);
    }
  } else if (node.is_array()) {
    for (const Json& child : node) collect_references(child, base, out);
  }
}

std::string address_of_builtin_file(const fs::path& rel) {
  std::vector<std::string> parts;
  for (const auto& p : rel) parts.push_back(p.string());
  if (parts[0] == "theme") return build_schema_url("reportThemeSchema", parts[1].substr(18, parts[1].size() - 23));
  if (parts[0] == "semanticModel") return kFabric + "semanticModel/" + parts[1] + "/" + parts[2] + "/" + parts[3];
  bool direct = parts[1] == "definitionProperties" || parts[1] == "localSettings";
  return kFabric + "report/" + (direct ? "" : "definition/") + parts[1] + "/" + parts[2] + "/" + parts[3];
}

TEST_F(PackagingTest, EveryReferenceClosureResolvesOffline) {
  namespace js = ravok_object_model::schemas::json_schema;
  MicrosoftSchemaFetcher fetcher = builtin_fetcher();
  std::shared_ptr<js::Registry> registry = fetcher.build_registry();

  std::size_t files = 0, references = 0;
  for (const auto& entry : fs::recursive_directory_iterator(BUNDLED_SCHEMAS_DIR)) {
    if (!entry.is_regular_file() || entry.path().filename() == "schema_summary.json") continue;
    const fs::path rel = entry.path().lexically_relative(BUNDLED_SCHEMAS_DIR);
    // The folder also holds the program's own files beside the schema
    // categories (the generated flattened schemas).
    if (const std::string category = rel.begin()->string();
        category != "report" && category != "semanticModel" && category != "theme") {
      continue;
    }
    std::string start = address_of_builtin_file(rel);
    SCOPED_TRACE(start);
    ++files;
    // Our own walk: every reference reaches a document, and its fragment a
    // value in it.
    std::deque<std::string> queue{start};
    std::set<std::string> seen{start};
    while (!queue.empty()) {
      std::string address = queue.front();
      queue.pop_front();
      std::string document_address = address.substr(0, address.find('#'));
      std::shared_ptr<const Json> doc;
      try {
        doc = registry->get_or_retrieve(document_address);
      } catch (const js::RefResolutionError& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      if (std::size_t hash = address.find('#'); hash != std::string::npos && hash + 1 < address.size()) {
        EXPECT_TRUE(doc->contains(Json::json_pointer(address.substr(hash + 1)))) << address;
      }
      std::vector<std::string> refs;
      collect_references(*doc, document_address, refs);
      for (const std::string& ref : refs) {
        ++references;
        if (seen.insert(ref).second) queue.push_back(ref);
      }
    }
    // The validator's own walk over the same registry.
    js::Validator validator(registry->get_or_retrieve(start), {.registry = registry, .base_uri = start});
    EXPECT_NO_THROW(validator.resolve_all());
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(references, 1000u);
  EXPECT_TRUE(fake_->urls().empty());
  EXPECT_EQ(fake_->sessions_opened(), 0);
}

// The road of one save with validation, downloads off: exact version, else the
// built-in version of the type with the status "degraded".
SchemaResolutionResult resolve_declared(MicrosoftSchemaFetcher& fetcher, const std::string& url,
                                        const std::string& fallback_type) {
  SchemaResolutionResult r;
  r.fallback_type = fallback_type;
  r.declared_schema_url = url;
  r.source = "none";
  r.status = "unavailable";
  std::optional<SchemaIdentity> id;
  try {
    id = fetcher.parse_schema_uri(url);
  } catch (const SchemaFetchError& e) {
    r.fetch_diagnostic = e.diagnostic();
  }
  if (id) {
    r.declared_schema_type = id->schema_type;
    r.declared_schema_version = id->version;
    r.schema_family = get_schema_family(id->schema_type, std::string_view(id->category));
    r.bundled_schema_version = get_bundled_version(id->schema_type, std::string_view(id->category));
    r.latest_known_schema_version = get_known_latest_version(id->schema_type, std::string_view(id->category));
    try {
      auto [doc, source] = fetcher.load_local_schema(id->category, id->schema_type, id->version, id->filename);
      r.resolved_schema = doc;
      r.resolved_schema_type = id->schema_type;
      r.resolved_schema_version = id->version;
      r.source = source;
      r.status = "exact";
      r.is_authoritative = r.is_exact_match = true;
    } catch (const SchemaFetchError& e) {
      if (e.diagnostic().kind() != K::NOT_FOUND) throw;
      r.fetch_diagnostic = e.diagnostic();
      if (r.bundled_schema_version) {
        std::string file = id->category == "theme" ? "reportThemeSchema-" + *r.bundled_schema_version + ".json"
                                                   : id->filename;
        auto [doc, source] =
            fetcher.load_local_schema(id->category, id->schema_type, *r.bundled_schema_version, file);
        r.resolved_schema = doc;
        r.resolved_schema_type = id->schema_type;
        r.resolved_schema_version = r.bundled_schema_version;
        r.source = source;
        r.status = "degraded";
      }
    }
  }
  r.source_label = get_schema_source_label(r.source, r.is_exact_match, r.is_authoritative);
  r.policy_state = get_schema_policy_state(r.status, r.is_authoritative, r.resolved_schema.has_value());
  r.save_eligibility = get_schema_save_eligibility(*r.policy_state, r.is_authoritative);
  auto [support, message] = get_processed_support_status(r.schema_family, r.fallback_type, r.resolved_schema_type,
                                                         r.resolved_schema_version, r.bundled_schema_version,
                                                         *r.source_label);
  r.processed_support = support;
  r.processed_support_message = message;
  r.recommended_action = get_schema_recommended_action(*r.policy_state, *r.source_label, r.schema_family, support);
  return r;
}

TEST_F(PackagingTest, DeclaredAddressesResolveWithTheirPolicyState) {
  put(cache(), "report/page/2.0.0/schema.json", schema_doc("cached page"));
  struct Case {
    std::string url;
    std::string fallback_type;
    std::string source;
    std::string status;
    std::optional<std::string> resolved_version;
    std::string label;
    std::string state;
    std::string eligibility;
    std::string support;
  };
  const std::string theme = "https://raw.githubusercontent.com/microsoft/powerbi-desktop-samples/main/"
                            "Report%20Theme%20JSON%20Schema/reportThemeSchema-";
  const Case cases[] = {
      {kFabric + "report/definition/visualContainer/2.9.0/schema.json", "visual", "bundled", "exact", "2.9.0",
       "exact_bundled", "supported", "authoritative", "supported"},
      {kFabric + "report/definition/visualContainer/2.11.0/schema.json", "visual", "bundled", "degraded", "2.9.0",
       "fallback_bundled", "degraded", "non_authoritative", "supported"},
      {kFabric + "report/definition/visualContainer/2.5.0/schema.json", "visual", "bundled", "exact", "2.5.0",
       "exact_bundled", "supported", "authoritative", "unsupported"},
      {kFabric + "semanticModel/localSettings/1.2.0/schema.json", "localSettings", "bundled", "degraded", "1.1.0",
       "fallback_bundled", "degraded", "non_authoritative", "not_applicable"},
      {kFabric + "report/definition/report/3.1.0/schema.json", "report", "bundled", "exact", "3.1.0",
       "exact_bundled", "supported", "authoritative", "not_applicable"},
      {kFabric + "report/definitionProperties/2.0.0/schema.json", "definition", "bundled", "exact", "2.0.0",
       "exact_bundled", "supported", "authoritative", "not_applicable"},
      {"https://raw.githubusercontent.com/microsoft/json-schemas/main/fabric/item/report/definition/page/2.1.0/"
       "schema.json",
       "page", "bundled", "exact", "2.1.0", "exact_bundled", "supported", "authoritative", "not_applicable"},
      {kFabric + "report/definition/page/2.0.0/schema.json", "page", "cached", "exact", "2.0.0", "exact_cached",
       "supported", "authoritative", "not_applicable"},
      {kFabric + "report/definition/filterConfiguration/1.3.0/schema-embedded.json", "filter", "bundled", "exact",
       "1.3.0", "exact_bundled", "supported", "authoritative", "not_applicable"},
      {theme + "2.152.json", "theme", "bundled", "exact", "2.152", "exact_bundled", "supported", "authoritative",
       "supported"},
      {theme + "2.155.json", "theme", "bundled", "degraded", "2.152", "fallback_bundled", "degraded",
       "non_authoritative", "supported"},
      {kFabric + "report/definition/newType/1.0.0/schema.json", "visual", "none", "unavailable", std::nullopt, "none",
       "unsupported", "unavailable", "supported"},
      {"http://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json", "page",
       "none", "unavailable", std::nullopt, "none", "unsupported", "unavailable", "not_applicable"},
  };
  MicrosoftSchemaFetcher fetcher = builtin_fetcher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SchemaResolutionResult r = resolve_declared(fetcher, c.url, c.fallback_type);
    Json dict = r.to_dict();
    EXPECT_EQ(dict["schema_source"], c.source);
    EXPECT_EQ(dict["schema_status"], c.status);
    EXPECT_EQ(r.resolved_schema_version, c.resolved_version);
    EXPECT_EQ(dict["source_label"], c.label);
    EXPECT_EQ(dict["policy_state"], c.state);
    EXPECT_EQ(dict["save_eligibility"], c.eligibility);
    EXPECT_EQ(dict["processed_support"], c.support);
    if (c.status == "degraded" && c.support != "unsupported") {
      EXPECT_EQ(dict["recommended_action"],
                "Fetch the exact raw schema or enable downloads to restore authoritative validation.");
      EXPECT_EQ(dict["fetch_diagnostic"]["kind"], "not_found");
    }
  }
  EXPECT_TRUE(fake_->urls().empty());
}

}  // namespace
