#include "ravok_object_model/semantic_model.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::ModelLoadStatus;
using ravok_object_model::SemanticModel;
using ravok_object_model::Table;

namespace {

class SemanticModelTest : public ::testing::Test {
protected:
  SemanticModelTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
  }
  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

}  // namespace

TEST_F(SemanticModelTest, NewModelIsNotLoaded) {
  SemanticModel model("Sales");
  EXPECT_EQ(model.load_status(), ModelLoadStatus::NOT_LOADED);
  EXPECT_FALSE(model.is_loaded());
  EXPECT_FALSE(model.load_error());
  EXPECT_FALSE(model.load_diagnostic());
  EXPECT_EQ(model.size(), 0U);
  EXPECT_TRUE(model.list_tables().empty());
  EXPECT_EQ(model.to_string(), "SemanticModel('Sales', tables=0, status=not_loaded)");
}

TEST_F(SemanticModelTest, PermissiveModel) {
  auto model = SemanticModel::permissive();
  EXPECT_TRUE(model->is_loaded());
  EXPECT_TRUE(model->is_permissive());
  EXPECT_EQ(model->name, "__permissive__");
  EXPECT_EQ(model->to_string(), "SemanticModel(permissive=True)");
  EXPECT_FALSE(model->contains("Sales"));
  ravok_test::expect_throw_msg<core::KeyError>([&] { (void)model->table("Sales"); },
                                               "Table 'Sales' not found in model");
}

TEST_F(SemanticModelTest, OutcomeOperationsOverwriteEachOther) {
  SemanticModel model;
  model._set_no_model("No byConnection in datasetReference");
  EXPECT_EQ(model.load_status(), ModelLoadStatus::NO_MODEL);
  EXPECT_EQ(model.load_error(), "No byConnection in datasetReference");
  ASSERT_TRUE(model.load_diagnostic());
  EXPECT_EQ(model.load_diagnostic()->message, "No byConnection in datasetReference");
  EXPECT_FALSE(model.load_diagnostic()->cause);

  model._set_load_failed("boom", std::make_exception_ptr(core::ValueError("bad")));
  EXPECT_EQ(model.load_diagnostic()->cause_text(), "bad");
  model._set_loaded();
  EXPECT_EQ(model.load_status(), ModelLoadStatus::LOADED);
  EXPECT_FALSE(model.load_error());
  EXPECT_FALSE(model.load_diagnostic());
}

TEST_F(SemanticModelTest, TablesSortByCodePointAndIndexExactly) {
  SemanticModel model;
  for (const char* name : {"sales", "Date", "Zeta"}) model._table_map().put(name, Table(name));
  EXPECT_EQ(model.list_tables(), (std::vector<std::string>{"Date", "Zeta", "sales"}));
  EXPECT_TRUE(model.contains("sales"));
  EXPECT_FALSE(model.contains("Sales"));
  ravok_test::expect_throw_msg<core::KeyError>([&] { (void)model.table("Sales"); },
                                               "Table 'Sales' not found in model");
}

TEST_F(SemanticModelTest, ExtensionMapIsTheModelsOwn) {
  SemanticModel model;
  auto& map = model._extension_fields_for_resolution();
  EXPECT_EQ(&map, &model._extension_fields_for_resolution());
  model._extension_fields_for_resolution().put(
      "Sales.M", {.name = "M", .table = "Sales", .field_type = "Measure", .is_extension = true});
  EXPECT_TRUE(map.contains("Sales.M"));
}
