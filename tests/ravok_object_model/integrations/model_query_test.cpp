#include "ravok_object_model/integrations/model_query.hpp"

#include <gtest/gtest.h>

#include "fake_fabric_transport.hpp"
#include "ravok_object_model/core/files/model_fetch_notice.hpp"
#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"
#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"
#include "support/test_support.hpp"

namespace {

namespace ri = ravok_object_model::integrations;
using ravok_object_model::Json;
using ravok_test::TempDir;
using ravok_test::write_file;

class ModelQueryTest : public ::testing::Test {
protected:
  ModelQueryTest() {
    env_.unset("RAVOK_FABRIC_TRANSPORT");
    ri::set_fabric_transport_factory([this](ri::FabricTransportKind) { return transport_; });
    ri::desktop::set_pipe_system(nullptr);
  }
  ~ModelQueryTest() override { ri::set_fabric_transport_factory(nullptr); }

  void pbir(const Json& document) { write_file(tmp_ / "R.Report/definition.pbir", document.dump()); }
  std::filesystem::path report() const { return tmp_ / "R.Report"; }

  ravok_test::ScopedEnv env_;
  TempDir tmp_;
  std::shared_ptr<ravok_test::FakeFabricTransport> transport_ = std::make_shared<ravok_test::FakeFabricTransport>();
};

const std::string kConnection =
    "Data Source=\"powerbi://api.powerbi.com/v1.0/myorg/Sales WS\";initial catalog=Sales;"
    "semanticmodelid=11111111-2222-3333-4444-555555555555";

TEST_F(ModelQueryTest, ServiceQueryReturnsTheFirstTablesRows) {
  pbir(Json{{"version", "4.0"}, {"datasetReference", {{"byConnection", {{"connectionString", kConnection}}}}}});
  transport_->workspace_ids["Sales WS"] = "ws-id";
  transport_->dax_response = Json::parse(
      R"({"results": [{"tables": [{"rows": [{"a": 1}, {"a": null}]}, {"rows": [{"b": 2}]}]}, {"tables": [{"rows": [{"c": 3}]}]}]})");
  const auto rows = ri::ModelQueryExecutor(report()).execute("EVALUATE T");
  EXPECT_EQ(rows, (std::vector<Json>{Json{{"a", 1}}, Json{{"a", nullptr}}}));
  EXPECT_EQ(transport_->calls.back(), "execute_dax:ws-id|11111111-2222-3333-4444-555555555555|EVALUATE T");
}

TEST_F(ModelQueryTest, ServiceFailureBecomesAQueryError) {
  pbir(Json{{"datasetReference", {{"byConnection", {{"connectionString", "semanticmodelid=m1"}}}}}});
  transport_->fail_workspace = [] { throw ri::FabricError("Workspace '' not found", "check the name"); };
  ravok_test::expect_throw_msg<ri::QueryError>([&] { (void)ri::ModelQueryExecutor(report()).execute("EVALUATE T"); },
                                               "Workspace '' not found");
  EXPECT_EQ(transport_->calls.back(), "resolve_workspace_id:");
}

TEST_F(ModelQueryTest, RoutingByTheDatasetReference) {
  const std::string no_model =
      "No queryable model found: report has no local byPath model, byConnection reference, or PBIX Connections entry.";
  for (const Json& reference : {Json::array(), Json("x"), Json(nullptr), Json{{"byPath", Json::object()}}}) {
    pbir(Json{{"datasetReference", reference}});
    ravok_test::expect_throw_msg<ri::QueryError>([&] { (void)ri::ModelQueryExecutor(report()).execute("E"); },
                                                 no_model);
  }
  EXPECT_TRUE(transport_->calls.empty());
  pbir(Json{{"datasetReference", {{"byPath", {{"path", "../M.SemanticModel"}}}}}});
  ravok_test::expect_throw_msg<ri::QueryError>(
      [&] { (void)ri::ModelQueryExecutor(report()).execute("E"); },
      "Local model is not open in Power BI Desktop. " + std::string(ri::desktop::PREVIEW_FEATURE_HINT));
  EXPECT_TRUE(transport_->calls.empty());
}

TEST(ModelQueryRows, FirstTableOfTheFirstResultOnly) {
  for (const char* text : {"null", "[]", "{}", R"({"results": []})", R"({"results": [{}]})",
                           R"({"results": [{"tables": [{"rows": null}]}]})", R"({"results": 5})"}) {
    EXPECT_TRUE(ri::normalize_rows(Json::parse(text)).empty()) << text;
  }
}

TEST(RemoteFetchNotice, CallsTheNotifierUntilReset) {
  namespace core = ravok_object_model::core;
  std::vector<std::string> seen;
  core::notify_remote_fetch("W", "M");
  core::set_fetch_notifier([&](std::string_view w, std::string_view m) { seen.push_back(std::string(w) + "/" + std::string(m)); });
  core::notify_remote_fetch("W", "M");
  core::notify_remote_fetch("X", "N");
  core::reset_fetch_notifier();
  core::notify_remote_fetch("Y", "O");
  EXPECT_EQ(seen, (std::vector<std::string>{"W/M", "X/N"}));
}

}  // namespace
