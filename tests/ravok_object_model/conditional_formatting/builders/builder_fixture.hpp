#pragma once
// The hand-written capability catalog of the conditional-formatting tests,
// beside the shipped colour, icon and data-bar tables, plus a bar chart with
// two formattable targets outside any column scope.

#include "../cf_fixture.hpp"

namespace ravok_test {

/// A bar chart: the fill of its data points and the colour of its
/// labels both take conditional formatting; neither is column-scoped.
inline constexpr const char* kCfBarCapabilities = R"({
  "objects": {
    "dataPoint": {"properties": {"fill": {"type": {"fill": {"solid": {"color": true}}}}}},
    "labels": {"properties": {
      "color": {"type": {"fill": {"solid": {"color": true}}}},
      "fontSize": {"type": {"numeric": true}}
    }}
  }
})";

inline constexpr const char* kCfBarSchema = R"({
  "name": "barChart",
  "properties": {
    "dataPoint": {"type": "array", "items": {"type": "object", "properties": {
      "fill": {"type": "object"},
      "showAllDataPoints": {"type": "boolean"}
    }}},
    "labels": {"type": "array", "items": {"type": "object", "properties": {
      "color": {"type": "object"},
      "fontSize": {"type": "number"}
    }}}
  }
})";

class CfBuilderData : public CfDataTest {
protected:
  void SetUp() override {
    CfDataTest::SetUp();
    const fs::path shipped = source_dir() / "data" / "schemas" / "conditional_formatting";
    for (const char* name : {"colors.json", "icons.json", "data_bars.json"}) {
      write_file(data_path("schemas/conditional_formatting") / name, read_file(shipped / name));
    }
    auto capabilities = ravok_object_model::Json::parse(kCfCapabilities);
    capabilities["barChart"] = ravok_object_model::Json::parse(kCfBarCapabilities);
    write_file(data_path("schemas/core_visual_catalog") / "capabilities.json", capabilities.dump());
    write_file(data_path("schemas/flattened") / "barChart.json", kCfBarSchema);
    reset();
  }
  void reset() override {
    CfDataTest::reset();
    ravok_object_model::conditional_formatting::validators::_reset_for_testing();
  }
};

}  // namespace ravok_test
