#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

#include "ravok_object_model/core/files/app_paths.hpp"

namespace ravok_object_model::integrations::fabric_rest {

void migrate_path_bound_token_cache(const std::filesystem::path&, const std::filesystem::path&) {
  // The file-payload cache keeps its protected content inside cache.bin, so
  // moving the file was all there was to do.
}

}  // namespace ravok_object_model::integrations::fabric_rest

namespace ravok_object_model::core {

void migrate_path_bound_token_cache(const std::filesystem::path& source, const std::filesystem::path& destination) {
  integrations::fabric_rest::migrate_path_bound_token_cache(source, destination);
}

}  // namespace ravok_object_model::core
