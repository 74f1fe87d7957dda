#pragma once
// A small hand-written core visual catalog in a temporary data folder, shared
// by the catalog, semantic-check and describer tests.

#include <gtest/gtest.h>

#include <string>

#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

inline constexpr const char* kCapabilities = R"({
  "_metadata": {"schemaVersion": "1.0"},
  "lineChart": {
    "dataRoles": [{"name": "Category", "displayName": "X-axis"}, {"name": "Y"}],
    "objects": {
      "legend": {"properties": {
        "show": {"type": {"bool": true}},
        "position": {"type": {"enumeration": {"allMembers": [
          {"value": "Top"}, {"value": "Bottom"}, {"value": "Left"}, {"value": "Right"}, {"value": "TopCenter"}]}}},
        "labelColor": {"type": {"fill": {"solid": {"color": true}}}},
        "titleText": {"type": {"text": true}},
        "fontSize": {"type": {"formatting": {"fontSize": true}}},
        "fontFamily": {"type": {"formatting": {"fontFamily": true}}},
        "style": {"type": {"flagsEnumeration": {"allMembers": [{"value": 1}]}}}
      }},
      "dataPoint": {"properties": {
        "gradient": {"type": {"fillRule": {}}},
        "fill": {"type": {"fill": {}}},
        "showAll": {"type": {"bool": true}}
      }},
      "lineStyles": {"properties": {
        "strokeWidth": {"type": {"numeric": true}},
        "lineStyle": {"type": {"enumeration": {"allMembers": [{"value": 1}, {"value": 2}, {"value": "dotted"}]}}},
        "shape": {"type": {"enumeration": {"allMembers": [
          {"value": "s1"}, {"value": "s2"}, {"value": "s3"}, {"value": "s4"}, {"value": "s5"}, {"value": "s6"},
          {"value": "s7"}, {"value": "s8"}, {"value": "s9"}, {"value": "s10"}, {"value": "s11"}]}}},
        "cap": {"type": {"enumeration": {"allMembers": [
          {"value": "c1"}, {"value": "c2"}, {"value": "c3"}, {"value": "c4"}, {"value": "c5"}, {"value": "c6"},
          {"value": "c7"}, {"value": "c8"}, {"value": "c9"}, {"value": "c10"}]}}}
      }},
      "empty": {"properties": {}}
    }
  },
  "cardVisual": {
    "data_roles": [],
    "dataRoles": [{"name": "Data", "displayName": ""}, {"displayName": ""}, "odd"],
    "objects": {
      "layout": {"properties": {
        "alignment": {"type": {"enumeration": {"allMembers": [{"value": "left"}, {"value": "middle"}]}}},
        "orientation": {"type": {"integer": true}},
        "columnCount": {"type": {"integer": true}},
        "maxTiles": {"type": {"integer": true}}
      }},
      "value": {"properties": {"fontSize": {"type": {"formatting": {"fontSize": true}}}}},
      "image": {"properties": {"show": {"type": {"bool": true}}}}
    }
  },
  "pivotTable": {"objects": {"grid": {"properties": {"gridVertical": {"type": {"bool": true}}}}}},
  "textbox": {"objects": "not a map"}
})";

inline constexpr const char* kContainerObjects = R"({
  "_metadata": {"schemaVersion": "1.0"},
  "title": {"properties": {
    "show": {"type": {"bool": true}},
    "text": {"type": {"text": true}},
    "fontColor": {"type": {"fill": {}}},
    "alignment": {"type": {"enumeration": {"allMembers": [{"value": "left"}, {"value": "center"}, {"value": "right"}]}}}
  }},
  "background": {"properties": {"color": {"type": {"fill": {}}}, "transparency": {"type": {"numeric": true}}}},
  "legend": {"properties": {"show": {"type": {"bool": true}}, "boxed": {"type": {"bool": true}}}},
  "padding": {"properties": {}}
})";

inline constexpr const char* kSelectors = R"({
  "_metadata": {"schemaVersion": "1.0"},
  "pageNavigator": {"fill": ["default", "hover"], "text": [1, true], "odd": "default"},
  "filterCard": {"filterCard": ["Available", "Applied"]}
})";

/// A data folder holding the hand-written catalog; the catalog's caches and
/// the registry's validity union start empty and read from it.
class CoreCatalogTest : public ::testing::Test {
protected:
  void SetUp() override {
    write_catalog("capabilities.json", kCapabilities);
    write_catalog("vco-capabilities.json", kContainerObjects);
    write_catalog("instance-selectors.json", kSelectors);
    write_catalog("PROVENANCE.json", R"({"package": "hand-made", "version": "0.0.0"})");
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    env_.set("HOME", (tmp_ / "home").string());
    ravok_object_model::core::set_catalog_visual_type_lister(
        [] { return ravok_object_model::core::core_visual_catalog::list_visual_types(); });
    reset();
  }
  void TearDown() override { reset(); }

  static void reset() {
    ravok_object_model::core::core_visual_catalog::clear_cache();
    ravok_object_model::core::SchemaLoader::_reset_for_testing();
    ravok_object_model::core::EntitySchemaLoader::clear_cache();
  }

  fs::path catalog_path(const std::string& name) const {
    return tmp_ / "data" / "schemas" / "core_visual_catalog" / name;
  }
  void write_catalog(const std::string& name, const std::string& content) const {
    write_file(catalog_path(name), content);
  }

  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace ravok_test
