// The field resolver over models handed in through its loader seams: model
// access, extension measures, validation with suggestions, reference
// parsing and resolution.
#include "ravok_object_model/model/field_resolver.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::FieldInfo;
using ravok_object_model::FieldValidationError;
using ravok_object_model::Json;
using ravok_object_model::ModelLoadStatus;
using ravok_object_model::SemanticModel;

namespace {

FieldInfo extension(const std::string& table, const std::string& name) {
  return FieldInfo{.name = name, .table = table, .field_type = "Measure", .format_string = "0.0",
                   .expression = "1", .is_extension = true};
}

/// Counts the loads each resolver makes.
struct Loads {
  int model = 0;
  int extensions = 0;
};

struct ModelSpec {
  std::optional<Json> schema;  // loaded with this definition when set
  std::vector<FieldInfo> extensions;
  std::optional<std::string> no_model;
  std::optional<std::string> failed;
};

std::shared_ptr<SemanticModel> build(const ModelSpec& spec) {
  auto m = std::make_shared<SemanticModel>("Model");
  if (spec.schema) {
    m->_populate_from_schema(*spec.schema);
    m->_set_loaded();
  } else if (spec.no_model) {
    m->_set_no_model(*spec.no_model);
  } else if (spec.failed) {
    m->_set_load_failed(*spec.failed, std::make_exception_ptr(core::OSError("disk gone")));
  }
  for (const FieldInfo& info : spec.extensions) m->_extension_fields_for_resolution().put(info.qualified_name(), info);
  return m;
}

model::FieldResolver resolver(const ModelSpec& spec, Loads& loads, model::FieldResolverOptions options = {}) {
  options.model_loader = [spec, &loads](const fs::path&, const ravok_object_model::ModelLoadOptions&) {
    ++loads.model;
    return build(spec);
  };
  options.extension_loader = [spec, &loads](const fs::path&) {
    ++loads.extensions;
    auto m = std::make_shared<SemanticModel>();
    for (const FieldInfo& info : spec.extensions) m->_extension_fields_for_resolution().put(info.qualified_name(), info);
    return m;
  };
  return model::FieldResolver("reports/Sales.Report", std::move(options));
}

const Json kSchema = {
    {"Sales",
     {{{"type", "column"}, {"name", "Amount"}, {"dataType", "double"}, {"sortByColumn", nullptr}},
      {{"type", "measure"}, {"name", "Revenue"}, {"formatString", "#,0"}, {"expression", "SUM(Sales[Amount])"}},
      {{"type", "column"}, {"name", "Region"}, {"dataType", "string"}},
      {{"type", "column"}, {"name", "Regional Manager"}, {"dataType", "string"}},
      {{"type", "column"}, {"name", "Subregion"}, {"dataType", "string"}},
      {{"type", "column"}, {"name", "Reg"}, {"dataType", "string"}}}},
    {"Product", {{{"type", "column"}, {"name", "Name"}}}},
    {"Products Archive", Json::array()},
    {"0. Measures", {{{"type", "measure"}, {"name", "Total Loans"}}}},
    {"Date",
     {{{"type", "hierarchy"}, {"name", "Calendar"}, {"levels", {{{"name", "Year"}, {"column", "Y"}}, {{"column", "Q"}}}}}}},
    {"A", {{{"type", "column"}, {"name", "B.C"}}}},
    {"A.B", {{{"type", "column"}, {"name", "C"}}, {{"type", "column"}, {"name", "D"}}}},
};

}  // namespace

TEST(FieldResolverConstruction, PathsAndNothingLoaded) {
  Loads loads;
  ravok_test::TempDir tmp;
  auto r = resolver({}, loads, {.allowed_root = tmp.path() / "missing" / ".." / "root"});
  EXPECT_EQ(r.report_dir, fs::path("reports/Sales.Report"));
  EXPECT_EQ(r.allowed_root, fs::weakly_canonical(tmp.path()) / "root");
  EXPECT_EQ(loads.model + loads.extensions, 0);
  const model::FieldResolver defaulted("reports/Sales.Report/");
  EXPECT_EQ(defaulted.allowed_root, fs::weakly_canonical(fs::current_path() / "reports"));
}

TEST(FieldResolverExtensions, LookupsKeepStoredCasingAndLoadOnce) {
  Loads loads;
  auto r = resolver({.extensions = {extension("Sales", "Margin"), extension("Sales", "margin")}}, loads);
  EXPECT_EQ(r._extension_lookup("Sales", "margin")->at("name"), "margin");
  EXPECT_EQ(r._extension_lookup("SALES", "MARGIN")->at("name"), "Margin");
  EXPECT_EQ(*r._extension_lookup("sales", "Margin"),
            (Json{{"entity", "Sales"}, {"name", "Margin"}, {"dataType", nullptr}, {"formatString", "0.0"},
                  {"expression", "1"}, {"dataCategory", nullptr}}));
  EXPECT_FALSE(r.is_extension_measure("Sales", "Other"));
  EXPECT_EQ(r.get_extension_measures(), (std::vector<std::string>{"Sales.Margin", "Sales.margin"}));
  EXPECT_EQ(loads.extensions, 1);
  EXPECT_EQ(loads.model, 0);
}

TEST(FieldResolverValidation, ModelStatesAndSwitches) {
  const FieldInfo ext = extension("Sales", "Margin");
  {
    Loads loads;
    auto r = resolver({.extensions = {ext}, .no_model = "no model"}, loads);
    EXPECT_EQ(r.validate_field("sales", "margin"), (model::FieldValidation{true, "Measure"}));
    EXPECT_EQ(loads.model, 0);
    try {
      r.validate_field("Sales", "Amount");
      ADD_FAILURE() << "expected ModelLoadError";
    } catch (const model::ModelLoadError& e) {
      EXPECT_STREQ(e.what(), "Cannot validate field 'Sales.Amount': the report has no connected semantic model");
      EXPECT_EQ(e.details, "no model");
      EXPECT_FALSE(e.load_cause());
    }
  }
  {
    Loads loads;
    auto r = resolver({.failed = "broken"}, loads);
    try {
      r.validate_field("Sales", "Amount");
      ADD_FAILURE() << "expected ModelLoadError";
    } catch (const model::ModelLoadError& e) {
      EXPECT_STREQ(e.what(), "Cannot validate field 'Sales.Amount': model schema could not be loaded");
      EXPECT_EQ(e.details, "broken");
      ASSERT_TRUE(e.load_cause());
      EXPECT_EQ(core::exception_text(e.load_cause()), "disk gone");
    }
    EXPECT_EQ(r.model_load_status(), ModelLoadStatus::LOAD_FAILED);
    EXPECT_EQ(r.model_load_error(), "broken");
    EXPECT_EQ(loads.model, 1);
  }
  for (const ModelSpec& spec : {ModelSpec{.no_model = "none"}, ModelSpec{.failed = "broken"}}) {
    Loads loads;
    auto r = resolver(spec, loads, {.strict = false});
    EXPECT_EQ(r.validate_field("Sales", "Amount"), (model::FieldValidation{true}));
  }
  {
    Loads loads;
    auto r = resolver({.no_model = "none"}, loads, {.validate_against_model = false});
    EXPECT_EQ(r.validate_field("Sales", "Amount"), (model::FieldValidation{true}));
    EXPECT_EQ(loads.model, 0);
    EXPECT_EQ(r.model_load_status(), ModelLoadStatus::NO_MODEL);
    EXPECT_EQ(loads.model, 1);
  }
}

TEST(FieldResolverValidation, FoundMissingAndSuggestions) {
  Loads loads;
  auto r = resolver({.schema = kSchema}, loads);
  EXPECT_EQ(r.validate_field("SALES", "amount"), (model::FieldValidation{true, "Column"}));
  EXPECT_EQ(r.validate_field("Sales", "REVENUE"), (model::FieldValidation{true, "Measure"}));
  EXPECT_EQ(r.validate_field("date", "calendar"), (model::FieldValidation{true, "Hierarchy"}));
  EXPECT_EQ(r.validate_field("Prod", "Name"),
            (model::FieldValidation{false, std::nullopt, std::vector<std::string>{"Product", "Products Archive"}}));
  // Prefix matches first, then names that only contain the text.
  EXPECT_EQ(r.validate_field("sales", "sub"),
            (model::FieldValidation{false, std::nullopt, std::vector<std::string>{"sales.Subregion"}}));
  EXPECT_EQ(r.validate_field("sales", "REGI"),
            (model::FieldValidation{false, std::nullopt, std::vector<std::string>{"sales.Region", "sales.Regional Manager",
                                                                                  "sales.Subregion"}}));
  EXPECT_EQ(r.get_table_fields("sales"), std::vector<Json>{});
  EXPECT_EQ(r.get_table_fields("Product").size(), 1u);
  EXPECT_EQ(r.get_model_tables(),
            (std::vector<std::string>{"0. Measures", "A", "A.B", "Date", "Product", "Products Archive", "Sales"}));
  Json copy = r.model_schema();
  copy.erase("Sales");
  EXPECT_TRUE(r.model_schema().contains("Sales"));
  EXPECT_EQ(loads.model, 1);

  Loads empty_loads;
  auto empty = resolver({.schema = Json::object()}, empty_loads);
  EXPECT_EQ(empty.validate_field("X", "Y"), (model::FieldValidation{true}));
}

TEST(FieldResolverValidation, SimilarNamesAndLevels) {
  using R = model::FieldResolver;
  EXPECT_EQ(R::suggest_similar("sales", {"Sales Archive", "SALES", "Sales"}), std::vector<std::string>{"SALES"});
  EXPECT_EQ(R::suggest_similar("", {"a", "b", "c", "d", "e", "f"}), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(R::suggest_similar("re", {"Area", "Region", "Red", "Core"}, 3),
            (std::vector<std::string>{"Region", "Red", "Area"}));
  EXPECT_FALSE(model::_level_names(Json{{"type", "column"}, {"name", "A"}}));
  EXPECT_EQ(model::_level_names(Json{{"type", "hierarchy"}, {"name", "H"}}), std::vector<std::string>{});
  const Json levels = Json::array({Json{{"name", "Y"}}, Json{{"column", "Q"}}, Json{{"name", ""}}});
  const Json hierarchy{{"type", "hierarchy"}, {"levels", levels}};
  EXPECT_EQ(model::_level_names(hierarchy), std::vector<std::string>{"Y"});
}

TEST(FieldResolverReferences, ParsingProvesDottedTables) {
  Loads loads;
  auto r = resolver({.schema = kSchema}, loads);
  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(r.parse_field_reference("sales.revenue"), (Split{"sales", "revenue"}));
  EXPECT_EQ(loads.model, 0);  // one dot: no lookup
  EXPECT_EQ(r.parse_field_reference("0. measures.total loans"), (Split{"0. Measures", "Total Loans"}));
  EXPECT_EQ(r.parse_field_reference("A.B.C"), (Split{"A", "B.C"}));
  EXPECT_EQ(r.parse_field_reference("A.B.D"), (Split{"A.B", "D"}));
  EXPECT_EQ(r.parse_field_reference("A.B.X"), (Split{"A.B", "X"}));
  EXPECT_EQ(r.parse_field_reference("Sales."), (Split{"Sales", ""}));
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { r.parse_field_reference("Sales"); },
      "Invalid field reference 'Sales'. Expected format: 'Entity.Property' (e.g., 'Sales.Revenue')");

  Loads none;
  auto bare = resolver({.no_model = "none"}, none);
  EXPECT_EQ(bare.parse_field_reference("0. Measures.Total Loans"), (Split{"0", " Measures.Total Loans"}));
  Loads off;
  auto unvalidated = resolver({.schema = kSchema}, off, {.validate_against_model = false});
  EXPECT_EQ(unvalidated.parse_field_reference("0. measures.total loans"), (Split{"0", " measures.total loans"}));
}

TEST(FieldResolverReferences, MetadataResolutionIsStrict) {
  Loads loads;
  auto r = resolver({.schema = kSchema, .extensions = {extension("Sales", "Revenue"), extension("0. Measures", "X.Y")}},
                    loads);
  ravok_test::expect_throw_msg<FieldValidationError>(
      [&] { r.resolve_field_reference_from_metadata("Sales.Revenue"); },
      "Ambiguous field reference 'Sales.Revenue'; metadata matches 'Sales'.'Revenue', 'Sales'.'Revenue'");
  const auto loans = r.resolve_field_reference_from_metadata("0. measures.total loans");
  ASSERT_TRUE(loans);
  EXPECT_EQ(loans->table, "0. Measures");
  EXPECT_EQ(loans->name, "Total Loans");
  EXPECT_EQ(loans->field_type, "Measure");
  const auto ext = r.resolve_field_reference_from_metadata("0. Measures.X.Y");
  ASSERT_TRUE(ext);
  EXPECT_TRUE(ext->is_extension);
  EXPECT_EQ(ext->format_string, "0.0");
  const auto calendar = r.resolve_field_reference_from_metadata("Date.Calendar");
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->levels, std::vector<std::string>{"Year"});
  EXPECT_FALSE(r.resolve_field_reference_from_metadata("Sales.Nothing"));
  ravok_test::expect_throw_msg<core::ValueError>([&] { r.resolve_field_reference_from_metadata("Sales"); },
                                                 "Invalid field reference 'Sales'. Expected format: 'Entity.Property'");
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { r.resolve_field_reference_from_metadata("O'Brien"); },
      "Invalid field reference \"O'Brien\". Expected format: 'Entity.Property'");

  Loads none;
  auto bare = resolver({.no_model = "none"}, none);
  EXPECT_FALSE(bare.resolve_field_reference_from_metadata("Sales.Revenue"));
}

TEST(FieldResolverReferences, ResolveFieldTypesHintsAndErrors) {
  Loads loads;
  auto r = resolver({.schema = kSchema, .extensions = {extension("Sales", "Margin")}}, loads);
  const auto amount = r.resolve_field("sales.amount");
  ASSERT_TRUE(amount);
  EXPECT_EQ(*amount, (FieldInfo{.name = "Amount", .table = "Sales", .field_type = "Column", .data_type = "double"}));
  const auto margin = r.resolve_field("SALES.MARGIN", "ExtensionMeasure");
  ASSERT_TRUE(margin);
  EXPECT_EQ(margin->name, "Margin");
  EXPECT_EQ(margin->field_type, "Measure");
  EXPECT_TRUE(margin->is_extension);
  EXPECT_FALSE(r.resolve_field("Sales"));

  ravok_test::expect_throw_msg<FieldValidationError>([&] { r.resolve_field("Sales.Revenue", "Column"); },
                                                     "'Sales.Revenue' is a Measure in the model, not a Column");
  ravok_test::expect_throw_msg<FieldValidationError>([&] { r.resolve_field("Sales.Amount", "column"); },
                                                     "'Sales.Amount' is a Column in the model, not a column");
  ravok_test::expect_throw_msg<FieldValidationError>(
      [&] { r.resolve_field("Sales.Revenue", "ExtensionMeasure"); },
      "'Sales.Revenue' is a model Measure, not a report extension measure");
  ravok_test::expect_throw_msg<FieldValidationError>([&] { r.resolve_field("Sales.Foo"); },
                                                     "Field 'Sales.Foo' not found in model");
  try {
    r.resolve_field("sales.egion");
    ADD_FAILURE() << "expected FieldValidationError";
  } catch (const FieldValidationError& e) {
    EXPECT_EQ(e.message,
              "Field 'egion' not found in table 'sales'. Did you mean: sales.Region, sales.Regional Manager, "
              "sales.Subregion?");
    EXPECT_EQ(e.suggestions.size(), 3u);
  }
  try {
    r.resolve_field("Prod.Name");
    ADD_FAILURE() << "expected FieldValidationError";
  } catch (const FieldValidationError& e) {
    EXPECT_EQ(e.message, "Table 'Prod' not found in model. Did you mean: Product, Products Archive?");
  }
  const auto lax = r.resolve_field("Sales.Foo", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(lax);
  EXPECT_EQ(lax->field_type, "Measure");
}

TEST(FieldResolverReferences, ResolveFieldWithoutModel) {
  Loads off_loads;
  auto off = resolver({.no_model = "none"}, off_loads, {.validate_against_model = false});
  EXPECT_EQ(off.resolve_field("Sales.Region", std::nullopt, std::vector<std::string>{"Column"})->field_type, "Column");
  EXPECT_EQ(off.resolve_field("Sales.Region", std::nullopt, std::vector<std::string>{"Column", "Measure"})->field_type,
            "Measure");
  EXPECT_EQ(off_loads.model, 0);

  Loads lenient_loads;
  auto lenient = resolver({.no_model = "none"}, lenient_loads, {.strict = false});
  const auto revenue = lenient.resolve_field("Sales.Revenue");
  ASSERT_TRUE(revenue);
  EXPECT_EQ(revenue->field_type, "Measure");
  EXPECT_FALSE(revenue->is_extension);
  EXPECT_TRUE(lenient.resolve_field("Sales.Revenue", "ExtensionMeasure")->is_extension);

  Loads strict_loads;
  auto strict = resolver({.failed = "broken"}, strict_loads);
  try {
    strict.resolve_field("Sales.Revenue");
    ADD_FAILURE() << "expected ModelLoadError";
  } catch (const model::ModelLoadError& e) {
    EXPECT_STREQ(e.what(), "Cannot validate field 'Sales.Revenue': failed to load model schema");
    EXPECT_EQ(e.details, "broken");
    EXPECT_EQ(core::exception_text(e.load_cause()), "disk gone");
    try {
      std::rethrow_exception(e.cause());
    } catch (const model::ModelLoadError& inner) {
      EXPECT_STREQ(inner.what(), "Cannot validate field 'Sales.Revenue': model schema could not be loaded");
    }
  }
}

TEST(FieldResolverFiles, ModelFolderAndExtensionFile) {
  ravok_test::TempDir tmp;
  ravok_test::ScopedEnv env;
  env.set("HOME", tmp.path().string());
  env.set("XDG_CACHE_HOME", (tmp / "cache").string());
  const fs::path report = tmp / "Sales.Report";
  ravok_test::write_file(report / "definition.pbir",
                         R"({"version": "4.0", "datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
  ravok_test::write_file(report / "definition" / "reportExtensions.json",
                         R"({"entities": [{"name": "Sales", "measures": [{"name": "Margin", "expression": "1"}]}]})");
  ravok_test::write_file(tmp / "Sales.SemanticModel" / "definition" / "tables" / "Sales.tmdl",
                         "table Sales\n\tmeasure Revenue = SUM(Sales[Amount])\n\t\tformatString: 0\n"
                         "\tcolumn Amount\n\t\tdataType: decimal\n");
  const auto quiet = std::make_shared<ravok_object_model::ModelSources>();  // no engine, no service

  model::FieldResolver extensions_only(report, {.sources = quiet});
  EXPECT_TRUE(extensions_only.is_extension_measure("sales", "margin"));

  model::FieldResolver r(report, {.sources = quiet});
  const auto revenue = r.resolve_field("sales.revenue");
  ASSERT_TRUE(revenue);
  EXPECT_EQ(revenue->table, "Sales");
  EXPECT_EQ(revenue->name, "Revenue");
  EXPECT_EQ(revenue->field_type, "Measure");
  EXPECT_EQ(revenue->format_string, "0");
  EXPECT_EQ(r.model_load_status(), ModelLoadStatus::LOADED);
  EXPECT_EQ(r.get_model_tables(), std::vector<std::string>{"Sales"});
  EXPECT_TRUE(r.resolve_field("Sales.Margin")->is_extension);
  EXPECT_EQ(r.validate_field("Sales", "Amount"), (model::FieldValidation{true, "Column"}));

  fs::create_directories(tmp / "other" / "Other.Report" / "definition");
  model::FieldResolver unbound(tmp / "other" / "Other.Report", {.sources = quiet});
  EXPECT_EQ(unbound.model_load_status(), ModelLoadStatus::NO_MODEL);
  EXPECT_THROW(unbound.validate_field("Sales", "Amount"), model::ModelLoadError);
}
