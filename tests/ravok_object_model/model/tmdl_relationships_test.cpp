#include "ravok_object_model/model/tmdl_relationships.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

Json record(const std::string& id, const std::string& from_table, const std::string& from_column,
            const std::string& to_table, const std::string& to_column, bool active = true,
            const std::string& cardinality = "one") {
  return Json{{"id", id},
              {"from_table", from_table},
              {"from_column", from_column},
              {"to_table", to_table},
              {"to_column", to_column},
              {"is_active", active},
              {"to_cardinality", cardinality}};
}

const char* const kThree =
    "relationship 0e6e4252-95c4-4e0e-a4c8-874e5463ec4c\n"
    "\tfromColumn: Invoices.'Billing Date'\n"
    "\ttoColumn: Date.Date\n"
    "\n"
    "relationship 34c786fb-4d8e-41d3-a86c-fd83e71d8cc1\n"
    "\tisActive: false\n"
    "\tfromColumn: Orders.'Request Goods Receipt Date'\n"
    "\ttoColumn: Date.Date\n"
    "\n"
    "relationship 599b10ac-8bcb-4550-b452-56d8954b2a35\n"
    "\ttoCardinality: many\n"
    "\tfromColumn: Forecast.'Product Type'\n"
    "\ttoColumn: Products.Type\n";

Json three() {
  return Json{record("0e6e4252-95c4-4e0e-a4c8-874e5463ec4c", "Invoices", "Billing Date", "Date", "Date"),
              record("34c786fb-4d8e-41d3-a86c-fd83e71d8cc1", "Orders", "Request Goods Receipt Date", "Date",
                     "Date", false),
              record("599b10ac-8bcb-4550-b452-56d8954b2a35", "Forecast", "Product Type", "Products", "Type",
                     true, "many")};
}

std::string block(const std::string& id, const std::string& lines) {
  return "relationship " + id + "\n" + lines;
}

}  // namespace

TEST(TmdlRelationships, ReadsTheThreeExample) {
  Json records = model::parse_relationships(kThree);
  EXPECT_EQ(records, three());
  EXPECT_EQ(records.at(0).dump(), three().at(0).dump()) << "key order";
  std::string crlf;
  for (char c : std::string(kThree)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(model::parse_relationships(crlf), three());
}

TEST(TmdlRelationships, ActiveFlagAndCardinality) {
  struct Case {
    const char* line;
    bool active;
    const char* cardinality;
  };
  const Case cases[] = {
      {"isActive: False", false, "one"},     {"isActive: FALSE", false, "one"},
      {"isActive: true", true, "one"},       {"isActive: 0", true, "one"},
      {"isActive: no", true, "one"},         {"toCardinality: Many", true, "many"},
      {"toCardinality: none", true, "none"}, {"", true, "one"},
  };
  for (const Case& c : cases) {
    Json records = model::parse_relationships(
        block("ab-12", "\tfromColumn: A.x\n\ttoColumn: B.y\n\t" + std::string(c.line) + "\n"));
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records.at(0), record("ab-12", "A", "x", "B", "y", c.active, c.cardinality)) << c.line;
  }
}

TEST(TmdlRelationships, ColumnReferences) {
  struct Case {
    const char* from;
    Json expected;  // [table, column] or null for a skipped relationship
  };
  const Case cases[] = {
      {"Invoices.'Billing Date'", {"Invoices", "Billing Date"}},
      {"'Sales Data'.Amount", {"Sales Data", "Amount"}},
      {"' Spaced '.' Col '", {"Spaced", "Col"}},
      {"Sales.Amount trailing words", {"Sales", "Amount"}},
      {"Sales.'It''s'", {"Sales", "It"}},
      {"'It''s'.Amount", nullptr},
      {"NoDot", nullptr},
  };
  for (const Case& c : cases) {
    Json records = model::parse_relationships(
        block("1", "\tfromColumn: " + std::string(c.from) + "\n\ttoColumn: B.y\n"));
    if (c.expected.is_null()) {
      EXPECT_EQ(records, Json::array()) << c.from;
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << c.from;
    EXPECT_EQ(records.at(0).at("from_table"), c.expected.at(0)) << c.from;
    EXPECT_EQ(records.at(0).at("from_column"), c.expected.at(1)) << c.from;
  }
}

TEST(TmdlRelationships, BlocksAndHeaders) {
  // A block without toColumn is skipped; its neighbours are not affected.
  std::string text =
      block("a1", "\tfromColumn: A.x\n\ttoColumn: B.y\n") + block("a2", "\tfromColumn: A.x\n") +
      block("a3", "\tfromColumn: C.x\n\ttoColumn: D.y\n") + block("a3", "fromColumn: C.x\ntoColumn: D.y\n");
  Json records = model::parse_relationships(text);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at(0).at("id"), "a1");
  EXPECT_EQ(records.at(1).at("id"), "a3");
  EXPECT_EQ(records.at(2).at("id"), "a3") << "repeats are kept";

  // A quoted name, or one with other characters, makes no header: its lines
  // join the block before, which keeps its own references but takes the flags.
  std::string merged =
      block("ff", "\tfromColumn: A.x\n\ttoColumn: B.y\n") +
      "relationship 'Named'\n\tisActive: false\n\ttoCardinality: many\n\tfromColumn: Q.q\n\ttoColumn: R.r\n" +
      "relationship abc.def\n";
  EXPECT_EQ(model::parse_relationships(merged),
            Json::array({record("ff", "A", "x", "B", "y", false, "many")}));
  EXPECT_EQ(
      model::parse_relationships("\tisActive: false\nrelationship 1\n\tfromColumn: A.x\n\ttoColumn: B.y\n"),
      Json::array({record("1", "A", "x", "B", "y")}));
  EXPECT_EQ(model::parse_relationships(""), Json::array());
  // Desktop's own ids for relationships it detected.
  EXPECT_EQ(
      model::parse_relationships(block("AutoDetected_2443a116-2f65", "\tfromColumn: A.x\n\ttoColumn: B.y\n") +
                                 block("9e49ac63", "\tfromColumn: C.x\n\ttoColumn: D.y\n")),
      (Json{record("AutoDetected_2443a116-2f65", "A", "x", "B", "y"),
            record("9e49ac63", "C", "x", "D", "y")}));
  EXPECT_EQ(model::parse_relationships("model Model\n\tculture: en-US\n"), Json::array());
  EXPECT_EQ(model::parse_relationships("Relationship 1\n\tfromColumn: A.x\n\ttoColumn: B.y\n"),
            Json::array());
}

class TmdlRelationshipsFile : public ::testing::Test {
 protected:
  TempDir tmp;
  core::ScopedWarningCapture warnings;
  fs::path dir() const { return tmp.path() / "M.SemanticModel"; }
  fs::path file() const { return dir() / "definition" / "relationships.tmdl"; }
};

TEST_F(TmdlRelationshipsFile, ReadsTheFile) {
  fs::create_directories(dir());
  EXPECT_EQ(model::parse_tmdl_relationships(dir()), Json::array());
  write_file(file(), kThree);
  EXPECT_EQ(model::parse_tmdl_relationships(dir()), three());
  EXPECT_TRUE(warnings.messages().empty());
}

TEST_F(TmdlRelationshipsFile, UnreadableFilesGiveAnEmptyListAndAWarning) {
  write_file(file(), "relationship 1\n\tfromColumn: A.\xFF\n\ttoColumn: B.y\n");
  EXPECT_EQ(model::parse_tmdl_relationships(dir()), Json::array());
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_EQ(model::parse_tmdl_relationships(dir()), Json::array());
  auto messages = warnings.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Failed to decode relationships.tmdl: 'utf-8' codec can't decode byte 0xff", 0),
            0u)
      << messages[0];
  EXPECT_EQ(messages[1].rfind("Failed to read relationships.tmdl: [Errno 21]", 0), 0u) << messages[1];
  EXPECT_EQ(warnings.records()[0].category, &model::TmdlParserWarning);
}

TEST_F(TmdlRelationshipsFile, BoundaryChecks) {
  TempDir other;
  fs::create_directories(dir() / "definition");
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { model::parse_tmdl_relationships(dir(), other.path()); },
      "semantic_model_path must stay inside " + core::resolve_path(other.path()).string() + ": " +
          dir().string());
  write_file(other / "relationships.tmdl", kThree);
  fs::create_symlink(other / "relationships.tmdl", file());
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { model::parse_tmdl_relationships(dir()); },
      "relationships_path must stay inside " + core::resolve_path(dir()).string() + ": " + file().string());
}
