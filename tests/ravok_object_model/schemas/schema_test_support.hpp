#pragma once
// Shared fixture of the schema registry tests: a private per-user world, a
// fake GitHub over small fixture repositories, the fetcher's log captured and
// the remote memo forgotten between tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "support/fake_http.hpp"
#include "support/test_support.hpp"

namespace schema_test {

namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_object_model::schemas::MicrosoftSchemaFetcher;
using ravok_object_model::schemas::SchemaFetchDiagnostic;
using ravok_object_model::schemas::SchemaFetchError;
using ravok_object_model::schemas::SchemaFetchFailureKind;

inline std::string kind_text(SchemaFetchFailureKind kind) {
  return std::string(ravok_object_model::value(kind));
}

/// Runs `body`, expects a SchemaFetchError and returns its diagnostic.
inline SchemaFetchDiagnostic expect_fetch_error(const std::function<void()>& body) {
  try {
    body();
  } catch (const SchemaFetchError& e) {
    EXPECT_EQ(std::string(e.what()), e.diagnostic().message());
    return e.diagnostic();
  }
  ADD_FAILURE() << "no SchemaFetchError";
  return SchemaFetchDiagnostic(SchemaFetchFailureKind::NOT_FOUND, "<none>");
}

class SchemaTest : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg-config").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "xdg-data").string());
    env_.unset("XDG_RUNTIME_DIR");
    env_.unset("RAVOK_CONFIG");
    env_.unset("RAVOK_AUTH_DIR");
    ravok_object_model::schemas::reset_remote_schema_memo();
    previous_sink_ = ravok_object_model::schemas::set_fetcher_log_sink(
        [this](ravok_object_model::schemas::FetcherLogLevel level, const std::string& line) {
          (level == ravok_object_model::schemas::FetcherLogLevel::WARNING ? warnings_ : debug_lines_)
              .push_back(line);
        });
    fake_ = std::make_shared<ravok_test::FakeHttpTransport>();
    fake_->add_repository("microsoft/json-schemas", json_repo());
    fake_->add_repository("microsoft/powerbi-desktop-samples", theme_repo());
    scoped_transport_ = std::make_unique<ravok_test::ScopedDefaultTransport>(fake_);
  }

  void TearDown() override {
    scoped_transport_.reset();
    ravok_object_model::schemas::set_fetcher_log_sink(previous_sink_);
    ravok_object_model::schemas::reset_remote_schema_memo();
  }

  fs::path tmp() const { return tmp_.path(); }
  fs::path cache() const { return tmp_ / "cache"; }
  fs::path bundled() const { return tmp_ / "bundled"; }
  fs::path json_repo() const { return tmp_ / "repo-json-schemas"; }
  fs::path theme_repo() const { return tmp_ / "repo-desktop-samples"; }
  /// The per-user schema cache of this test's world.
  fs::path user_cache() const { return tmp_ / "xdg-cache" / "ravok-tools" / "schemas"; }

  static void write_json(const fs::path& path, const Json& value) {
    ravok_test::write_file(path, ravok_object_model::core::dumps_json(value));
  }

  /// A schema document that names itself.
  static Json schema_doc(const std::string& title) {
    return Json{{"$schema", "http://json-schema.org/draft-07/schema#"}, {"title", title}, {"type", "object"}};
  }

  /// A report schema version in the fake upstream repository.
  void publish(const std::string& repo_path, const std::vector<std::string>& files = {"schema.json"}) {
    for (const std::string& f : files) write_json(json_repo() / repo_path / f, schema_doc(repo_path + "/" + f));
  }
  void publish_theme(const std::string& version) {
    write_json(theme_repo() / "Report Theme JSON Schema" / ("reportThemeSchema-" + version + ".json"),
               schema_doc("theme " + version));
  }

  /// A schema file under a root in the cache layout.
  static void put(const fs::path& root, const std::string& rel, const Json& value = schema_doc("local")) {
    write_json(root / rel, value);
  }

  MicrosoftSchemaFetcher fetcher_with_fallback() { return MicrosoftSchemaFetcher(cache(), bundled()); }
  MicrosoftSchemaFetcher cache_only_fetcher() { return MicrosoftSchemaFetcher(cache()); }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  std::shared_ptr<ravok_test::FakeHttpTransport> fake_;
  std::unique_ptr<ravok_test::ScopedDefaultTransport> scoped_transport_;
  ravok_object_model::schemas::FetcherLogSink previous_sink_;
  std::vector<std::string> warnings_;
  std::vector<std::string> debug_lines_;
};

}  // namespace schema_test
