#include "ravok/core/connection_info.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
namespace fs = std::filesystem;

TEST(ConnectionInfoWrappers, PartsOfAConnectionString) {
  EXPECT_EQ(ravok::core::parse_connection_string(
                "Data Source=powerbi://api.powerbi.com/v1.0/myorg/Sales;initial catalog=SalesModel;semanticmodelid=abc123")
                .dump(),
            R"({"workspace_name":"Sales","model_name":"SalesModel","model_id":"abc123"})");
  EXPECT_EQ(ravok::core::parse_connection_string("").dump(),
            R"({"workspace_name":null,"model_name":null,"model_id":null})");
  EXPECT_EQ(ravok::core::parse_connection_string("initial catalog=OnlyModel").dump(),
            R"({"workspace_name":null,"model_name":"OnlyModel","model_id":null})");
}

TEST(ConnectionInfoWrappers, ReportConnection) {
  ravok_test::TempDir tmp;
  fs::create_directories(tmp / "Sales.Report");
  EXPECT_EQ(ravok::core::get_connection_info(tmp / "Sales.Report").dump(),
            R"({"workspace_name":null,"workspace_id":null,"model_name":null,"model_id":null})");
  ravok_test::write_file(tmp / "Sales.Report" / "definition.pbir",
                         R"({"datasetReference": {"byConnection": {"connectionString": )"
                         R"("Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M;semanticmodelid=9"}}})");
  EXPECT_EQ(ravok::core::get_connection_info(tmp / "Sales.Report").dump(),
            R"({"workspace_name":"WS","workspace_id":null,"model_name":"M","model_id":"9"})");
}

}  // namespace
