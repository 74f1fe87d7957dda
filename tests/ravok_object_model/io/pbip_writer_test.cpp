#include "ravok_object_model/io/pbip_writer.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::io::PbipWriter;
using ravok_test::read_file;
using ravok_test::TempDir;
namespace fs = std::filesystem;

const std::string kSchema =
    "https://developer.microsoft.com/json-schemas/fabric/pbip/pbipProperties/1.0.0/schema.json";

TEST(PbipWriter, ContentNamesTheModelOnlyWhenGiven) {
  const Json alone = PbipWriter::create_content("Sales.Report");
  EXPECT_EQ(alone.dump(), R"({"$schema":")" + kSchema +
                              R"(","version":"1.0","artifacts":[{"report":{"path":"Sales.Report"}}],)"
                              R"("settings":{"enableAutoRecovery":true}})");
  EXPECT_EQ(PbipWriter::create_content("Sales.Report", std::string()), alone);
  EXPECT_EQ(PbipWriter::create_content("Sales.Report", std::string("Sales.SemanticModel"))["artifacts"],
            Json::parse(R"([{"report": {"path": "Sales.Report"}}, {"dataset": {"path": "Sales.SemanticModel"}}])"));
}

TEST(PbipWriter, FileIsIndentedWithEscapesAndReplacedWhole) {
  TempDir tmp;
  ravok_test::write_file(tmp / "Caf\xC3\xA9.pbip", "an older, much longer project file than the new one will be");
  const fs::path written = PbipWriter::from_report_name(tmp.path(), "Caf\xC3\xA9", std::string("Caf\xC3\xA9"));
  EXPECT_EQ(written, tmp / "Caf\xC3\xA9.pbip");
  EXPECT_EQ(read_file(written), "{\n"
                                "  \"$schema\": \"" + kSchema + "\",\n"
                                "  \"version\": \"1.0\",\n"
                                "  \"artifacts\": [\n"
                                "    {\n"
                                "      \"report\": {\n"
                                "        \"path\": \"Caf\\u00e9.Report\"\n"
                                "      }\n"
                                "    },\n"
                                "    {\n"
                                "      \"dataset\": {\n"
                                "        \"path\": \"Caf\\u00e9.SemanticModel\"\n"
                                "      }\n"
                                "    }\n"
                                "  ],\n"
                                "  \"settings\": {\n"
                                "    \"enableAutoRecovery\": true\n"
                                "  }\n"
                                "}");
}

TEST(PbipWriter, EmptyModelNameWritesTheReportAlone) {
  TempDir tmp;
  const fs::path written = PbipWriter::from_report_name(tmp.path(), "Sales", std::string());
  EXPECT_EQ(Json::parse(read_file(written))["artifacts"], Json::parse(R"([{"report": {"path": "Sales.Report"}}])"));
}

}  // namespace
