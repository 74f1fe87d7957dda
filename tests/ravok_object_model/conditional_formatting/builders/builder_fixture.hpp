#pragma once
// The hand-written capability catalog of the conditional-formatting tests,
// beside the shipped colour, icon and data-bar tables.

#include "../cf_fixture.hpp"

namespace ravok_test {

class CfBuilderData : public CfDataTest {
protected:
  void SetUp() override {
    CfDataTest::SetUp();
    const fs::path shipped = source_dir() / "data" / "schemas" / "conditional_formatting";
    for (const char* name : {"colors.json", "icons.json", "data_bars.json"}) {
      write_file(data_path("schemas/conditional_formatting") / name, read_file(shipped / name));
    }
    ravok_object_model::conditional_formatting::validators::_reset_for_testing();
  }
  void reset() override {
    CfDataTest::reset();
    ravok_object_model::conditional_formatting::validators::_reset_for_testing();
  }
};

}  // namespace ravok_test
