#include "ravok_object_model/model/tmdl_model.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

class SemanticModelPath : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root() const { return core::resolve_path(tmp.path()); }
  fs::path report(const std::string& name = "Sales.Report") {
    fs::create_directories(root() / name);
    return root() / name;
  }
  void pbir(const fs::path& report_dir, const std::string& json) {
    write_file(report_dir / "definition.pbir", json);
  }
};

TEST_F(SemanticModelPath, ByPathReferenceDecides) {
  fs::path r = report();
  fs::create_directories(root() / "Sales.SemanticModel");
  fs::create_directories(root() / "Other.SemanticModel");
  pbir(r, R"({"datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
  EXPECT_EQ(model::get_semantic_model_path(r), r / "../Sales.SemanticModel");

  pbir(r, R"({"datasetReference": {"byPath": {"path": "../Missing.SemanticModel"}}})");
  EXPECT_EQ(model::get_semantic_model_path(r), std::nullopt) << "no fallback to a sibling";

  for (const char* doc :
       {R"({"datasetReference": {"byConnection": {"connectionString": "x"}}})",
        R"({"datasetReference": {"byPath": null}})", R"({"datasetReference": {"byPath": {"path": ""}}})",
        R"({"datasetReference": []})", R"({})"}) {
    pbir(r, doc);
    EXPECT_EQ(model::get_semantic_model_path(r), std::nullopt) << doc;
  }
}

TEST_F(SemanticModelPath, ByPathLeavingTheBoundaryFails) {
  fs::path r = report("inner/Sales.Report");
  pbir(r, R"({"datasetReference": {"byPath": {"path": "../../Sales.SemanticModel"}}})");
  expect_throw_msg<core::ValueError>([&] { model::get_semantic_model_path(r); },
                                     "semantic_model_path must stay inside " + (root() / "inner").string() +
                                         ": " + (r / "../../Sales.SemanticModel").string());
}

TEST_F(SemanticModelPath, PbirThatIsNotAnObject) {
  fs::path r = report();
  pbir(r, "[1]");
  expect_throw_msg<core::TypeError>([&] { model::get_semantic_model_path(r); },
                                    "definition.pbir must contain a JSON object");
  pbir(r, "{");
  EXPECT_THROW(model::get_semantic_model_path(r), core::ValueError);
}

TEST_F(SemanticModelPath, SiblingsWithoutPbir) {
  fs::path r = report();
  EXPECT_EQ(model::get_semantic_model_path(r), std::nullopt);

  fs::create_directories(root() / "Zeta.SemanticModel");
  fs::create_directories(root() / "Beta.SemanticModel");
  write_file(root() / "Alpha.SemanticModel", "a file, passed over");
  EXPECT_EQ(model::get_semantic_model_path(r), root() / "Beta.SemanticModel") << "first by name";
  EXPECT_EQ(model::get_semantic_model_path(report("Sales")), root() / "Beta.SemanticModel");

  fs::create_directories(root() / "Sales.SemanticModel");
  EXPECT_EQ(model::get_semantic_model_path(r), root() / "Sales.SemanticModel");
  EXPECT_EQ(model::get_semantic_model_path(r, r), std::nullopt) << "the report folder as boundary";
}

TEST_F(SemanticModelPath, SiblingLinkLeadingOutsideFails) {
  TempDir outside;
  fs::path r = report();
  fs::create_directory_symlink(outside.path(), root() / "Sales.SemanticModel");
  EXPECT_THROW(model::get_semantic_model_path(r), core::ValueError);
}

class TmdlModel : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir() const { return tmp.path() / "M.SemanticModel"; }
  void table(const std::string& file, const std::string& text) {
    write_file(dir() / "definition" / "tables" / file, text);
  }
};

TEST_F(TmdlModel, ReadsTableFilesInNameOrder) {
  EXPECT_EQ(model::parse_tmdl_model(dir()), Json::object());
  table("b.tmdl", "table Beta\n\tcolumn B\n");
  table("a.tmdl", "table Alpha\n\tmeasure M = 1\n\t\tformatString: 0\n");
  table("c.tmdl", "table Beta\n\tcolumn C\n");
  table("notes.txt", "not a table");
  Json schema = model::parse_tmdl_model(dir());
  Json expected = {
      {"Alpha", {{{"type", "measure"}, {"name", "M"}, {"formatString", "0"}, {"expression", "1"}}}},
      {"Beta", {{{"type", "column"}, {"name", "C"}, {"dataType", nullptr}, {"sortByColumn", nullptr}}}}};
  EXPECT_EQ(schema.dump(), expected.dump());
  EXPECT_TRUE(model::validate_field_in_tmdl(dir(), "alpha", "m"));
  EXPECT_TRUE(model::validate_field_in_tmdl(dir(), "BETA", "c"));
  EXPECT_FALSE(model::validate_field_in_tmdl(dir(), "Beta", "B")) << "the later file won";
  EXPECT_FALSE(model::validate_field_in_tmdl(dir(), "Gamma", "C"));
}

TEST_F(TmdlModel, FileWithoutTableDeclarationSaysWhere) {
  table("Broken.tmdl", "\n  column A\n");
  try {
    model::parse_tmdl_model(dir());
    ADD_FAILURE() << "expected TmdlParseError";
  } catch (const model::TmdlParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not parse TMDL table file 'Broken.tmdl'");
    ASSERT_EQ(e.notes().size(), 1u);
    EXPECT_EQ(e.notes()[0], (dir() / "definition" / "tables" / "Broken.tmdl").string() +
                                ": line 2, column 3: expected a 'table' declaration, found 'column A'");
  }
  static_assert(std::is_base_of_v<core::ValueError, model::TmdlParseError>);
}

TEST_F(TmdlModel, ReadFailures) {
  table("Bad.tmdl", "table T\n\tcolumn \xFF\n");
  EXPECT_THROW(model::parse_tmdl_model(dir()), core::UnicodeDecodeError);
  fs::remove(dir() / "definition" / "tables" / "Bad.tmdl");
  table("crlf.tmdl", "table T\r\n\tmeasure M = 1\r\n\t\t+ 2\r\n");
  EXPECT_EQ(model::parse_tmdl_model(dir()).at("T").at(0).at("expression"), "1\n\t\t+ 2");
}

TEST_F(TmdlModel, BoundaryChecks) {
  TempDir outside;
  write_file(outside / "Elsewhere.tmdl", "table Secret\n");
  table("a.tmdl", "table A\n");
  fs::create_symlink(outside / "Elsewhere.tmdl", dir() / "definition" / "tables" / "b.tmdl");
  expect_throw_msg<core::ValueError>([&] { model::parse_tmdl_model(dir()); },
                                     "table_file must stay inside " + core::resolve_path(dir()).string() +
                                         ": " + (dir() / "definition" / "tables" / "b.tmdl").string());
  expect_throw_msg<core::ValueError>([&] { model::parse_tmdl_model(dir(), outside.path()); },
                                     "semantic_model_path must stay inside " +
                                         core::resolve_path(outside.path()).string() + ": " + dir().string());
}

Json part(const std::string& path, const std::string& payload,
          std::optional<std::string> type = std::nullopt) {
  Json p = {{"path", path}, {"payload", payload}};
  if (type) p["payloadType"] = *type;
  return p;
}

TEST(FabDefinition, ReadsTableParts) {
  Json definition = {{"parts",
                      {part("definition/model.tmdl", "model Model"), Json{{"payload", "x"}},
                       part("definition/tables/Sales.tmdl",
                            core::base64_encode("table Sales\n\tcolumn 'Ä'\n"), "InlineBase64"),
                       part("definition/tables/Date.tmdl", "table Date\n\tcolumn Day\n"),
                       part("definition/tables/Odd.tmdl", "table Odd\n", "inlinebase64"),
                       part("definition/relationships.tmdl", "relationship 1")}}};
  Json schema = model::parse_tmdl_from_fab_definition(definition);
  EXPECT_EQ(schema.size(), 3u);
  EXPECT_EQ(schema.at("Sales").at(0).at("name"), "Ä");
  EXPECT_EQ(schema.at("Date").at(0).at("name"), "Day");
  EXPECT_EQ(schema.at("Odd"), Json::array());
  EXPECT_EQ(model::parse_tmdl_from_fab_definition(Json::object()), Json::object());
}

TEST(FabDefinition, Failures) {
  const std::string p = "definition/tables/Sales.tmdl";
  expect_throw_msg<core::TypeError>([] { model::parse_tmdl_from_fab_definition(Json::array()); },
                                    "Semantic-model definition must contain a JSON object");
  expect_throw_msg<core::TypeError>(
      [] {
        model::parse_tmdl_from_fab_definition({{"parts", Json::object()}});
      },
      "Semantic-model definition parts must be a list");
  expect_throw_msg<core::TypeError>(
      [] {
        model::parse_tmdl_from_fab_definition({{"parts", {1}}});
      },
      "Semantic-model definition parts must contain JSON objects");
  expect_throw_msg<core::TypeError>(
      [] {
        model::parse_tmdl_from_fab_definition({{"parts", {{{"path", 3}}}}});
      },
      "Semantic-model definition part path must be text");
  expect_throw_msg<core::TypeError>(
      [&] {
        model::parse_tmdl_from_fab_definition({{"parts", {{{"path", p}, {"payload", nullptr}}}}});
      },
      "TMDL payload for '" + p + "' must be text");
  expect_throw_msg<model::TmdlParseError>(
      [&] {
        model::parse_tmdl_from_fab_definition({{"parts", {part(p, "")}}});
      },
      "TMDL table definition '" + p + "' has no payload");
  expect_throw_msg<model::TmdlParseError>(
      [&] {
        model::parse_tmdl_from_fab_definition({{"parts", {part(p, "column A")}}});
      },
      "Could not parse TMDL table definition '" + p + "'");

  for (const std::string& payload :
       {core::base64_encode("table A") + "\n", std::string("dGFibGU"), core::base64_encode("table \xFF")}) {
    try {
      model::parse_tmdl_from_fab_definition({{"parts", {part(p, payload, "DecodeBase64")}}});
      ADD_FAILURE() << payload;
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid encoded TMDL payload for '" + p + "'");
      EXPECT_EQ(std::string(e.type_name()), "ValueError");
      EXPECT_TRUE(e.cause() != nullptr);
    }
  }
}

TEST(LookupMaps, FromAModelSchema) {
  Json schema = {
      {"Date",
       {{{"type", "column"}, {"name", "Month"}, {"dataType", "string"}, {"sortByColumn", "Month #"}},
        {{"type", "column"}, {"name", "Day"}, {"sortByColumn", nullptr}},
        {{"type", "column"}, {"name", "Empty"}, {"sortByColumn", ""}},
        {{"type", "measure"}, {"name", "Δ Sales"}, {"formatString", "#,##0 ↑;#,##0 ↓"}},
        {{"type", "measure"}, {"name", "Plain"}, {"formatString", ""}},
        {{"type", "measure"}, {"name", "Engine"}}}},
      {"Straße",
       {{{"type", "hierarchy"},
         {"name", "Brand Hierarchy"},
         {"levels",
          {{{"name", "Class"}, {"column", "Brand Class"}}, {{"name", "None"}, {"column", nullptr}}}}},
        {{"type", "hierarchy"}, {"name", "NoLevels"}},
        {{"type", "column"}, {"name", "Month"}, {"sortByColumn", "Later"}}}}};
  EXPECT_EQ(model::get_sort_column_map(schema),
            (model::LookupMap{{"Date.Month", "Date.Month #"}, {"Straße.Month", "Straße.Later"}}));
  EXPECT_EQ(model::get_format_string_map(schema), (model::LookupMap{{"Date.Δ Sales", "#,##0 ↑;#,##0 ↓"}}));
  EXPECT_EQ(model::get_hierarchy_level_column_map(schema),
            (model::LookupMap{{"strasse.brand hierarchy.class", "Brand Class"}}));
}

}  // namespace
