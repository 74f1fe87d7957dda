// Every semantic model of the shared corpus reads completely, with its counts
// pinned: each table file to a table record, each relationships file to its
// relationships.
#include <gtest/gtest.h>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/model/relationship_graph.hpp"
#include "ravok_object_model/model/tmdl_model.hpp"
#include "ravok_object_model/model/tmdl_relationships.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;

namespace {

struct Counts {
  const char* folder;  // below the corpus folder
  std::size_t tables, columns, typed_columns, measures, expressions, hierarchies, levels;
  std::size_t calculation_groups;  // tables whose file declares one
  std::size_t relationships, inactive, graph_tables;
};

const Counts kModels[] = {
    {"GuttoF__powerbi-sales-example/Sales.SemanticModel", 8, 33, 32, 52, 52, 1, 7, 0, 8, 0, 7},
    {"RuiRomano__fabric-cli-powerbi-cicd-sample/src/SM_SalesSense.SemanticModel", 10, 88, 83, 27, 27, 2, 5, 2,
     5, 1, 5},
    {"RuiRomano__fabric-cli-powerbi-cicd-sample@6fdbddc/src/SM_SalesSense.SemanticModel", 9, 73, 68, 22, 22,
     2, 5, 2, 5, 1, 5},
    {"RuiRomano__workshops-pbinextstep2025/src/Sales.SemanticModel", 11, 97, 85, 29, 29, 2, 6, 2, 5, 1, 5},
    {"microsoft__fabric-samples/docs-samples/data-science/enrich-powerbi-report-with-machine-learning/"
     "Bank Customer Churn Analysis/Bank Customer Churn Analysis/Bank Customer Churn Analysis.SemanticModel",
     1, 14, 14, 4, 4, 0, 0, 0, 0, 0, 0},
    {"rkapp22__PortfolioTracker/Dashboard.SemanticModel", 7, 57, 57, 0, 0, 0, 0, 0, 9, 0, 7},
};

Counts count(const fs::path& dir, const char* folder) {
  Counts c{folder};
  const Json schema = model::parse_tmdl_model(dir);
  c.tables = schema.size();
  for (const auto& [table, fields] : schema.items()) {
    for (const Json& field : fields) {
      const std::string type = field.at("type").get<std::string>();
      if (type == "column") {
        ++c.columns;
        c.typed_columns += field.at("dataType").is_string();
      } else if (type == "measure") {
        ++c.measures;
        c.expressions += field.at("expression").is_string();
      } else {
        ++c.hierarchies;
        c.levels += field.at("levels").size();
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(dir / "definition" / "tables")) {
    const std::string text = ravok_test::read_file(entry.path());
    if (text.find("\tcalculationGroup") != std::string::npos) {
      const Json table = model::parse_tmdl_content(text);
      c.calculation_groups += table.is_object() && schema.contains(table.at("name").get<std::string>());
    }
  }
  model::RelationshipGraph graph;
  for (const Json& record : model::parse_tmdl_relationships(dir)) {
    graph.add_relationship(model::Relationship::from_record(record));
  }
  c.relationships = graph.relationships().size();
  c.inactive = graph.inactive_relationships().size();
  c.graph_tables = graph.tables().size();
  return c;
}

std::string describe(const Counts& c) {
  return "tables " + std::to_string(c.tables) + ", columns " + std::to_string(c.columns) + " (" +
         std::to_string(c.typed_columns) + " typed), measures " + std::to_string(c.measures) + " (" +
         std::to_string(c.expressions) + " with DAX), hierarchies " + std::to_string(c.hierarchies) + " (" +
         std::to_string(c.levels) + " levels), calculation groups " + std::to_string(c.calculation_groups) +
         ", relationships " + std::to_string(c.relationships) + " (" + std::to_string(c.inactive) +
         " inactive, " + std::to_string(c.graph_tables) + " joined tables)";
}

}  // namespace

TEST(TmdlCorpus, EverySemanticModelReadsWithPinnedCounts) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  std::size_t listed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    listed += entry.is_directory() && core::ends_with(entry.path().filename().string(), ".SemanticModel");
  }
  EXPECT_EQ(listed, std::size(kModels)) << "a model of the corpus is not pinned here";
  for (const Counts& expected : kModels) {
    SCOPED_TRACE(expected.folder);
    const fs::path dir = corpus / expected.folder;
    ASSERT_TRUE(fs::is_directory(dir));
    Counts actual;
    ASSERT_NO_THROW(actual = count(dir, expected.folder));
    EXPECT_EQ(describe(actual), describe(expected));
  }
}
