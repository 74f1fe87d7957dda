#pragma once
// A temporary data folder with a small hand-written capability catalog and
// flattened schemas, shared by the conditional-formatting tests.

#include <gtest/gtest.h>

#include <string>

#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

inline constexpr const char* kCfCapabilities = R"({
  "_metadata": {"schemaVersion": "1.0"},
  "lineChart": {"objects": {
    "valueAxis": {"properties": {
      "labelColor": {"type": {"fill": {"solid": {"color": true}}}},
      "gridlineColor": {"type": {"bool": true}},
      "titleText": {"type": {"variant": {}}},
      "start": {"type": {"variant": {}}}
    }},
    "lineStyles": {"properties": {"markerColor": {"type": {"fill": {}}}}}
  }},
  "gauge": {"objects": {
    "values": {"properties": {"backColor": {"type": {"fill": {}}}}},
    "dataPoint": {"properties": {"fill": {"type": {"fill": {}}}}}
  }}
})";

inline constexpr const char* kCfContainerObjects = R"({
  "_metadata": {"schemaVersion": "1.0"},
  "title": {"properties": {"fontColor": {"type": {"fill": {}}}, "text": {"type": {"text": true}}}}
})";

inline constexpr const char* kCfTableSchema = R"({
  "name": "tableEx",
  "properties": {
    "values": {"type": "array", "items": {"type": "object", "properties": {
      "fontSize": {"type": "number"},
      "fontFamily": {"type": "string"},
      "alignment": {"type": "string", "enum_values": ["Left", "Right"]},
      "fontColor": {"type": "object"},
      "webURL": {"type": "string", "enum_values": []}
    }}},
    "columnHeaders": {"type": "array", "items": {"type": "object", "properties": {}}}
  }
})";

/// Points the packaged data folder (and the per-user folders) into a
/// temporary tree holding the catalog and schemas above; caches start empty.
class CfDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path catalog = tmp_ / "data" / "schemas" / "core_visual_catalog";
    write_file(catalog / "capabilities.json", kCfCapabilities);
    write_file(catalog / "vco-capabilities.json", kCfContainerObjects);
    write_file(catalog / "instance-selectors.json", R"({"_metadata": {"schemaVersion": "1.0"}})");
    write_file(catalog / "PROVENANCE.json", R"({"package": "hand-made", "version": "0.0.0"})");
    write_file(tmp_ / "data" / "schemas" / "flattened" / "tableEx.json", kCfTableSchema);
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    env_.set("HOME", (tmp_ / "home").string());
    reset();
  }
  void TearDown() override { reset(); }

  virtual void reset() {
    ravok_object_model::core::core_visual_catalog::clear_cache();
    ravok_object_model::core::SchemaLoader::_reset_for_testing();
  }

  fs::path data_path(const std::string& rel) const { return tmp_ / "data" / rel; }

  TempDir tmp_;
  ScopedEnv env_;
};

/// The data files the program ships, with empty caches.
class ShippedCfData : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("RAVOK_DATA_DIR", (source_dir() / "data").string());
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    ravok_object_model::conditional_formatting::validators::_reset_for_testing();
    ravok_object_model::core::core_visual_catalog::clear_cache();
    ravok_object_model::core::SchemaLoader::_reset_for_testing();
  }
  ScopedEnv env_;
};

}  // namespace ravok_test
