#pragma once
// A data folder whose visual catalog knows the card type of the flattened
// fixtures with a "title" container (show, text), so that tests can give
// visuals titles and read them back.

#include <filesystem>

#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

/// Points the data folder into `tmp` and forgets cached catalogs.
inline void use_card_catalog(const TempDir& tmp, ScopedEnv& env) {
  use_flattened_fixtures(tmp, env, source_dir() / "tests" / "ravok_object_model" / "_visual" / "fixtures" / "flattened");
  const std::filesystem::path catalog = tmp / "data" / "schemas" / "core_visual_catalog";
  write_file(catalog / "capabilities.json", R"({"card": {"objects": {}}})");
  write_file(catalog / "vco-capabilities.json",
             R"({"title": {"properties": {"show": {"type": {"bool": true}}, "text": {"type": {"text": true}}}}})");
  ravok_object_model::core::core_visual_catalog::clear_cache();
  ravok_object_model::core::SchemaLoader::_reset_for_testing();
}

/// Forgets the catalogs read from a test's data folder.
inline void reset_card_catalog() {
  ravok_object_model::core::core_visual_catalog::clear_cache();
  ravok_object_model::core::SchemaLoader::_reset_for_testing();
}

}  // namespace ravok_test
